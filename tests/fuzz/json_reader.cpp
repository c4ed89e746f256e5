// Arbitrary bytes through the JSON reader and the record readers of both forms.
// Whatever the input, reading must end in a value or a failure; what the writer makes
// of a parsed value must read back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "config/settings.h"
#include "records/edit_record_traits.h"
#include "records/edit_records.h"
#include "records/enumerations.h"
#include "records/rendered_records.h"
#include "records/theme_fonts.h"
#include "records/window_snapshot.h"

namespace {

using namespace kavelu;

template<typename T>
void read_both_forms(std::string_view text, const json::Expected<nlohmann::json>& parsed)
{
    auto from_text = records::read_text<T>(text);
    if (!from_text && from_text.error().line == 0)
        std::abort(); // a failure in text always has a position
    if (from_text)
        (void)records::write_text(*from_text);
    if (parsed) {
        auto from_value = records::read_value<T>(*parsed);
        if (!from_value && from_value.error().line != 0)
            std::abort(); // the buffered form has no position
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json::parse_value(text);
    if (parsed) {
        auto again = json::parse_value(json::write_json(*parsed));
        if (!again || *again != *parsed) {
            // NaN cannot occur in parsed values, so equality must hold exactly.
            std::abort();
        }
    } else if (parsed.error().line == 0) {
        std::abort();
    }
    json::Reader reader(text);
    (void)reader.skip_value();
    read_both_forms<config::Settings>(text, parsed);
    read_both_forms<records::WindowSnapshot>(text, parsed);
    read_both_forms<std::vector<records::Change>>(text, parsed);
    read_both_forms<std::vector<records::Span>>(text, parsed);
    read_both_forms<records::Query>(text, parsed);
    read_both_forms<std::vector<records::Highlighted>>(text, parsed);
    read_both_forms<std::vector<records::Formula>>(text, parsed);
    read_both_forms<std::vector<records::Diagram>>(text, parsed);
    read_both_forms<records::ThemeFonts>(text, parsed);
    read_both_forms<records::SelectionToolbar>(text, parsed);
    if (parsed)
        (void)records::read_search_query(*parsed);
    return 0;
}
