#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/enumeration.h"
#include "base/record.h"
#include "base/result.h"
#include "database/span_json.h"
#include "records/edit_record_traits.h"

namespace kavelu::database {

/// What an unsaved document holds: Markdown or plain text.
enum class DocumentKind : std::uint8_t { Markdown, Text };

/// The description of an unsaved document kept for crash recovery.
struct Recovery {
    std::string id;
    std::optional<std::string> path;
    std::string name;
    bool bom = false;
    std::string eol = "LF";
    DocumentKind kind = DocumentKind::Markdown;
    std::string encoding = "UTF-8";
    /// Unix seconds of the last journaled edit; filled in on listing.
    std::optional<std::int64_t> edited;
    /// The digest of the file's bytes the unsaved text was made from, when it had a
    /// file: what tells, after a crash, whether the file on disk is still that one.
    /// Records written before it was kept have none.
    std::optional<std::string> digest;

    bool operator==(const Recovery&) const = default;
};

/// The unsaved text's authorship: the revision at which the spans hold.
struct RecoveryAuthorship {
    std::uint64_t revision = 0;
    std::vector<Span> spans;

    bool operator==(const RecoveryAuthorship&) const = default;
};

/// The record as compact JSON, keys in declared order; text that is not valid
/// UTF-8 cannot be written (`Invalid`).
Result<std::string> recovery_to_json(const Recovery& recovery);
/// Reads the record from an object or from an array of its values in order.
Result<Recovery> recovery_from_json(std::string_view text);

Result<std::string> recovery_authorship_to_json(const RecoveryAuthorship& authorship);
Result<RecoveryAuthorship> recovery_authorship_from_json(std::string_view text);

}

namespace kavelu::records {

template<> struct EnumTraits<database::DocumentKind> {
    static constexpr std::array<std::string_view, 2> names { "markdown", "text" };
};

template<> struct RecordTraits<database::Recovery> {
    using R = database::Recovery;
    static constexpr std::string_view name = "Recovery";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        defaulted("path", &R::path),
        required("name", &R::name),
        required("bom", &R::bom),
        required("eol", &R::eol),
        defaulted("kind", &R::kind),
        defaulted("encoding", &R::encoding, [] { return std::string("UTF-8"); }),
        defaulted("edited", &R::edited),
        defaulted("digest", &R::digest).omitted_when([](const std::optional<std::string>& digest) { return !digest; }));
};

template<> struct RecordTraits<database::RecoveryAuthorship> {
    using R = database::RecoveryAuthorship;
    static constexpr std::string_view name = "StoredAuthorship";
    static constexpr auto fields = std::make_tuple(
        required("revision", &R::revision),
        required("ranges", &R::spans));
};

}
