/*
 * Declares the payload structs of the conversion requests and the RecordTraits that map their JSON
 * members. The check chooses a struct by request kind and reads the payload through the matching
 * traits, so a struct and its specialization have to change together.
 */
#pragma once

#include <string>

#include "commands/payload_check.h"
#include "records/record.h"
#include "records/tagged_inputs.h"

namespace kavelu::commands {

struct ConvertRequest {
    records::ConversionInput input;
};
// This payload and the next two hold nothing but an id, yet each has its own type, because
// RecordTraits is specialized by type and gives each a different name.
struct ConversionRequest {
    std::string id;
};
struct CancelConversionRequest {
    std::string id;
};
struct ReleaseConversionRequest {
    std::string id;
};
struct AcceptImportRequest {
    std::string id;
    /// The imported Markdown as the writer accepts it.
    std::string markdown;
};

/// The conversion kinds' payload check; none for any other kind.
PayloadCheck check_conversion_payload(const Request& request);

}

namespace kavelu::records {

template<> struct RecordTraits<commands::ConvertRequest> {
    using R = commands::ConvertRequest;
    static constexpr std::string_view name = "variant Request::Convert";
    // The conversion input is nested under input, not spread over the payload's top level.
    static constexpr auto fields = std::make_tuple(required("input", &R::input));
};
template<> struct RecordTraits<commands::ConversionRequest> {
    using R = commands::ConversionRequest;
    static constexpr std::string_view name = "variant Request::Conversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::CancelConversionRequest> {
    using R = commands::CancelConversionRequest;
    static constexpr std::string_view name = "variant Request::CancelConversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::ReleaseConversionRequest> {
    using R = commands::ReleaseConversionRequest;
    static constexpr std::string_view name = "variant Request::ReleaseConversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<commands::AcceptImportRequest> {
    using R = commands::AcceptImportRequest;
    static constexpr std::string_view name = "variant Request::AcceptImport";
    // The accepted text travels with the request: an id alone does not make a complete payload.
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("markdown", &R::markdown));
};

}
