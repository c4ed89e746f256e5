/*
 * Connects the conversion requests to the functions that carry them out. Each request kind has a
 * struct for its payload, a RecordTraits specialization that ties the payload's field names to the
 * struct's members, a check function and a run function. The run functions decode the payload,
 * pass the engine and the calling window on with its fields, and turn the result into JSON. An
 * error at any of these steps is returned at once.
 */
#include "conversion/requests.h"

#include <string>

#include <nlohmann/json.hpp>

#include "base/payload.h"
#include "base/record.h"
#include "documents/document_replies.h"
#include "conversion/jobs/accept_import.h"
#include "conversion/jobs/job.h"
#include "conversion/jobs/job_table.h"
#include "records/tagged_inputs.h"

namespace kavelu::conversion {

namespace {

// The request structs are local to this source file, yet the traits below can name them through
// `conversion::`, since members of an unnamed namespace are visible in the one around it.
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

// The specializations stand between the structs and the functions because each needs its struct
// complete, and must itself be declared before a template that uses it is instantiated for that
// struct.
template<> struct RecordTraits<conversion::ConvertRequest> {
    using R = conversion::ConvertRequest;
    static constexpr std::string_view name = "variant Request::Convert";
    // Pairs the payload's key with the member it fills. A new member of the struct needs an entry
    // here as well.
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

// Names the same struct as run_convert, and the other pairs follow suit. If the two differed, a
// payload could pass its check and then fail to decode when run.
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

Result<nlohmann::json> run_convert(const RequestPayload& payload, Engine& engine, const std::string& window)
{
    auto request = TRY(payload_of<ConvertRequest>(payload));
    // The inner TRY unwraps the handler's result, so JSON is built only from a success.
    return nlohmann::json(TRY(handle_convert(engine, window, request.input)));
}

Result<nlohmann::json> run_conversion(const RequestPayload& payload, Engine& engine, const std::string& window)
{
    auto request = TRY(payload_of<ConversionRequest>(payload));
    // The window goes into the lookup along with the id. A failed lookup returns here, before the
    // job is dereferenced below.
    auto job = TRY(find_conversion_job(engine, window, request.id));
    return conversion_progress_json(*job);
}

Result<nlohmann::json> run_cancel_conversion(const RequestPayload& payload, Engine& engine, const std::string& window)
{
    auto request = TRY(payload_of<CancelConversionRequest>(payload));
    TRY(handle_cancel_conversion(engine, window, request.id));
    // Success carries no data, so the reply is an explicit JSON null, distinct from an error.
    return nlohmann::json(nullptr);
}

Result<nlohmann::json> run_release_conversion(const RequestPayload& payload, Engine& engine, const std::string& window)
{
    auto request = TRY(payload_of<ReleaseConversionRequest>(payload));
    TRY(handle_release_conversion(engine, window, request.id));
    return nlohmann::json(nullptr);
}

// The Markdown comes from the request, not from the job; the id tells the handler which import it
// belongs to.
Result<nlohmann::json> run_accept_import(const RequestPayload& payload, Engine& engine, const std::string& window)
{
    auto request = TRY(payload_of<AcceptImportRequest>(payload));
    auto info = TRY(handle_accept_import(engine, window, request.id, request.markdown));
    return documents::write_document_info(info);
}

}
