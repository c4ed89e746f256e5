// Raw HTML written over several lines, as a reader of each export finds it: a hidden
// comment stays hidden and an HTML table stays one table, in the HTML page (read by
// xmllint), the Word file (python-docx) and the HWPX file (the structural checker),
// for small documents and for Node's fs.md, whose notes and tables are written so.
#include <pugixml.hpp>

#include "exports/support/jobs.h"
#include "support/documents.h"

namespace kavelu::testing {

namespace {
namespace raw_html {

namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";

// What a reader of an export finds: all its text, each table's cells (their texts
// joined by spaces), and the paragraphs outside tables.
struct Read {
    std::string text;
    std::vector<std::string> tables;
    std::vector<std::string> paragraphs;
};

std::string squeezed(std::string_view text)
{
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

class RawHtmlExports : public ExportSession {
protected:
    /// The page as xmllint's HTML parser reads it, its tree written out as XML.
    Read read_html(const fs::path& page)
    {
        auto xml = run_command("xmllint --html --xmlout '" + page.string() + "' 2>/dev/null");
        pugi::xml_document tree;
        EXPECT_TRUE(tree.load_string(xml.c_str())) << xml;
        Read read;
        auto article = tree.select_node("//article").node();
        auto text = [](pugi::xml_node node) { return squeezed(pugi::xpath_query("string(.)").evaluate_string(node)); };
        read.text = text(article);
        for (const auto& table : article.select_nodes(".//table")) {
            std::string cells;
            for (const auto& cell : table.node().select_nodes(".//th | .//td"))
                cells += " " + text(cell.node());
            read.tables.push_back(squeezed(cells));
        }
        for (const auto& paragraph : article.select_nodes(".//p[not(ancestor::table)]"))
            read.paragraphs.push_back(text(paragraph.node()));
        return read;
    }

    /// What one of the peer scripts of the export tests prints about the file.
    json peer(const std::string& script, const fs::path& file)
    {
        auto output = run_command(std::string(Python) + " '" KAVELU_SOURCE_DIR "/tests/exports/peers/" + script + "' '" + file.string() + "' 2>&1");
        auto parsed = json::parse(output, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << output;
        return parsed;
    }

    Read read_docx(const fs::path& file)
    {
        auto parsed = peer("docx_body.py", file);
        Read read;
        if (parsed.is_discarded())
            return read;
        for (const auto& block : parsed["blocks"]) {
            std::string text;
            if (block["kind"] == "table") {
                for (const auto& row : block["cells"])
                    for (const auto& cell : row)
                        text += " " + cell.get<std::string>();
                read.tables.push_back(squeezed(text));
            } else {
                text = block["text"];
                if (!squeezed(text).empty())
                    read.paragraphs.push_back(squeezed(text));
            }
            read.text += " " + text;
        }
        read.text = squeezed(read.text);
        return read;
    }

    Read read_hwpx(const fs::path& file)
    {
        auto parsed = peer("hwpx_structure.py", file);
        Read read;
        if (!parsed.is_array())
            return read;
        const json& report = parsed[0];
        EXPECT_EQ(report["errors"], json::array()) << file;
        read.text = squeezed(report["text"].get<std::string>());
        for (const auto& table : report["tables"]) {
            std::string text;
            for (const auto& cell : table)
                for (const auto& line : cell)
                    text += " " + line.get<std::string>();
            read.tables.push_back(squeezed(text));
        }
        for (const auto& paragraph : report["paragraphs"])
            if (auto text = squeezed(paragraph["text"].get<std::string>()); !text.empty())
                read.paragraphs.push_back(text);
        return read;
    }

    /// The document exported to each format and read back by that format's reader.
    std::vector<std::pair<std::string, Read>> exports_of(const std::string& name, const std::string& markdown)
    {
        std::vector<std::pair<std::string, Read>> out;
        for (const char* format : { "html", "docx", "hwpx" }) {
            auto file = files / (name + "." + format);
            auto state = export_file(format, name + ".md", file.filename().string(), markdown);
            EXPECT_EQ(state["state"], "done") << name << " " << format << state;
            if (state["state"] != "done")
                continue;
            std::string_view kind = format;
            out.emplace_back(format, kind == "html" ? read_html(file) : kind == "docx" ? read_docx(file) : read_hwpx(file));
        }
        return out;
    }
};

TEST_F(RawHtmlExports, AnHtmlBlockOverSeveralLinesIsReadWhole)
{
    struct Case {
        const char* name;
        const char* markdown;
        std::vector<std::string> paragraphs;
        std::vector<std::string> tables;
    } cases[] = {
        { "comment", "Before.\n\n<!-- YAML\nadded: v10.0.0\nprivate note: do not publish\n-->\n\nAfter.\n", { "Before.", "After." }, {} },
        { "item", "- An item\n\n  <!--\n  hidden in the item\n  -->\n\nAfter.\n", { "An item", "After." }, {} },
        { "table",
          "<table>\n  <tr>\n    <th>Constant</th>\n    <th>Description</th>\n  </tr>\n  <tr>\n    <td><code>F_OK</code></td>\n"
          "    <td>Flag indicating that the file\n     is visible.</td>\n  </tr>\n</table>\n\nAfter.\n",
          { "After." },
          { "Constant Description F_OK Flag indicating that the file is visible." } },
    };
    for (const auto& c : cases) {
        for (const auto& [format, read] : exports_of(c.name, c.markdown)) {
            SCOPED_TRACE(std::string(c.name) + " as " + format);
            EXPECT_EQ(read.paragraphs, c.paragraphs) << read.text;
            EXPECT_EQ(read.tables, c.tables) << read.text;
            for (const char* hidden : { "added", "private note", "hidden", "-->" })
                EXPECT_EQ(read.text.find(hidden), std::string::npos) << hidden << ": " << read.text;
        }
    }
}

// Node's fs.md: 231 comments hold the history of its functions, and five of its seven
// tables are written in HTML over several lines.
TEST_F(RawHtmlExports, NodesFsPageKeepsItsNotesHiddenAndItsTablesWhole)
{
    std::ifstream in(KAVELU_DOCUMENTS "/nodejs/api/fs.md", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << missing_document_packages();
    for (const auto& [format, read] : exports_of("fs", text)) {
        SCOPED_TRACE(format);
        for (const char* hidden : { "added: v", "changes:", "source_link", "-->" })
            EXPECT_EQ(read.text.find(hidden), std::string::npos) << hidden;
        ASSERT_EQ(read.tables.size(), 7u);
        EXPECT_TRUE(read.tables[2].starts_with("Constant Description F_OK Flag indicating that the file is visible to the calling process."))
            << read.tables[2];
        for (const char* loose : { "Constant", "Description", "F_OK" })
            EXPECT_EQ(std::count(read.paragraphs.begin(), read.paragraphs.end(), loose), 0) << loose;
    }
}

}
}

}
