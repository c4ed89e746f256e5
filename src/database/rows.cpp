/*
 * Helpers shared by the table code for checking stored JSON, gathering a text column and reporting
 * rows that are passed over.
 */
#include "database/rows.h"

#include <cstdio>

#include "base/json_reader.h"

namespace kavelu::database {

Result<void> check_json_object(std::string_view text)
{
    auto value = json::parse_value(text);
    if (!value)
        return fail(json_error_to_invalid(value.error()));
    // Valid JSON such as [] or 3 parses but is still refused here.
    if (!value->is_object())
        return fail(json_error_to_invalid(json::Failure { "invalid type: expected a JSON object" }));
    return {};
}

Result<std::vector<std::string>> collect_text_column(Statement& statement)
{
    std::vector<std::string> texts;
    while (TRY(statement.step()))
        texts.push_back(TRY(statement.text(0)));
    return texts;
}

// `table` is just a label for the message, and an empty `id` is left out of it.
void report_skipped_row(std::string_view table, std::string_view id, const Error& error)
{
    auto line = "Database: skipped unreadable " + std::string(table) + " row";
    if (!id.empty())
        line += " " + std::string(id);
    line += ": " + display_error(error) + "\n";
    std::fputs(line.c_str(), stderr);
}

}
