// Build-time generator: turns the built front end (ui/dist) into a C++ table of
// zstd-compressed assets for the program to serve from memory.
//   embed_assets <dist folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zstd.h>

namespace fs = std::filesystem;

static std::string mime_type(const fs::path& path)
{
    static const std::map<std::string, std::string> types {
        { ".html", "text/html; charset=utf-8" }, { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" }, { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" }, { ".svg", "image/svg+xml" }, { ".png", "image/png" },
        { ".jpg", "image/jpeg" }, { ".jpeg", "image/jpeg" }, { ".gif", "image/gif" },
        { ".webp", "image/webp" }, { ".ico", "image/x-icon" }, { ".woff", "font/woff" },
        { ".woff2", "font/woff2" }, { ".ttf", "font/ttf" }, { ".otf", "font/otf" },
        { ".txt", "text/plain; charset=utf-8" }, { ".wasm", "application/wasm" }, { ".map", "application/json" },
    };
    auto entry = types.find(path.extension().string());
    return entry == types.end() ? "application/octet-stream" : entry->second;
}

static void write_literal(std::ostream& out, const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    out << "std::string_view(\"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        out << "\\x" << digits[c >> 4] << digits[c & 15];
        if (++column == 64) {
            out << "\"\n\"";
            column = 0;
        }
    }
    out << "\", " << bytes.size() << ")";
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: embed_assets <dist folder> <output .cpp>\n", stderr);
        return 2;
    }
    fs::path dist = argv[1];
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_directory(dist, error)) {
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    std::ostringstream out;
    out << "// Generated from ui/dist by tools/embed_assets.cpp; do not edit.\n"
        << "#include \"webui/embedded_assets.h\"\n\nnamespace kavelu::webui {\n\nnamespace {\n"
        << "const EmbeddedAsset Assets[] = {\n";
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string compressed(ZSTD_compressBound(bytes.size()), '\0');
        std::size_t size = ZSTD_compress(compressed.data(), compressed.size(), bytes.data(), bytes.size(), 19);
        if (ZSTD_isError(size)) {
            std::fprintf(stderr, "embed_assets: cannot compress %s\n", file.c_str());
            return 1;
        }
        compressed.resize(size);
        out << "    { \"" << fs::relative(file, dist).generic_string() << "\", \"" << mime_type(file) << "\", ";
        write_literal(out, compressed);
        out << ", " << bytes.size() << " },\n";
    }
    if (files.empty())
        out << "    { \"\", \"\", std::string_view(), 0 },\n";
    out << "};\n}\n\nstd::span<const EmbeddedAsset> embedded_assets()\n{\n"
        << "    return std::span<const EmbeddedAsset>(Assets, " << files.size() << ");\n}\n\n}\n";

    std::string text = out.str();
    std::ifstream existing(argv[2], std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (old == text)
        return 0;
    std::ofstream(argv[2], std::ios::binary) << text;
    return 0;
}
