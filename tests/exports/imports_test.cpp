// Imports through the requests a window sends: the import road's checks, pictures
// behind placeholders, `acceptImport` making the new document, hostile Word packages,
// our own Word export taken back in, and Word files that LibreOffice made, judged
// against pandoc's reading of them.
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include "conversion/jobs/images.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "exports/support/jobs.h"
#include "exports/support/pictures.h"
#include "support/docx_making.h"
#include "text/base64.h"

namespace kavelu::testing {

namespace {

namespace fs = std::filesystem;

// The interpreter is named by its full path, so a different python3 earlier in PATH is not picked
// up; it must be able to import python-docx for the test that builds a document with it.
constexpr const char* ImportPython = "/usr/bin/python3";
// Matches the fixed prefix followed by a version 4 UUID in lowercase hex: the third group starts
// with 4, the fourth with 8, 9, a or b. An identifier of another shape would not be counted by the
// tests that collect placeholders.
const std::regex Placeholder("kavelu-import-image-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class Imports : public ExportSession {
protected:
    /// Runs an import of the file and waits for it; the job stays registered.
    json import_file(const fs::path& path, std::string* id = nullptr, const std::string& window = "main")
    {
        // A request that is refused answers with an error object instead of an id. It is only
        // recorded here, because ASSERT cannot be used in a function that returns a value.
        auto job = convert({ { "kind", "import" }, { "path", path.string() } }, window);
        EXPECT_TRUE(job.is_string()) << job;
        if (id)
            *id = job.get<std::string>();
        auto state = finished(job, window);
        // The job table counts ended jobs too, so a job whose id the caller did not ask for is
        // released here, before a test with many imports fills the table. With `id` given,
        // releasing or accepting is left to the caller.
        if (!id)
            ask({ { "type", "releaseConversion" }, { "id", job } }, window);
        return state;
    }

    json accept(const std::string& id, const std::string& markdown, const std::string& window = "main")
    {
        return ask({ { "type", "acceptImport" }, { "id", id }, { "markdown", markdown } }, window);
    }

    // Builds the bare error, as it stands in a job's `error` field; where a request itself is
    // refused, the tests wrap it in `error_json`. The subject goes under `labels` as a message
    // key, the limit under `values` as finished text such as "10 MiB".
    static json limit(const std::string& subject, const std::string& value)
    {
        return { { "code", "Localized" },
                 { "message", { { "key", "backend.limit" }, { "labels", { { "subject", subject } } }, { "values", { { "limit", value } } } } } };
    }

    static json invalid(const std::string& subject)
    {
        return { { "code", "Localized" }, { "message", { { "key", "backend.invalid" }, { "labels", { { "subject", subject } } } } } };
    }

    // Keeps the order and any repeats, so comparing the result with a list checks how many
    // warnings there are as well as which.
    static std::vector<std::string> keys(const json& state)
    {
        std::vector<std::string> out;
        for (const auto& warning : state["warnings"])
            out.push_back(warning["key"]);
        return out;
    }

    // The inner `assets` folder is the one a document's Markdown names in targets such as
    // `assets/import.png`; the outer one holds a folder for each document id.
    fs::path folder_of_assets(const std::string& document)
    {
        return root / "data" / "assets" / document / "assets";
    }
};

TEST_F(Imports, TheExtensionChoosesTheRoadBeforeTheFileIsOpened)
{
    auto unsupported = json { { "code", "Localized" },
                              { "message", { { "key", "backend.formatUnsupported" }, { "values", { { "formats", "HTML, DOCX, PDF" } } } } } };
    // None of these files exists, so an answer about the format instead of an Io error shows that
    // the name is judged first. `.html` is a file name without an extension, and in `a.html.bak`
    // the last extension decides.
    for (const char* name : { "README", ".html", "notes.txt", "a.html.bak" })
        EXPECT_EQ(import_file(files / name)["error"], unsupported) << name;
    write_file("Page.HTML", "<p>upper</p>");
    write_file("page.Htm", "<p>mixed</p>");
    // Only the last extension counts: `archive.tar.docx` goes to the Word reader, which then fails
    // on its content with `backend.failed` and not with the format error.
    write_file("archive.tar.docx", "not a zip");
    EXPECT_EQ(import_file(files / "Page.HTML")["markdown"], "upper\n");
    EXPECT_EQ(import_file(files / "page.Htm")["markdown"], "mixed\n");
    EXPECT_EQ(import_file(files / "archive.tar.docx")["error"]["message"]["key"], "backend.failed");
    // Paths from the page are absolute; a relative one is never read against the
    // program's own folder.
    EXPECT_EQ(import_file("page.html")["error"], invalid("backend.path"));
    EXPECT_EQ(import_file(files / "missing.html")["error"]["code"], "Io");
    // A FIFO answers at once instead of holding the job forever.
    ASSERT_EQ(::mkfifo((files / "pipe.html").c_str(), 0600), 0);
    // Nothing ever opens the other end of the pipe, so a plain blocking open for reading would
    // wait for a writer without end. The extension is a good one, so the refusal comes from the
    // kind of file.
    EXPECT_EQ(import_file(files / "pipe.html")["error"]["message"]["key"], "backend.notRegularFile");
}

TEST_F(Imports, SizeAndEncodingAreCheckedAsTheFileIsRead)
{
    // The two tags take 7 bytes, so 10485760 - 7 letters make a page of exactly 10 MiB (10 * 1024
    // * 1024). The page with one more space is the smallest that must be refused.
    std::string page = "<p>" + std::string(10485760 - 7, 'a') + "</p>";
    write_file("exact.html", page);
    write_file("over.html", page + " ");
    auto exact = import_file(files / "exact.html");
    EXPECT_EQ(exact["state"], "done");
    EXPECT_EQ(keys(exact), (std::vector<std::string> { "backend.htmlNotice" }));
    EXPECT_EQ(import_file(files / "over.html")["error"], limit("backend.fileSize", "10 MiB"));
    // In UTF-8 the byte 0xE9 opens a sequence of three bytes, but `<` follows it and is no
    // continuation byte, so the text is invalid.
    write_file("latin1.html", "<p>caf\xe9</p>");
    EXPECT_EQ(import_file(files / "latin1.html")["error"], invalid("backend.utf8"));
    // A PDF is read (and so refused for its size first), then refused; its notice
    // goes with the failed run.
    write_file("paper.pdf", "%PDF-1.4\n");
    auto pdf = import_file(files / "paper.pdf");
    EXPECT_EQ(pdf["error"], json({ { "code", "Localized" }, { "message", { { "key", "backend.pdfDesktop" } } } }));
    EXPECT_EQ(pdf["warnings"], json::array());
    { std::ofstream(files / "big.pdf", std::ios::binary).seekp(60 * 1000 * 1000) << 'x'; }
    // Seeking to 60,000,000 and writing one byte makes a file of 60,000,001 bytes, over the PDF
    // limit of 50 MiB (52,428,800), without writing out its content. The size error has to win
    // over the `backend.pdfDesktop` refusal that the small file got.
    EXPECT_EQ(import_file(files / "big.pdf")["error"], limit("backend.fileSize", "50 MiB"));
    // The Markdown an import makes is held to 10 MiB too.
    // Items sixty lists deep: each a few bytes of HTML, over a hundred of Markdown's
    // indentation.
    std::string deep;
    for (int i = 0; i < 60; ++i)
        deep += "<ul><li>a";
    // The page stays small: 60 * 9 bytes of opening lists and 100,000 * 10 bytes of items are
    // 1,000,540 bytes, far under the limit for reading. The error can thus only come from the
    // Markdown, which passes 10 MiB once an item takes 105 bytes or more.
    for (int i = 0; i < 100000; ++i)
        deep += "<li>a</li>";
    write_file("long.html", deep);
    EXPECT_EQ(import_file(files / "long.html")["error"], limit("ui.convert", "10 MiB"));
}

TEST_F(Imports, PicturesBesideThePageWaitBehindPlaceholders)
{
    fs::create_directories(files / "page files");
    fs::create_directories(root / "outside");
    write_file("page files/dot one.png", png_picture(4, 3));
    // The target of the link is a sound picture, so its refusal has to come from where the link
    // leads and not from what the file holds.
    std::ofstream(root / "outside" / "secret.png", std::ios::binary) << png_picture(2, 2);
    fs::create_symlink(root / "outside" / "secret.png", files / "link.png");
    // The name and the MIME type promise a picture while the bytes are plain words, once in a file
    // and once in a data URL; both must be refused for their content.
    write_file("words.png", "only words\n");
    std::string inline_png = "data:image/png;base64," + text::base64_encode(png_picture(1, 1));
    std::string inline_text = "data:image/png;base64," + text::base64_encode("not a picture");
    write_file("page.html", "<h1>Pictures</h1><p>"
                            "<img src=\"page%20files/dot%20one.png\" alt=\"near\">"
                            "<img src=\"page files/dot one.png\" alt=\"again\">"
                            "<img src=\"https://example.com/w.png\" alt=\"web\">"
                            "<img src=\"/etc/hostname\" alt=\"absolute\">"
                            "<img src=\"../outside/secret.png\" alt=\"climbing\">"
                            "<img src=\"file:///etc/hostname\" alt=\"file\">"
                            "<img src=\"link.png\" alt=\"linked out\">"
                            "<img src=\"words.png\" alt=\"words\">"
                            "<img src=\"" + inline_png + "\" alt=\"inline\">"
                            "<img src=\"" + inline_text + "\" alt=\"inline words\"></p>");
    std::string id;
    auto state = import_file(files / "page.html", &id);
    ASSERT_EQ(state["state"], "done") << state;
    std::string markdown = state["markdown"];
    std::vector<std::string> placeholders;
    // Collects the placeholders in document order and keeps repeats, so the count and the set
    // below check separate things: that there are three, and that no two are equal.
    for (std::sregex_iterator it(markdown.begin(), markdown.end(), Placeholder), end; it != end; ++it)
        placeholders.push_back(it->str());
    // One each for the two readings of the same file and the inline picture.
    ASSERT_EQ(placeholders.size(), 3u) << markdown;
    EXPECT_EQ(std::set<std::string>(placeholders.begin(), placeholders.end()).size(), 3u);
    // A picture that is not taken in keeps its address in the Markdown, so the writer can still
    // see what the page pointed at.
    for (const char* kept : { "https://example.com/w.png", "/etc/hostname", "../outside/secret.png", "file:///etc/hostname", "link.png",
                              "words.png" })
        EXPECT_NE(markdown.find(kept), std::string::npos) << kept << "\n" << markdown;
    std::set<std::string> alts;
    // Each refused picture is found by its alt text, which is why every image on the page has a
    // different one. The web picture is reported under a key of its own, so it must not turn up
    // among the `backend.importImage` warnings.
    for (const auto& warning : state["warnings"]) {
        if (warning["key"] == "backend.importImage")
            alts.insert(warning["values"]["alt"].get<std::string>());
        else
            EXPECT_TRUE(warning["key"] == "backend.htmlNotice" || (warning["key"] == "backend.remoteImage" && warning["values"]["alt"] == "web"))
                << warning;
    }
    EXPECT_EQ(alts, (std::set<std::string> { "absolute", "climbing", "file", "linked out", "words", "inline words" }));
    EXPECT_EQ(ask({ { "type", "releaseConversion" }, { "id", id } }), json(nullptr));
}

TEST_F(Imports, AcceptingMakesANewDocumentWhosePicturesAreItsAssets)
{
    std::string jpeg = jpeg_picture(8, 8);
    write_file("a.png", png_picture(3, 3));
    write_file("b.jpg", jpeg);
    write_file("c.gif", gif_picture());
    write_file("d.webp", webp_picture(2, 2));
    write_file("page.html", "<p><img src=\"a.png\" alt=\"a\"> <img src=\"b.jpg\" alt=\"b\"> <img src=\"c.gif\" alt=\"c\"> "
                            "<img src=\"d.webp\" alt=\"d\"></p>");
    std::string id;
    auto state = import_file(files / "page.html", &id);
    ASSERT_EQ(state["state"], "done") << state;
    std::string markdown = state["markdown"];
    std::vector<std::string> placeholders;
    for (std::sregex_iterator it(markdown.begin(), markdown.end(), Placeholder), end; it != end; ++it)
        placeholders.push_back(it->str());
    // The placeholders follow the order of the page: 0 is the PNG, 1 the JPEG, 2 the GIF and 3 the
    // WebP. The text below relies on these positions.
    ASSERT_EQ(placeholders.size(), 4u) << markdown;

    // The writer cites the first picture twice, once through a reference, drops the
    // second and keeps the others; a web link and a hand-written data URL stay.
    std::string reviewed = "# Taken in\n\n![one](" + placeholders[0] + ") and ![again][ref]\n\n![c](" + placeholders[2] + ") ![d]("
        + placeholders[3] + ")\n\n![web](https://example.com/x.png) ![own](data:image/png;base64,AAAA)\n\n[ref]: <" + placeholders[0]
        + "> \"title\"\n";
    auto document = accept(id, reviewed);
    ASSERT_TRUE(document.contains("id")) << document;
    // An accepted import starts as an unsaved document: it is dirty from its first revision and
    // has no path, so it is not tied to the page it came from.
    EXPECT_EQ(document["revision"], 1);
    EXPECT_EQ(document["dirty"], true);
    EXPECT_EQ(document["path"], nullptr);
    auto text = text_of(document["id"]);
    EXPECT_EQ(text.find("kavelu-import-image-"), std::string::npos) << text;
    // The inline targets gain angle brackets, while the reference, which was written with them,
    // must not end up with two pairs. Both citations of the first picture lead to the same
    // `import.png`.
    EXPECT_NE(text.find("![one](<assets/import.png>) and ![again][ref]"), std::string::npos) << text;
    EXPECT_NE(text.find("[ref]: <assets/import.png> \"title\""), std::string::npos) << text;
    EXPECT_NE(text.find("![c](<assets/import.gif>) ![d](<assets/import.webp>)"), std::string::npos) << text;
    EXPECT_NE(text.find("![web](https://example.com/x.png) ![own](data:image/png;base64,AAAA)"), std::string::npos) << text;
    // Three files are expected from four pictures: the PNG is stored once though it is cited
    // twice, and the JPEG is not stored because the accepted text no longer names it.
    std::set<std::string> stored;
    for (const auto& entry : fs::directory_iterator(folder_of_assets(document["id"])))
        stored.insert(entry.path().filename().string());
    EXPECT_EQ(stored, (std::set<std::string> { "import.png", "import.gif", "import.webp" }));

    // The window holds the document; the job is used up.
    EXPECT_EQ(ask({ { "type", "save" }, { "id", document["id"] } }, "other")["error"]["code"], "OtherWindow");
    EXPECT_EQ(accept(id, reviewed), error_json(localized("ui.importMissing")));
    EXPECT_EQ(progress(id), error_json(localized("ui.importMissing")));
}

TEST_F(Imports, AcceptingChecksTheJobAndTheText)
{
    write_file("page.html", "<p>x</p>");
    std::string id;
    ASSERT_EQ(import_file(files / "page.html", &id)["state"], "done");
    // Neither refusal may use up the job: the same id is accepted just below. A job of another
    // window gets the same answer as one that does not exist.
    EXPECT_EQ(accept(id, "x", "other"), error_json(localized("ui.importMissing")));
    EXPECT_EQ(accept(id, std::string(10485761, 'a')), error_json(limit("ui.importNew", "10 MiB")));
    // A text of exactly 10 MiB passes where one byte more was refused. The dump is cut to 200
    // characters to keep a failure message readable.
    auto exact = accept(id, std::string(10485760, 'a'));
    EXPECT_EQ(exact["bytes"], 10485760) << exact.dump().substr(0, 200);

    std::string failed;
    EXPECT_EQ(import_file(files / "absent.html", &failed)["state"], "error");
    EXPECT_EQ(accept(failed, "x"), error_json(localized("backend.taskIncomplete")));
    auto doc = open("doc.md", "# d\n");
    // An export that is done is still nothing to accept, since it has a path and no Markdown; it
    // gets the same answer as a failed import and a running one.
    auto export_job = convert(export_input(doc, (files / "d.html").string()));
    EXPECT_EQ(finished(export_job)["state"], "done");
    EXPECT_EQ(accept(export_job, "x"), error_json(localized("backend.taskIncomplete")));
    // The gate is set before the job starts, so the runner cannot slip past the stage. Waiting for
    // one arrival makes sure that the job is still running when the accept is tried, and the gate
    // must open before `finished` can return.
    StageGate gate("backend.preparingImages");
    auto running = convert({ { "kind", "import" }, { "path", (files / "page.html").string() } });
    ASSERT_TRUE(gate.wait_for(1));
    EXPECT_EQ(accept(running, "x"), error_json(localized("backend.taskIncomplete")));
    gate.open();
    EXPECT_EQ(finished(running)["state"], "done");
}

// Adds nothing to `Imports`; it only gives these tests a suite name of their own, so they can be
// picked out by a test filter.
class HostileArchives : public Imports {};

TEST_F(HostileArchives, EndWithClearErrors)
{
    // The script takes this sound package and the output folder as its arguments. The packages
    // that stay within the limits must still read as "fine", so a refusal of the others cannot be
    // blamed on the document they started from.
    auto sound = files / "sound.docx";
    write_file("sound.docx", make_docx({ .body = docx_paragraph("fine") }));
    auto out = root / "hostile";
    fs::create_directories(out);
    auto made = run_command(std::string(ImportPython) + " '" KAVELU_SOURCE_DIR "/tests/exports/peers/hostile_docx.py' '" + sound.string()
                            + "' '" + out.string() + "' 2>&1");
    // The script's error stream is joined to its output, so an empty answer means that it neither
    // printed anything nor failed with a traceback.
    ASSERT_EQ(made, "");
    auto failed = [](const json& state) { return state["error"]["message"]["values"]["detail"].is_string(); };
    EXPECT_EQ(import_file(out / "items-2048.docx")["markdown"], "fine\n");
    // The pairs sit on either side of each limit: 2048 items pass and 2049 do not, and the same
    // goes for the unpacked size around 100 MiB.
    EXPECT_EQ(import_file(out / "items-2049.docx")["error"], limit("backend.archiveItems", "2048"));
    EXPECT_EQ(import_file(out / "size-exact.docx")["markdown"], "fine\n");
    EXPECT_EQ(import_file(out / "size-over.docx")["error"], limit("backend.archiveSize", "100 MiB"));
    auto lying = import_file(out / "lying.docx");
    EXPECT_EQ(lying["error"], limit("backend.archiveSize", "100 MiB")) << lying;
    auto encrypted = import_file(out / "encrypted.docx");
    EXPECT_EQ(encrypted["error"]["message"]["key"], "backend.failed") << encrypted;
    EXPECT_TRUE(failed(encrypted)) << encrypted;
    auto laughs = import_file(out / "laughs.docx");
    EXPECT_EQ(laughs["error"]["message"]["key"], "backend.failed") << laughs;
    // The detail must name the document type declaration, which shows that the file is turned away
    // for having one and not for some later failure.
    EXPECT_NE(laughs["error"]["message"]["values"]["detail"].get<std::string>().find("document type declaration"), std::string::npos);
}

// The structure of a model, as the round trip keeps it: headings with their level
// and text, lists with their kind and first number, items with their text,
// quotes, code, rules, table cells and links; a tight item's paragraph and its text
// read alike, and a column without alignment reads as left-aligned.
void structure(const std::vector<conversion::ModelNode>& nodes, std::string& out)
{
    using conversion::TagKind;
    for (const auto& node : nodes) {
        // Nodes without an element are single events. Text is put in quotes, so that its own
        // spaces survive the trimming further down; events not listed here, such as hard breaks,
        // leave no trace in the result.
        if (!node.element) {
            if (node.kind == markdown::EventKind::Text || node.kind == markdown::EventKind::Code)
                out += "'" + node.text + "'";
            else if (node.kind == markdown::EventKind::SoftBreak)
                out += "' '";
            else if (node.kind == markdown::EventKind::Rule)
                out += "hr ";
            continue;
        }
        const auto& tag = *node.tag;
        switch (tag.kind) {
        // A paragraph adds only a trailing space and no brackets. A loose item thus gives `'a' `
        // inside and a tight one `'a'`, and after trimming both read `li['a']`.
        case TagKind::Paragraph: structure(node.children, out); out += " "; continue;
        case TagKind::Heading: out += "h" + std::to_string(tag.level) + "["; break;
        case TagKind::List: out += tag.start ? "ol" + std::to_string(*tag.start) + "[" : "ul["; break;
        case TagKind::Item: out += "li["; break;
        case TagKind::BlockQuote: out += "quote["; break;
        case TagKind::CodeBlock: out += "code:" + tag.info + "["; break;
        case TagKind::Table: {
            out += "table";
            // No alignment is written as `l`. The index relies on the values 1, 2 and 3 standing
            // for left, centre and right, so `|---|:-:|--:|` comes out as `tablelcr[`; a change in
            // the order of that enum would break the letters.
            for (auto a : tag.alignments)
                out += a == markdown::Alignment::None ? 'l' : "lcr"[int(a) - 1];
            out += "[";
            break;
        }
        case TagKind::TableHead:
        case TagKind::TableRow: out += "row["; break;
        case TagKind::TableCell: out += "cell["; break;
        case TagKind::Link: out += "a(" + tag.dest_url + ")["; break;
        // Strong, emphasis, strikethrough and the other tags share a bare bracket, so `**strong**`
        // and `~~strong~~` both read `['strong']`. The comparison notices that markup was lost,
        // but not that one kind turned into another.
        default: out += "["; break;
        }
        // The children go into a string of their own, so that trimming removes only spaces they
        // added at the end and never reaches into what was written before this node.
        std::string inner;
        structure(node.children, inner);
        while (inner.ends_with(' '))
            inner.pop_back();
        out += inner + "] ";
    }
}

// The text a model shows, without link targets, markup or pictures.
void shown_text(const std::vector<conversion::ModelNode>& nodes, std::string& out)
{
    // Text of neighbouring blocks is joined without a gap, so "one" and "two" in two paragraphs
    // read "onetwo". That suits the callers, which drop spaces before they compare.
    for (const auto& node : nodes) {
        if (node.is(conversion::TagKind::Image))
            continue;
        if (node.element)
            shown_text(node.children, out);
        else if (node.kind == markdown::EventKind::Text || node.kind == markdown::EventKind::Code)
            out += node.text;
        else
            out += ' ';
    }
}

// A model's outline: its headings with their level and letters, and a mark for
// each list and table, in document order.
void outline(const std::vector<conversion::ModelNode>& nodes, std::string& out)
{
    for (const auto& node : nodes) {
        if (!node.element || node.is(conversion::TagKind::Image))
            continue;
        if (node.is(conversion::TagKind::Heading)) {
            std::string text;
            shown_text(node.children, text);
            // Keeps ASCII letters and digits and each byte from 0x80 up, so "Café au lait" becomes
            // "Caféaulait" with its UTF-8 intact. The parameter is unsigned because `std::isalnum`
            // is undefined for negative values.
            std::erase_if(text, [](unsigned char c) { return !std::isalnum(c) && c < 0x80; });
            out += "h" + std::to_string(node.tag->level) + " " + text + "\n";
            continue;
        }
        // A list's first number is not recorded, only whether it has one. The walk then goes on
        // into the children, so a list inside an item or a quote adds its own line after that of
        // its parent.
        if (node.is(conversion::TagKind::List))
            out += node.tag->start ? "ol\n" : "ul\n";
        else if (node.is(conversion::TagKind::Table))
            out += "table\n";
        outline(node.children, out);
    }
}

std::string outline_of(const std::vector<conversion::ModelNode>& nodes)
{
    std::string out;
    outline(nodes, out);
    return out;
}

std::string structure_of(const std::vector<conversion::ModelNode>& nodes)
{
    std::string out;
    structure(nodes, out);
    return out;
}

TEST_F(Imports, OurOwnWordExportComesBackWithItsStructure)
{
    // Picks cases that a Word file has to carry in its own way: a list starting at 3, lists of
    // both kinds inside it, an `&` in a link target, a link to a heading of the same document,
    // indented code and three column alignments.
    const std::string source = "# Round trip\n\nIntro with a [link](https://example.com/x?a=1&b=2) and [a way back](#round-trip).\n\n"
                               "## Lists\n\n3. three\n4. four\n   - inner a\n   - inner b\n     1. deep\n5. five\n\n"
                               "Between.\n\n- bullet\n- another\n\n> Quoted text\n>\n> second paragraph\n\n"
                               "```\ncode line 1\n  code line 2\n```\n\n---\n\n| A | B | C |\n|---|:-:|--:|\n| 1 | `two` | 3 |\n| *x* | y | z |\n\n"
                               "### End\n\nLast **strong** and ~~struck~~ words.\n";
    auto doc = open("round.md", source);
    auto job = convert(export_input(doc, (files / "round.docx").string(), "docx"));
    ASSERT_EQ(finished(job)["state"], "done");
    auto state = import_file(files / "round.docx");
    ASSERT_EQ(state["state"], "done") << state;
    std::vector<LocalizedMessage> warnings;
    // The two models are compared and not the two texts, because the same structure can be written
    // in more than one way, such as `-` or `*` for a bullet. The list of warnings only serves the
    // parser here.
    auto expected = conversion::parse_conversion_model(source, warnings);
    auto imported = conversion::parse_conversion_model(state["markdown"].get<std::string>(), warnings);
    ASSERT_TRUE(expected && imported);
    EXPECT_EQ(structure_of(*imported), structure_of(*expected)) << state["markdown"].get<std::string>();
    EXPECT_EQ(keys(state), std::vector<std::string>()) << state;
}

// A document python-docx writes from its own template, whose list styles carry
// their numbering and whose heading styles are known by name.
TEST_F(Imports, PythonDocxDocumentsComeInByTheirStyles)
{
    auto docx = files / "made.docx";
    // The whole script stands between single quotes for the shell, so it may contain only double
    // quotes itself. The path of the output arrives as `sys.argv[1]`.
    auto made = run_command(std::string(ImportPython) + " -c '"
                            "import docx, sys\n"
                            "d = docx.Document()\n"
                            "d.add_heading(\"Made\", 0)\n"
                            "d.add_heading(\"Part\", 2)\n"
                            "d.add_paragraph(\"Plain with \").add_run(\"bold\").bold = True\n"
                            "d.add_paragraph(\"first\", style=\"List Bullet\")\n"
                            "d.add_paragraph(\"inner\", style=\"List Bullet 2\")\n"
                            "d.add_paragraph(\"one\", style=\"List Number\")\n"
                            "d.add_paragraph(\"said\", style=\"Quote\")\n"
                            "t = d.add_table(rows=2, cols=2)\n"
                            "t.cell(0, 0).text = \"a\"\n"
                            "t.cell(1, 1).text = \"d\"\n"
                            "d.save(sys.argv[1])\n' '" + docx.string() + "' 2>&1");
    ASSERT_EQ(made, "");
    auto state = import_file(docx);
    ASSERT_EQ(state["state"], "done") << state;
    // The level 0 heading comes in as a first-level one and level 2 keeps its number. "inner" is a
    // sibling of "first" although its style is `List Bullet 2`, and the first table row becomes
    // the head, with the two unset cells left empty.
    EXPECT_EQ(state["markdown"], "# Made\n\n## Part\n\nPlain with **bold**\n\n* first\n* inner\n\n1. one\n\n > said\n\n"
                                 "| a |  |\n| --- | --- |\n|  | d |\n");
    EXPECT_EQ(keys(state), std::vector<std::string>()) << state;
}

// What a Word file holds that the Markdown leaves out is named in the job's warnings:
// the footnotes and equations of files pandoc wrote, each beside a plain paragraph.
TEST_F(Imports, FootnotesAndEquationsLeftOutAreNamed)
{
    // The plain case is the control: it must give no warning at all, so the single warning in the
    // others has to come from the footnote or the equation.
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> warnings;
    } cases[] = {
        { "plain", "Just a paragraph.\n", {} },
        { "footnote", "Just a paragraph.[^1]\n\n[^1]: The note.\n", { "backend.wordUnsupported" } },
        { "inline", "Just a paragraph with $E=mc^2$ in it.\n", { "backend.wordUnsupported" } },
        { "display", "Just a paragraph.\n\n$$\\sum_i x_i$$\n", { "backend.wordUnsupported" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = write_file(std::string(c.name) + ".md", c.source);
        auto docx = files / (std::string(c.name) + ".docx");
        // Pandoc's own `markdown` format is needed here, as it reads `[^1]` as a footnote and
        // `$...$` as an equation.
        ASSERT_EQ(run_command("pandoc -f markdown -t docx '" + source + "' -o '" + docx.string() + "' 2>&1"), "");
        auto state = import_file(docx);
        ASSERT_EQ(state["state"], "done") << state;
        EXPECT_NE(state["markdown"].get<std::string>().find("Just a paragraph"), std::string::npos) << state;
        EXPECT_EQ(keys(state), c.warnings) << state;
    }
}

// Word files that LibreOffice wrote: every heading and paragraph pandoc reads in them
// is in the Markdown we make, and what a tracked insertion added is kept.
TEST_F(Imports, LibreOfficeDocumentsHoldWhatPandocReadsInThem)
{
    // A profile of its own keeps the run apart from the settings of the user and from a
    // LibreOffice that is already open with the default profile.
    auto profile = root / "profile";
    auto soffice = [&](const std::string& filter, const std::vector<fs::path>& inputs) {
        std::string command = "soffice -env:UserInstallation=file://" + profile.string() + " --headless " + filter
            + " --convert-to docx:\"MS Word 2007 XML\" --outdir '" + files.string() + "'";
        for (const auto& input : inputs)
            command += " '" + input.string() + "'";
        return run_command(command + " 2>&1");
    };
    std::vector<fs::path> pages;
    for (const char* readme : { "micromark/readme.md", "vite/README.md", "i18next/README.md" }) {
        auto path = fs::path(KAVELU_SOURCE_DIR "/ui/node_modules") / readme;
        if (!fs::exists(path))
            continue;
        // The files are all called readme, so the package folder gives the name: `vite/README.md`
        // becomes `vite.html`. Otherwise they would overwrite each other.
        auto name = fs::path(readme).parent_path().string() + ".html";
        run_command("pandoc -f gfm -t html -s --metadata title=readme '" + path.string() + "' -o '" + (files / name).string() + "'");
        pages.push_back(files / name);
    }
    // Packages that are not installed are passed over, but at least one must be there, or the test
    // would judge nothing but the small tracked document.
    ASSERT_FALSE(pages.empty());
    // The import filter opens the pages as Writer documents, which the Word export can save. The
    // output is kept only to explain a missing file later on.
    auto converted = soffice("--infilter=\"HTML (StarWriter)\"", pages);
    // The inserted words stand in the paragraph between the marks of `ct1`, while the deleted ones
    // stand only in the record of `ct2`. "removed words" can therefore reach the Markdown only if
    // the deletion is taken for text.
    write_file("tracked.fodt", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:tracked-changes text:track-changes="true">
<text:changed-region text:id="ct1"><text:insertion><office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
<text:changed-region text:id="ct2"><text:deletion><office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info><text:p>removed words</text:p></text:deletion></text:changed-region>
</text:tracked-changes>
<text:h text:outline-level="1">Tracked heading</text:h>
<text:p>Kept <text:change-start text:change-id="ct1"/>inserted words<text:change-end text:change-id="ct1"/> and <text:change text:change-id="ct2"/>more.</text:p>
</office:text></office:body></office:document>
)");
    converted += soffice("", { files / "tracked.fodt" });

    auto letters = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text)
            if (std::isalnum(c) || c >= 0x80)
                out += char(c);
        return out;
    };
    // No such page exists and none is needed: the loop uses just the name and changes its
    // extension to `.docx`, which gives the file converted from `tracked.fodt`.
    pages.push_back(files / "tracked.html");
    // Takes a copy, because `replace_extension` changes the path it is called on.
    for (auto page : pages) {
        auto docx = page.replace_extension(".docx");
        ASSERT_TRUE(fs::exists(docx)) << docx << ": " << converted;
        auto state = import_file(docx);
        ASSERT_EQ(state["state"], "done") << docx << ": " << state;
        std::vector<LocalizedMessage> warnings;
        auto model = conversion::parse_conversion_model(state["markdown"].get<std::string>(), warnings);
        ASSERT_TRUE(model) << docx;
        std::string shown;
        shown_text(*model, shown);
        std::string ours = letters(shown);
        auto plain = run_command("pandoc -f docx -t plain --wrap=none '" + docx.string() + "' 2>/dev/null");
        std::size_t paragraphs = 0;
        // Cuts pandoc's plain text at blank lines; `--wrap=none` keeps each paragraph on one line.
        // After the last piece, where no blank line is found, `at` moves to the end and the loop
        // stops.
        for (std::size_t at = 0; at < plain.size();) {
            auto end = plain.find("\n\n", at);
            std::string paragraph = plain.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? plain.size() : end + 2;
            std::string wanted = letters(paragraph);
            // A piece of punctuation alone, such as a rule, has no letters left, and an empty
            // string is found in any text, so it would count as a match without checking anything.
            if (wanted.empty())
                continue;
            ++paragraphs;
            EXPECT_NE(ours.find(wanted), std::string::npos) << docx << ": " << paragraph;
        }
        // Pandoc's errors are discarded, so a failed run shows up as empty text; without this line
        // the loop above would then pass with nothing compared.
        EXPECT_GT(paragraphs, 0u) << docx;
        // The headings, lists and tables pandoc finds are ours too.
        auto theirs = conversion::parse_conversion_model(
            run_command("pandoc -f docx -t commonmark_x-attributes --wrap=none '" + docx.string() + "' 2>/dev/null"), warnings);
        // Pandoc's Markdown goes through the same parser and the same walk as ours. The
        // `attributes` extension is turned off so that pandoc writes no `{#id}` after headings,
        // which would end up in their text.
        ASSERT_TRUE(theirs) << docx;
        EXPECT_EQ(outline_of(*model), outline_of(*theirs)) << docx;
        // Two empty outlines would be equal as well, so pandoc's must at least begin with a
        // heading.
        EXPECT_TRUE(outline_of(*theirs).starts_with("h")) << docx;
        if (docx.filename() == "tracked.docx") {
            std::string markdown = state["markdown"];
            EXPECT_NE(markdown.find("# Tracked heading"), std::string::npos) << markdown;
            EXPECT_NE(markdown.find("Kept inserted words and more."), std::string::npos) << markdown;
            EXPECT_EQ(markdown.find("removed"), std::string::npos) << markdown;
            auto warned = keys(state);
            EXPECT_NE(std::find(warned.begin(), warned.end(), "backend.wordRevisions"), warned.end());
        }
    }
}

}

}
