// A document search over outside pattern, replacement and text: never a crash; an
// answer's matches are ordered, never overlap, lie within the text, stay within the
// kept number and each has its change; a failure is always a message for the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/utf8.h"
#include "search/document_search.h"
#include "text/rope.h"

using namespace kavelu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // pattern NUL replacement NUL text
    auto first = rest.find('\0');
    if (first == std::string_view::npos)
        return 0;
    auto second = rest.find('\0', first + 1);
    if (second == std::string_view::npos)
        return 0;
    records::Query query { .pattern = std::string(rest.substr(0, first)),
                           .regex = (flags & 1) != 0,
                           .case_sensitive = (flags & 2) != 0,
                           .whole_word = (flags & 4) != 0,
                           .lang = (flags & 8) ? "tr" : "" };
    std::optional<std::string> replacement;
    if (flags & 16)
        replacement = std::string(rest.substr(first + 1, second - first - 1));
    // The engine's texts and the request's strings are always valid UTF-8.
    if (!text::is_valid_utf8(rest))
        return 0;
    text::Rope text(rest.substr(second + 1));

    auto plan = search::handle_file_search(text, 0, query, 0, text.utf16_length(), replacement);
    if (!plan) {
        if (plan.error().kind() != ErrorKind::Localized)
            std::abort();
        return 0;
    }
    if (plan->matches.size() > search::DocumentMatchLimit)
        std::abort();
    if (replacement ? plan->changes.size() != plan->matches.size() : !plan->changes.empty())
        std::abort();
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < plan->matches.size(); ++i) {
        const auto& match = plan->matches[i];
        if (match.from > match.to || match.from < last || match.to > text.utf16_length())
            std::abort();
        if (i > 0 && match.from == match.to && match.from == last && plan->matches[i - 1].to == last)
            std::abort();
        if (replacement && (plan->changes[i].from != match.from || plan->changes[i].to != match.to))
            std::abort();
        last = match.to;
    }
    return 0;
}
