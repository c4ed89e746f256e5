/*
 * Compiles expressions with PCRE2 and runs searches and replacements within the limits given at
 * compile time. Compiling turns the options into flags, refuses constructs the options do not
 * allow, checks the size and then tries JIT. The compiled code is only read while matching;
 * everything a match writes to lives in one Scratch per thread, shared by all expressions used on
 * that thread. So the limits are set anew before each run, and offsets are copied out before the
 * thread's next match overwrites them.
 */
#include "search/regex.h"

// Must come before the include: it makes the plain pcre2_ names stand for the 8-bit functions, so
// lengths and offsets are counted in bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kavelu::search {

namespace {

// Parentheses nested deeper than this make the compile fail, which bounds the recursion a pattern
// can cause in the compiler.
constexpr std::uint32_t NestingLimit = 250;
// The JIT stack of one thread: it starts small and grows on demand up to this.
constexpr std::size_t JitStackStart = 32 * 1024;
// Held per thread, not per expression. A JIT match that needs more than this fails with an error;
// it does not fall back to the interpreter.
constexpr std::size_t JitStackMax = 8 * 1024 * 1024;

// A negative length means PCRE2 has no text for the code or the text did not fit the buffer; the
// bare number is reported then.
std::string pcre2_text(int code)
{
    std::array<PCRE2_UCHAR, 256> buffer {};
    int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix)
{
    // substr cuts the length at the end of the text, so a prefix longer than what is left compares
    // unequal. `at` itself must not be past the end, or substr throws.
    return text.substr(at, prefix.size()) == prefix;
}

// The look-around construct that begins at `at` (an opening parenthesis), if any.
std::optional<std::string_view> lookaround_at(std::string_view pattern, std::size_t at)
{
    // The short and long alphabetic spellings are listed beside the symbolic ones because PCRE2
    // accepts them all for the same assertions.
    static constexpr std::string_view Ahead[] = { "(?=", "(?!", "(?*", "(*pla:", "(*nla:", "(*napla:",
                                                  "(*positive_lookahead:", "(*negative_lookahead:",
                                                  "(*non_atomic_positive_lookahead:" };
    // These need the character after "(?<", so a named group such as "(?<year>" is not taken for a
    // look-behind.
    static constexpr std::string_view Behind[] = { "(?<=", "(?<!", "(?<*", "(*plb:", "(*nlb:", "(*naplb:",
                                                   "(*positive_lookbehind:", "(*negative_lookbehind:",
                                                   "(*non_atomic_positive_lookbehind:" };
    for (auto prefix : Ahead)
        if (starts_with_at(pattern, at, prefix))
            return "look-ahead assertions";
    for (auto prefix : Behind)
        if (starts_with_at(pattern, at, prefix))
            return "look-behind assertions";
    return std::nullopt;
}

// Looks for look-around in a pattern that compiled: escapes, "\Q…\E" quoting, classes and
// "(?#…)" comments are passed over, so only real groups are looked at. (A "#" comment of
// extended mode is read as pattern text; a look-around written inside one is refused too.)
std::optional<Error> refuse_lookaround(std::string_view pattern)
{
    // Relies on the pattern having compiled, so an escape has a character after it and a class is
    // closed. For "a(?=b)" the scan reaches index 1 and reports look-ahead at offset 1.
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '\\') {
            if (starts_with_at(pattern, i, "\\Q")) {
                // Quoted text runs to the next "\E" or, without one, to the pattern's end, so a
                // "(?=" inside it is plain text.
                auto end = pattern.find("\\E", i + 2);
                i = end == std::string_view::npos ? pattern.size() : end + 2;
            } else {
                // Stepping over the escaped character as well keeps "\(" from being read as a
                // group and "\[" from opening a class.
                i += 2;
            }
            continue;
        }
        if (c == '[') {
            // A class: a "]" right after "[" or "[^" is a member; "[:name:]" is one member.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^')
                ++j;
            if (j < pattern.size() && pattern[j] == ']')
                ++j;
            while (j < pattern.size() && pattern[j] != ']') {
                // An escaped "]" must not end the class; otherwise the rest of the class would be
                // read as pattern text.
                if (pattern[j] == '\\') {
                    if (starts_with_at(pattern, j, "\\Q")) {
                        auto end = pattern.find("\\E", j + 2);
                        j = end == std::string_view::npos ? pattern.size() : end + 2;
                    } else {
                        j += 2;
                    }
                    continue;
                }
                if (starts_with_at(pattern, j, "[:")) {
                    auto end = pattern.find(":]", j + 2);
                    if (end != std::string_view::npos) {
                        j = end + 2;
                        continue;
                    }
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        if (c == '(') {
            if (starts_with_at(pattern, i, "(?#")) {
                auto end = pattern.find(')', i);
                i = end == std::string_view::npos ? pattern.size() : end + 1;
                continue;
            }
            if (auto construct = lookaround_at(pattern, i))
                return Error::invalid(std::string(*construct) + " are not supported (at offset " + std::to_string(i)
                                      + ")");
        }
        // Moves one byte only, even at a parenthesis, so groups nested inside this one are looked
        // at too, such as the look-ahead in "((?=a)b)".
        ++i;
    }
    return std::nullopt;
}

// What one thread needs to match: match data big enough for the largest expression it
// matched so far (PCRE2 keeps its backtracking frames there between matches), a match
// context for the limits, and a JIT stack.
struct Scratch {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;

    Scratch()
    {
        // Either allocation may fail. Without a context, prepare reports the lack of memory;
        // without a JIT stack, PCRE2 uses its small default on the machine stack.
        context = pcre2_match_context_create(nullptr);
        jit_stack = pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr);
        if (context && jit_stack)
            pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    ~Scratch()
    {
        // PCRE2's free functions accept null, so members that were never created need no check.
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jit_stack);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    pcre2_match_data* data_for(std::uint32_t wanted)
    {
        // Grows but never shrinks: after an expression with three groups (four pairs), one with a
        // single group uses the same block.
        if (!data || pairs < wanted) {
            pcre2_match_data_free(data);
            data = pcre2_match_data_create(wanted, nullptr);
            // A failed allocation leaves zero pairs on record, and the next call tries again.
            pairs = data ? wanted : 0;
        }
        return data;
    }
};

Scratch& thread_scratch()
{
    // Made at the thread's first match and freed when the thread ends.
    thread_local Scratch scratch;
    return scratch;
}

const PCRE2_UCHAR* subject_bytes(std::string_view text)
{
    // An empty view may hold a null pointer, which some PCRE2 calls reject even with length zero;
    // they get the address of an empty string instead.
    static const char Empty[] = "";
    return reinterpret_cast<const PCRE2_UCHAR*>(text.data() ? text.data() : Empty);
}

}

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    std::uint32_t pairs = 1;
    std::uint32_t match_limit = 0;
    std::uint32_t depth_limit = 0;
    std::uint32_t heap_limit_kib = 0;

