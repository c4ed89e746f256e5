/*
 * Runs the scripted HTTP server that stands in for an AI provider and exchanges files with it in a
 * temporary folder. The server names its port in one file, play() leaves the next reply in a
 * second, and the server's record of the request is read from a third. A generation number ties
 * each record to its script, so a late record of an earlier exchange is not taken for the current
 * one. Raw bytes cross the JSON files as Latin-1 code points.
 */
#include "ai/support/fake_provider.h"

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace kavelu::testing {

// JSON text must be valid UTF-8, but scripts also hold cut characters and stray bytes. Each byte
// from 0x80 up becomes a two-byte character: 0xFF turns into 0xC3 0xBF.
std::string as_latin1(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Undoes as_latin1: 0xC3 0xA9 gives (3 << 6) | 0x29, which is 0xE9. The text may hold only code
// points up to 0xFF, since each non-ASCII character is taken as two bytes.
std::string from_latin1(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return out;
}

// The content must be valid UTF-8, or dump() throws. Broken bytes therefore have to be written
// into a script by hand.
std::string chat_chunk(std::string_view content)
{
    nlohmann::json chunk { { "choices", { { { "index", 0 }, { "delta", { { "content", content } } } } } } };
    return "data: " + chunk.dump() + "\n\n";
}

FakeProvider::FakeProvider()
    : folder(make_temporary_folder("kavelu-fake-provider"))
{
    // Puts a first, empty script in place before the server starts, so that it finds one from the
    // beginning.
    play({});
    peer = std::make_unique<Peer>(std::vector<std::string> {
        "python3", KAVELU_SOURCE_DIR "/tests/ai/support/fake_provider.py", folder.string(), "0" });
    // The server takes a port of the system's choosing and names it once it listens.
    for (int i = 0; i < 1000 && port == 0; ++i) {
        // Tries for about ten seconds. A missing or still empty file leaves the port at 0 and
        // leads to another try; if it stays 0, ready is false and the tests stop there.
        std::ifstream in(folder / "port");
        if (!(in >> port))
            port = 0;
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ready = port != 0;
}

FakeProvider::~FakeProvider()
{
    // The server goes first, as it still uses the folder that is removed next.
    peer.reset();
    fs::remove_all(folder);
}

void FakeProvider::play(const std::vector<std::string>& writes, int status, bool hold, bool small_buffer)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& write : writes)
        list.push_back(as_latin1(write));
    ++generation;
    nlohmann::json script { { "generation", generation }, { "status", status }, { "writes", list }, { "hold", hold }, { "small_buffer", small_buffer } };
    // Written whole and renamed into place: the server never reads half a script.
    {
        std::ofstream(folder / "script.json.tmp") << script.dump();
    }
    fs::rename(folder / "script.json.tmp", folder / "script.json");
    // From here on record_now() gives null until a new request is recorded.
    fs::remove(folder / "request.json");
}

nlohmann::json FakeProvider::record_now()
{
    std::ifstream in(folder / "request.json");
    if (!in)
        return nullptr;
    // Parses without exceptions: a record caught half written counts as none yet, and received()
    // simply looks again.
    nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    // A record of an earlier script is an exchange that ended late.
    if (record.is_discarded() || record.value("generation", -1) != generation)
        return nullptr;
    return record;
}

nlohmann::json FakeProvider::received(bool finished)
{
    // Gives up after about five seconds and returns null, which callers must check before they
    // read members.
    for (int i = 0; i < 500; ++i) {
        nlohmann::json record = record_now();
        if (record.is_object() && (!finished || record.contains("finished")))
            return record;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

std::string FakeProvider::base_url(std::string path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

records::AiConfig FakeProvider::settings(std::string path) const
{
    records::AiConfig config;
    config.enabled = true;
    config.provider = "custom";
    config.model = "m-1";
    config.custom_base_url = base_url(std::move(path));
    return config;
}

FakeProvider& fake_provider()
{
    // Started at the first call and stopped when the program ends. The script and record are
    // shared state, so tests cannot use it side by side.
    static FakeProvider provider;
    return provider;
}

}
