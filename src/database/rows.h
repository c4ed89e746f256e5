#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "database/statement.h"

namespace kavelu::database {

/// The first column of every row of the query, as text, in row order; a NULL or
/// non-text value ends the collection with its failure.
Result<std::vector<std::string>> collect_text_column(Statement& statement);

/// Refuses a stored record that is not one JSON object, with the reader's `Invalid`
/// error; its fields are the record reader's business.
Result<void> check_json_object(std::string_view text);

/// One plain line on standard error for a stored row that was skipped.
void report_skipped_row(std::string_view table, std::string_view id, const Error& error);

}