    // Owning the code here means that deleting a Compiled frees it, also when compile gives up
    // halfway.
    ~Compiled() { pcre2_code_free(code); }

    // The thread's match data and context, limits set; null when memory ran out.
    std::pair<pcre2_match_data*, pcre2_match_context*> prepare() const
    {
        Scratch& scratch = thread_scratch();
        auto* data = scratch.data_for(pairs);
        if (!data || !scratch.context)
            return { nullptr, nullptr };
        // The context may still hold the limits of another expression last used on this thread.
        // PCRE2's JIT code heeds the match limit only; the depth and heap limits bind the
        // interpreter.
        pcre2_set_match_limit(scratch.context, match_limit);
        pcre2_set_depth_limit(scratch.context, depth_limit);
        pcre2_set_heap_limit(scratch.context, heap_limit_kib);
        return { data, scratch.context };
    }

    struct Matched {
        const PCRE2_SIZE* ovector;
        int set;
    };
    // One match on the thread's match data: its offsets (valid until the thread's next
    // match) and how many groups were set; none for no match.
    Result<std::optional<Matched>> match(std::string_view subject, std::size_t start) const
    {
        // PCRE2 treats an offset past the end as an error, while here it is simply no match. An
        // offset equal to the size is allowed, since an empty match can stand there.
        if (start > subject.size())
            return std::nullopt;
        auto [data, context] = prepare();
        if (!data)
            return fail(Error::invalid("not enough memory to match the expression"));
        int rc = pcre2_match(code, subject_bytes(subject), subject.size(), start, 0, data, context);
        if (rc == PCRE2_ERROR_NOMATCH)
            return std::nullopt;
        // Any other negative code is a failure, such as a limit met, and is passed on so that it
        // is not mistaken for no match.
        if (rc < 0)
            return fail(Error::invalid(pcre2_text(rc)));
        // On success PCRE2 returns one more than the highest group set. Zero would mean too few
        // pairs, but prepare asked for one per group and one for the whole match.
        return Matched { pcre2_get_ovector_pointer(data), rc };
    }
};

Regex::Regex(Compiled* compiled)
    : m_compiled(compiled)
{
}

