#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavelu::testing {

/// A key pair made by the real minisign program (no password).
struct SigningKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    /// The public key's Base64 line.
    std::string public_line;
};

/// Makes a key pair in `folder` under `name`.
SigningKey make_signing_key(const std::filesystem::path& folder, const std::string& name);

/// Signs `file` with minisign (prehashed unless `legacy`) and gives the signature
/// file's text.
std::string minisign_signature(const std::filesystem::path& file, const SigningKey& key, bool legacy,
                               const std::string& trusted_comment = "kavelu test");

/// Whether the real minisign accepts the signature text for the file.
bool minisign_accepts(const std::filesystem::path& file, const SigningKey& key, const std::string& signature);

std::string read_whole_file(const std::filesystem::path& path);
void write_whole_file(const std::filesystem::path& path, const std::string& bytes);

/// release_server.py serving `folder` on 127.0.0.1, stopped when dropped.
class ReleaseServer {
public:
    explicit ReleaseServer(std::filesystem::path folder);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    std::string url(const std::string& path) const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    int m_pid { -1 };
    std::uint16_t m_port { 0 };
};

}
