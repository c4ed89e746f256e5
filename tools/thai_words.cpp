// Build-time generator: writes the Thai word list of ICU's own Thai dictionary break
// engine (brkitr/thaidict.dict of the ICU data the engine links), one word per line,
// after a header with ICU's licence, for the engine to embed.
//   thai_words <ICU copyright file> <output .txt>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/bytestrie.h>
#include <unicode/putil.h>
#include <unicode/udata.h>
#include <unicode/uvernum.h>
#include <unicode/utf8.h>

namespace {

// The layout of an ICU dictionary file: an index block, then the trie.
constexpr int IndexTrieOffset = 0;
constexpr int IndexTrieType = 4;
constexpr int IndexTransform = 5;
constexpr int IndexCount = 8;
constexpr int32_t TrieTypeMask = 7;
constexpr int32_t TrieTypeBytes = 0;
constexpr int32_t TransformTypeMask = 0x7f000000;
constexpr int32_t TransformTypeOffset = 0x01000000;
constexpr int32_t TransformOffsetMask = 0x001fffff;

int fail(const std::string& message)
{
    std::fprintf(stderr, "thai_words: %s\n", message.c_str());
    return 1;
}

void append_utf8(std::string& out, UChar32 c)
{
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, c, error);
    out.append(buffer, static_cast<size_t>(length));
}

// The licence block of the packaging's copyright file that covers ICU itself
// ("Files: *"), its continuation lines unindented, "." lines as empty ones.
std::vector<std::string> icu_licence(const char* path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Files:", 0) == 0) {
            inside = line == "Files: *";
            continue;
        }
        if (!inside)
            continue;
        if (line.rfind(" ", 0) == 0)
            lines.push_back(line == " ." ? std::string() : line.substr(1));
        else if (line.rfind("Copyright:", 0) == 0)
            lines.push_back(line.substr(11));
    }
    return lines;
}

}

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: thai_words <ICU copyright file> <output>");
    UErrorCode status = U_ZERO_ERROR;
    UDataMemory* memory = udata_open(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr", "dict", "thaidict", &status);
    if (U_FAILURE(status))
        return fail(std::string("cannot open the Thai dictionary: ") + u_errorName(status));
    auto* bytes = static_cast<const uint8_t*>(udata_getMemory(memory));
    auto* indexes = reinterpret_cast<const int32_t*>(bytes);
    (void)IndexCount;
    if ((indexes[IndexTrieType] & TrieTypeMask) != TrieTypeBytes ||
        (indexes[IndexTransform] & TransformTypeMask) != TransformTypeOffset)
        return fail("the Thai dictionary is not an offset-transformed byte trie");
    UChar32 offset = indexes[IndexTransform] & TransformOffsetMask;

    std::vector<std::string> words;
    icu::BytesTrie::Iterator it(bytes + indexes[IndexTrieOffset], 0, status);
    while (U_SUCCESS(status) && it.hasNext()) {
        it.next(status);
        if (U_FAILURE(status))
            break;
        icu::StringPiece key = it.getString();
        std::string word;
        for (int32_t i = 0; i < key.length(); ++i) {
            auto b = static_cast<uint8_t>(key.data()[i]);
            // The transform keeps the two joiners apart from the offset block.
            UChar32 c = b == 0xFF ? 0x200D : b == 0xFE ? 0x200C : offset + b;
            append_utf8(word, c);
        }
        words.push_back(std::move(word));
    }
    udata_close(memory);
    if (U_FAILURE(status) || words.empty())
        return fail(std::string("cannot read the Thai dictionary: ") + u_errorName(status));

    std::ostringstream out;
    out << "\xEF\xBB\xBF";
    out << "# The Thai word list of ICU " U_ICU_VERSION "'s Thai dictionary break engine (brkitr/thaidict.dict), "
        << words.size() << " words.\r\n";
    out << "# Licence: Unicode-3.0, the licence of ICU, as its packaging states it:\r\n";
    for (const auto& line : icu_licence(argv[1]))
        out << "#" << (line.empty() ? "" : " ") << line << "\r\n";
    for (const auto& word : words)
        out << word << "\r\n";

    std::string target = argv[2];
    {
        std::ofstream file(target + ".new", std::ios::binary);
        file << out.str();
        if (!file)
            return fail("cannot write " + target);
    }
    if (std::rename((target + ".new").c_str(), target.c_str()) != 0)
        return fail("cannot write " + target);
    return 0;
}