Regex::Regex(Regex&& other) noexcept
    : m_compiled(std::exchange(other.m_compiled, nullptr))
{
}

Regex& Regex::operator=(Regex&& other) noexcept
{
    if (this != &other) {
        // Without the check above, assigning an object to itself would delete the code it is about
        // to keep.
        delete m_compiled;
        m_compiled = std::exchange(other.m_compiled, nullptr);
    }
    return *this;
}

Regex::~Regex() { delete m_compiled; }

namespace {

RegexFault fault_of(int code)
{
    switch (code) {
    case PCRE2_ERROR_END_BACKSLASH:
    case PCRE2_ERROR_UNKNOWN_ESCAPE:
    case PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS:
        return RegexFault::Escape;
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
        return RegexFault::ClassUnclosed;
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
        return RegexFault::GroupUnclosed;
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
        return RegexFault::GroupUnopened;
    case PCRE2_ERROR_QUANTIFIER_INVALID:
        return RegexFault::RepetitionMissing;
    default:
        return RegexFault::Other;
    }
}

}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options)
{
    RegexFault fault = RegexFault::Other;
    return compile(pattern, options, fault);
}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options, RegexFault& fault)
{
    // Only an error from PCRE2's own compiler sets a finer fault. Refused constructs, an oversized
    // expression and lack of memory leave it at Other.
    fault = RegexFault::Other;
    // The pattern must be valid UTF-8, but a subject need not be: invalid bytes in it match
    // nothing and do not make the search fail.
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless)
        flags |= PCRE2_CASELESS;
    if (options.literal) {
        // Plain text takes no other option; in UTF mode caseless matching of plain text
        // folds every character by its Unicode properties even without PCRE2_UCP.
        flags |= PCRE2_LITERAL;
    } else {
        // "\C" could stop a match inside a character.
        flags |= PCRE2_NEVER_BACKSLASH_C;
        if (options.unicode_classes)
            flags |= PCRE2_UCP;
        if (options.multiline)
            flags |= PCRE2_MULTILINE;
        if (options.dot_all)
            flags |= PCRE2_DOTALL;
    }

    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        return fail(Error::invalid("not enough memory to compile the expression"));
    pcre2_set_parens_nest_limit(context, NestingLimit);
    // Fixes the line ending whatever PCRE2's build default is. Only "\n" ends a line, so "."
    // matches "\r", and in multiline mode "$" stands after the "\r" of "\r\n".
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(subject_bytes(pattern), pattern.size(), flags, &error_code, &error_offset,
                                     context);
    pcre2_compile_context_free(context);
    if (!code) {
        fault = fault_of(error_code);
        return fail(Error::invalid(pcre2_text(error_code) + " (at offset " + std::to_string(error_offset) + ")"));
    }

    // From here on the code has an owner, so each early return below frees it.
    auto compiled = std::make_unique<Compiled>();
    compiled->code = code;
    compiled->match_limit = options.match_limit;
    compiled->depth_limit = options.depth_limit;
    compiled->heap_limit_kib = options.heap_limit_kib;

    // Literal text has no constructs to refuse: a "(?=" in it is just three characters.
    if (!options.literal && !options.allow_lookaround) {
        std::uint32_t backrefs = 0;
        // Gives the highest group number referred to, so anything above zero means the pattern has
        // a back-reference.
        pcre2_pattern_info(code, PCRE2_INFO_BACKREFMAX, &backrefs);
        if (backrefs > 0)
            return fail(Error::invalid("back-references are not supported"));
        if (auto refused = refuse_lookaround(pattern))
            return fail(std::move(*refused));
    }

    // Checked before JIT, so no machine code is made for an expression already too large.
    std::size_t size = 0;
    pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
    if (size > options.size_limit)
        return fail(Error::invalid("the compiled expression is larger than " + std::to_string(options.size_limit)
                                   + " bytes"));
    // Without JIT (not built for this machine, or out of memory) the interpreter matches.
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        // With a limit of 1000, a size of 600 and 500 bytes of JIT code, the expression is refused
        // if JIT code counts and accepted if not.
        std::size_t jit_size = 0;
        pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jit_size);
        if (options.size_counts_jit && size + jit_size > options.size_limit)
            return fail(Error::invalid("the compiled expression is larger than "
                                       + std::to_string(options.size_limit) + " bytes"));
    }

    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    // Pair 0 is the whole match, so "(a)(b)" needs three pairs.
    compiled->pairs = groups + 1;
    return Regex(compiled.release());
}

