#include "conversion/requests.h"

#include <string>

#include "base/payload.h"
#include "base/record.h"
#include "records/tagged_inputs.h"

namespace kavelu::conversion {

namespace {

struct ConvertRequest {
    records::ConversionInput input;
};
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

}

}

namespace kavelu::records {

template<> struct RecordTraits<conversion::ConvertRequest> {
    using R = conversion::ConvertRequest;
    static constexpr std::string_view name = "variant Request::Convert";
    static constexpr auto fields = std::make_tuple(required("input", &R::input));
};
template<> struct RecordTraits<conversion::ConversionRequest> {
    using R = conversion::ConversionRequest;
    static constexpr std::string_view name = "variant Request::Conversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<conversion::CancelConversionRequest> {
    using R = conversion::CancelConversionRequest;
    static constexpr std::string_view name = "variant Request::CancelConversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<conversion::ReleaseConversionRequest> {
    using R = conversion::ReleaseConversionRequest;
    static constexpr std::string_view name = "variant Request::ReleaseConversion";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};
template<> struct RecordTraits<conversion::AcceptImportRequest> {
    using R = conversion::AcceptImportRequest;
    static constexpr std::string_view name = "variant Request::AcceptImport";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("markdown", &R::markdown));
};

}

namespace kavelu::conversion {

PayloadVerdict check_convert(const RequestPayload& request)
{
    return check_payload_as<ConvertRequest>(request);
}

PayloadVerdict check_conversion(const RequestPayload& request)
{
    return check_payload_as<ConversionRequest>(request);
}

PayloadVerdict check_cancel_conversion(const RequestPayload& request)
{
    return check_payload_as<CancelConversionRequest>(request);
}

PayloadVerdict check_release_conversion(const RequestPayload& request)
{
    return check_payload_as<ReleaseConversionRequest>(request);
}

PayloadVerdict check_accept_import(const RequestPayload& request)
{
    return check_payload_as<AcceptImportRequest>(request);
}

}
