// Build-time generator: turns the built front end (ui/dist) into a C++ table of
// zstd-compressed assets for the program to serve from memory.
//   embed_assets <dist folder> <output .cpp>
// The compressed bytes go into a file beside the .cpp (same name, ".bin"), which the
// assembler includes whole: the front end's fonts make tens of megabytes that the
// compiler would otherwise parse as string literals. The table names the blob's
// hash, so a changed blob always changes the .cpp and is compiled in again.
#include <algorithm>
#include <cstdint>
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

// Files already compressed gain nothing from zstd's slow levels.
static int compression_level(const fs::path& path)
{
    static const char* packed[] = { ".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif", ".webp" };
    for (const char* extension : packed)
        if (path.extension() == extension)
            return 3;
    return 19;
}

static std::uint64_t fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A path as the assembler's string: backslashes and quotes escaped.
static std::string assembler_string(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

static bool write_if_changed(const fs::path& path, const std::string& text)
{
    std::ifstream existing(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
    if (existing && old == text)
        return true;
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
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

    std::string blob;
    std::ostringstream table;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string compressed(ZSTD_compressBound(bytes.size()), '\0');
        std::size_t size = ZSTD_compress(compressed.data(), compressed.size(), bytes.data(), bytes.size(),
                                         compression_level(file));
        if (ZSTD_isError(size)) {
            std::fprintf(stderr, "embed_assets: cannot compress %s\n", file.c_str());
            return 1;
        }
        table << "    { \"" << fs::relative(file, dist).generic_string() << "\", \"" << mime_type(file) << "\", "
              << "std::string_view(kavelu_webui_blob + " << blob.size() << ", " << size << "), " << bytes.size()
              << " },\n";
        blob.append(compressed, 0, size);
    }
    if (files.empty())
        table << "    { \"\", \"\", std::string_view(), 0 },\n";

    fs::path cpp = argv[2];
    fs::path bin = fs::path(cpp).replace_extension(".bin");
    // The blob ends in a zero byte, so that an empty front end still makes a symbol.
    blob += '\0';
    std::ostringstream out;
    out << "// Generated from ui/dist by tools/embed_assets.cpp; do not edit.\n"
        << "// Blob " << std::hex << fnv1a(blob) << std::dec << ", " << blob.size() << " bytes.\n"
        << "#include \"webui/embedded_assets.h\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.globl kavelu_webui_blob\\n.hidden kavelu_webui_blob\\n"
           ".type kavelu_webui_blob, @object\\nkavelu_webui_blob:\\n.incbin \\\""
        << assembler_string(fs::absolute(bin).string()) << "\\\"\\n.previous\");\n"
        << "extern \"C\" __attribute__((visibility(\"hidden\"))) const char kavelu_webui_blob[];\n\n"
        << "namespace kavelu::webui {\n\nnamespace {\nconst EmbeddedAsset Assets[] = {\n"
        << table.str()
        << "};\n}\n\nstd::span<const EmbeddedAsset> embedded_assets()\n{\n"
        << "    return std::span<const EmbeddedAsset>(Assets, " << files.size() << ");\n}\n\n}\n";
    if (!write_if_changed(bin, blob) || !write_if_changed(cpp, out.str())) {
        std::fprintf(stderr, "embed_assets: cannot write %s\n", cpp.c_str());
        return 1;
    }
    return 0;
}