Result<std::optional<std::pair<std::size_t, std::size_t>>> Regex::find_bounds(std::string_view subject,
                                                                              std::size_t start) const
{
    // Same search as find, but it skips building the list of groups when only the match's bounds
    // are wanted.
    auto found = TRY(m_compiled->match(subject, start));
    if (!found)
        return std::nullopt;
    return std::pair<std::size_t, std::size_t> { found->ovector[0], found->ovector[1] };
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject, std::size_t start) const
{
    auto found = TRY(m_compiled->match(subject, start));
    if (!found)
        return std::nullopt;
    const PCRE2_SIZE* ovector = found->ovector;
    RegexMatch match;
    match.begin = ovector[0];
    match.end = ovector[1];
    match.groups.reserve(m_compiled->pairs);
    // Groups past the count the match reported took no part (PCRE2 leaves them unset).
    auto set = static_cast<std::uint32_t>(found->set);
    // The list has an entry for every group, so an index is a group number. With "(a)|(b)" on "a"
    // the match reports 2, and group 2 becomes npos; on "b" it reports 3, and group 1 is found
    // unset by its offset.
    for (std::uint32_t n = 0; n < m_compiled->pairs; ++n) {
        if (n < set && ovector[2 * n] != PCRE2_UNSET)
            match.groups.emplace_back(ovector[2 * n], ovector[2 * n + 1]);
        else
            match.groups.emplace_back(RegexMatch::npos, RegexMatch::npos);
    }
    return match;
}

Result<std::string> Regex::replace_all(std::string_view subject, std::string_view replacement) const
{
    auto [data, context] = m_compiled->prepare();
    if (!data)
        return fail(Error::invalid("not enough memory to match the expression"));
    // An unset group puts in nothing, as a group that matched empty would.
    const std::uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH
                                | PCRE2_SUBSTITUTE_UNSET_EMPTY;
    // A first guess: 100 bytes of subject get 214 of room. If that is too small, the overflow flag
    // makes PCRE2 work out the full length, and the second attempt uses it.
    std::string out(subject.size() + subject.size() / 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Goes in as the room available and comes back as the length written, without the
        // terminating zero, or as the length needed.
        PCRE2_SIZE length = out.size();
        int rc = pcre2_substitute(m_compiled->code, subject_bytes(subject), subject.size(), 0, flags, data, context,
                                  subject_bytes(replacement), replacement.size(),
                                  reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        // Other errors, such as a malformed replacement or a reference to a group the expression
        // lacks, would fail again with more room, so only a first shortage is retried.
        if (rc != PCRE2_ERROR_NOMEMORY || attempt > 0)
            return fail(Error::invalid(pcre2_text(rc)));
        // The needed length, with room for the terminating zero PCRE2 writes.
        out.assign(length + 1, '\0');
    }
    return fail(Error::invalid(pcre2_text(PCRE2_ERROR_NOMEMORY)));
}

bool Regex::skips_ahead() const
{
    std::uint32_t first = 0;
    pcre2_pattern_info(m_compiled->code, PCRE2_INFO_FIRSTCODETYPE, &first);
    // Nonzero means that a match must begin with one known code unit, or can begin only at the
    // subject's start or after a newline.
    if (first != 0)
        return true;
    const std::uint8_t* starts = nullptr;
    pcre2_pattern_info(m_compiled->code, PCRE2_INFO_FIRSTBITMAP, &starts);
    // The bitmap marks the code units a match can begin with; PCRE2 gives null when it has no such
    // set.
    return starts != nullptr;
}

std::optional<char> Regex::needed_byte() const
{
    std::uint32_t kind = 0;
    std::uint32_t unit = 0;
    pcre2_pattern_info(m_compiled->code, PCRE2_INFO_LASTCODETYPE, &kind);
    pcre2_pattern_info(m_compiled->code, PCRE2_INFO_LASTCODEUNIT, &unit);
    // Letters are left out because a caseless match may hold the other case, and bytes from 0x80
    // up because they are only part of a character. So "foo;" gives ";" while "foo" gives none.
    if (kind != 1 || unit >= 0x80 || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z'))
        return std::nullopt;
    return static_cast<char>(unit);
}

std::size_t Regex::group_count() const { return m_compiled->pairs - 1; }

std::optional<std::size_t> Regex::group_number(std::string_view name) const
{
    // PCRE2 wants a zero-terminated name, which a view does not promise.
    std::string terminated(name);
    int number = pcre2_substring_number_from_name(m_compiled->code,
                                                  reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    // Negative for an unknown name, and also for a name that several groups share.
    if (number < 0)
        return std::nullopt;
    return static_cast<std::size_t>(number);
}

}
