#include "database/rows.h"

#include <cstdio>

namespace kavelu::database {

Result<std::vector<std::string>> collect_text_column(Statement& statement)
{
    std::vector<std::string> texts;
    while (TRY(statement.step()))
        texts.push_back(TRY(statement.text(0)));
    return texts;
}

void report_skipped_row(std::string_view table, std::string_view id, const Error& error)
{
    auto line = "Database: skipped unreadable " + std::string(table) + " row";
    if (!id.empty())
        line += " " + std::string(id);
    line += ": " + display_error(error) + "\n";
    std::fputs(line.c_str(), stderr);
}

}
