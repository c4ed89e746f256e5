// Pictures through the requests, as the page sends them: `assetImport` of each input
// kind, `image` and its reading rules, and `prepareAssets` before a save to another
// folder, checked against cmark-gfm's reading of real README files.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "assets/support/pictures.h"
#include "documents/support/session.h"
#include "support/scratch.h"
#include "text/base64.h"

namespace kavelu::testing {

namespace {

nlohmann::json localized(const std::string& key)
{
    return { { "error", { { "code", "Localized" }, { "message", { { "key", key } } } } } };
}

nlohmann::json localized_subject(const std::string& key, const std::string& subject)
{
    return { { "error", { { "code", "Localized" }, { "message", { { "key", key }, { "labels", { { "subject", subject } } } } } } } };
}

const nlohmann::json TooManyPixels = { { "error", { { "code", "Localized" },
    { "message", { { "key", "backend.limit" }, { "labels", { { "subject", "backend.imagePixels" } } }, { "values", { { "limit", "40,000,000" } } } } } } } };

}

class AssetRequests : public DocumentSession {
protected:
    std::string open(const std::string& path)
    {
        auto opened = ask({ { "type", "open" }, { "path", path } });
        return opened.at("id");
    }
    std::string untitled(const std::string& text)
    {
        auto opened = ask({ { "type", "openUntitled" }, { "text", text } });
        return opened.at("id");
    }
    nlohmann::json import(const std::string& id, nlohmann::json input, const std::string& window = "main")
    {
        return ask({ { "type", "assetImport" }, { "id", id }, { "input", std::move(input) } }, window);
    }
    nlohmann::json image(const std::string& id, const std::string& src)
    {
        return ask({ { "type", "image" }, { "id", id }, { "src", src } });
    }
    nlohmann::json prepare(const std::string& id, std::uint64_t revision, const std::string& path)
    {
        return ask({ { "type", "prepareAssets" }, { "id", id }, { "revision", revision }, { "path", path } });
    }
};

TEST_F(AssetRequests, EachInputKindStoresBesideTheDocument)
{
    std::string id = open(write_file("notes.md", "# notes\n"));
    auto picture = write_file("holiday.jpeg", Png);
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", picture } }),
              (nlohmann::json { { "src", "assets/holiday.png" }, { "name", "holiday.png" } }));
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "drop.png" }, { "base64", text::base64_encode(Png) } })["src"],
              "assets/drop.png");
    EXPECT_EQ(import(id, { { "kind", "numbered" }, { "name", "notes-shot.png" }, { "base64", text::base64_encode(Png) } })["name"],
              "notes-shot-1.png");
    EXPECT_EQ(import(id, { { "kind", "rename" }, { "src", "assets/drop.png" }, { "name", "renamed" } })["name"], "renamed.png");
    for (auto name : { "holiday.png", "drop.png", "notes-shot-1.png", "renamed.png" })
        EXPECT_EQ(read_file((files / "assets" / name).string()), Png) << name;
    EXPECT_EQ(read_file(picture), Png);

    // A window that does not hold the document, a relative path, and broken Base64.
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", "" } }, "other")["error"]["code"], "OtherWindow");
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", "holiday.jpeg" } }), localized_subject("backend.invalid", "backend.path"));
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", "iVBORw0K\nGgo=" } }),
              localized_subject("backend.invalid", "backend.imageData"));
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", "iVBORw0KGgp=" } }),
              localized_subject("backend.invalid", "backend.imageData"));
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", std::string(11184814, 'A') } }),
              localized_subject("backend.invalid", "backend.imageData"));
    EXPECT_EQ(import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", std::string(11184815, 'A') } }), localized("ui.imageLimit"));
    EXPECT_EQ(import(id, { { "kind", "rename" }, { "src", "nowhere.png" }, { "name", "x" } })["error"]["message"]["key"],
              "backend.imageMissing");
    EXPECT_EQ(import("no-such-id", { { "kind", "file" }, { "path", picture } }), localized("backend.closed"));
}

TEST_F(AssetRequests, OnlyRegularPictureFilesUpToTheLimitAreRead)
{
    std::string id = open(write_file("notes.md", "text\n"));
    std::string exact = Png + std::string(8388608 - Png.size(), 'p');
    write_file("exact.png", exact);
    write_file("over.png", exact + "p");
    write_file("notes.txt", "plain text that is long enough");
    write_file("short.jpg", "\xff\xd8\xff" "1234");
    ASSERT_EQ(::mkfifo((files / "pipe.png").c_str(), 0600), 0);

    auto url = image(id, "exact.png");
    ASSERT_TRUE(url.is_string()) << url.dump().substr(0, 200);
    std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.get<std::string>().starts_with(prefix));
    EXPECT_EQ(text::base64_decode(url.get<std::string>().substr(prefix.size())), exact);
    // A JPEG by its first bytes that declares no size is nothing a view can draw.
    EXPECT_EQ(image(id, "short.jpg"), localized_subject("backend.invalid", "backend.imageData"));
    EXPECT_EQ(image(id, "over.png"), localized("ui.imageLimit"));
    EXPECT_EQ(image(id, "notes.txt"), localized("backend.imageFormats"));
    EXPECT_EQ(image(id, "/dev/zero")["error"]["message"]["key"], "backend.notRegularFile");
    EXPECT_EQ(image(id, (files / "pipe.png").string())["error"]["message"]["key"], "backend.notRegularFile");
    EXPECT_EQ(image(id, "missing.png"), (nlohmann::json { { "error", { { "code", "Localized" },
        { "message", { { "key", "backend.imageMissing" }, { "values", { { "path", "missing.png" } } } } } } } }));
    EXPECT_EQ(image(id, "%FF.png"), localized_subject("backend.invalid", "backend.path"));
    // The same checks guard the copies an import makes.
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", (files / "pipe.png").string() } })["error"]["message"]["key"], "backend.notRegularFile");
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", "/dev/zero" } })["error"]["message"]["key"], "backend.notRegularFile");
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", (files / "over.png").string() } }), localized("ui.imageLimit"));
    EXPECT_EQ(import(id, { { "kind", "file" }, { "path", (files / "notes.txt").string() } }), localized("backend.imageFormats"));
    EXPECT_FALSE(std::filesystem::exists(files / "assets" / "over.png"));
}

// A file a document names is not trusted to be a picture: only its first bytes say so,
// whatever its name. Real pictures are written by Python's zlib, not by the engine.
TEST_F(AssetRequests, APictureIsKnownByItsFirstBytesNeverByItsName)
{
    if (run_command("command -v python3").empty())
        GTEST_SKIP() << "python3 is not installed";
    write_file("pictures.py", R"(import os, struct, sys, zlib
def png(name, w, h, level, rows):
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    head = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    data = b"".join(b"\0" + row for row in rows)
    with open(os.path.join(sys.argv[1], name), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(data, level)) + chunk(b"IEND", b""))
png("dot.png", 4, 3, 9, [bytes((x * 40 + y * 7) % 256 for x in range(12)) for y in range(3)])
png("big.png", 1800, 1800, 0, [os.urandom(1800 * 3) for y in range(1800)])
# Pictures of a few hundred bytes or less that declare hundreds of megapixels: a real
# 16000 x 16000 grey PNG, and headers of the other kinds a web view sizes its buffers by.
def write(name, data):
    with open(os.path.join(sys.argv[1], name), "wb") as out:
        out.write(data)
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
squeeze = zlib.compressobj(9)
idat = b"".join(squeeze.compress(b"\0" * 16001) for y in range(16000)) + squeeze.flush()
write("bomb.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16000, 16000, 8, 0, 0, 0, 0)) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
def webp(kind, payload):
    body = b"WEBP" + kind + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body
lossless = lambda w, h: b"\x2f" + struct.pack("<I", (w - 1) | (h - 1) << 14)
write("bomb.webp", webp(b"VP8L", lossless(16384, 16384)))
write("tiny.webp", webp(b"VP8L", lossless(1, 1)))
write("bomb.jpg", b"\xff\xd8\xff\xc0\x00\x11\x08" + struct.pack(">HH", 65500, 65500) + b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9")
write("bomb.gif", b"GIF89a" + struct.pack("<HH", 65535, 65535) + b"\x00\x00\x00\x3b")
write("flat.gif", b"GIF89a" + struct.pack("<HH", 0, 16) + b"\x00\x00\x00\x3b")
)");
    run_command("python3 '" + (files / "pictures.py").string() + "' '" + files.string() + "'");
    auto dot = read_file((files / "dot.png").string());
    ASSERT_TRUE(dot.starts_with("\x89PNG")) << "python3 wrote no picture";
    ASSERT_GT(std::filesystem::file_size(files / "big.png"), 9u << 20);
    std::filesystem::create_directories(files / "home" / ".ssh");
    auto key = write_file("home/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    write_file("key.png", read_file(key));
    write_file("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
    write_file("drawing.png", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write_file("notes.txt", "plain text next to the document");
    const std::string gif("GIF89a\x01\x00\x01\x00", 10);
    write_file("tiny.gif", gif);
    write_file("words.webp", std::string("RIFF\x04\x00\x00\x00WEBPVP8 ", 16));
    ASSERT_LT(std::filesystem::file_size(files / "bomb.png"), 300000u);
    std::string id = open(write_file("notes.md", "![key](home/.ssh/id_rsa)\n"));

    struct Case {
        std::string src;
        nlohmann::json answer;
    };
    const std::vector<Case> cases {
        { "/etc/passwd", localized("backend.imageFormats") },
        { key, localized("backend.imageFormats") },
        { "home/.ssh/id_rsa", localized("backend.imageFormats") },
        { "key.png", localized("backend.imageFormats") },
        { "notes.txt", localized("backend.imageFormats") },
        { "drawing.svg", localized("backend.imageFormats") },
        { "drawing.png", localized("backend.imageFormats") },
        { "big.png", localized("ui.imageLimit") },
        { "dot.png", "data:image/png;base64," + text::base64_encode(dot) },
        { (files / "dot.png").string(), "data:image/png;base64," + text::base64_encode(dot) },
        { "tiny.gif", "data:image/gif;base64," + text::base64_encode(gif) },
        { "tiny.webp", "data:image/webp;base64," + text::base64_encode(read_file((files / "tiny.webp").string())) },
        // Refused by what they declare, before anything decodes them.
        { "bomb.png", TooManyPixels },
        { "bomb.webp", TooManyPixels },
        { "bomb.jpg", TooManyPixels },
        { "bomb.gif", TooManyPixels },
        { "flat.gif", TooManyPixels },
        // A WebP by its first bytes whose header declares no size.
        { "words.webp", localized_subject("backend.invalid", "backend.imageData") },
    };
    for (const auto& c : cases) {
        auto answer = image(id, c.src);
        EXPECT_EQ(answer, c.answer) << c.src << ": " << answer.dump().substr(0, 200);
        if (answer.is_string())
            EXPECT_EQ(answer.get<std::string>().find("PRIVATE KEY"), std::string::npos) << c.src;
    }
}

TEST_F(AssetRequests, ADocumentWithoutAPathKeepsItsPicturesInTheDataFolder)
{
    std::string id = untitled("draft\n");
    auto stored = import(id, { { "kind", "bytes" }, { "name", "x.png" }, { "base64", text::base64_encode(Png) } });
    EXPECT_EQ(stored, (nlohmann::json { { "src", "assets/x.png" }, { "name", "x.png" } }));
    EXPECT_EQ(read_file((root / "data" / "assets" / id / "assets" / "x.png").string()), Png);
    EXPECT_EQ(image(id, "assets/x.png"), "data:image/png;base64," + text::base64_encode(Png));
}

TEST_F(AssetRequests, ARecoveredDocumentFindsItsPicturesThroughItsRecoveryRecord)
{
    std::filesystem::create_directories(files / "pics");
    write_file("pics/cat.png", Png);
    std::string id = open(write_file("story.md", "![cat](pics/cat.png)\n"));
    ASSERT_EQ(edit(id, 0, { change(0, 0, "x") })["revision"], 1);
    start_engine();
    ASSERT_TRUE(ask({ { "type", "recover" }, { "id", id } }).contains("revision"));
    EXPECT_EQ(image(id, "pics/cat.png"), "data:image/png;base64," + text::base64_encode(Png));
    EXPECT_EQ(image(id, "pics/dog.png")["error"]["message"]["key"], "backend.imageMissing");
}

TEST_F(AssetRequests, PreparingASaveToAnotherFolderCopiesEveryLocalPictureOnce)
{
    std::filesystem::create_directories(files / "pics");
    write_file("pics/a b.png", Png);
    write_file("logo.gif", "GIF89a logo");
    write_file("abs.jpg", "\xff\xd8\xff abs");
    std::string text =
        "\xF0\x9F\x98\x80 ![one](pics/a%20b.png \"title\") and ![again](pics/a%20b.png) ![bracketed](<pics/a b.png>)\n"
        "![web](https://example.com/x.png) ![data](data:image/png;base64,AA==) ![caps](HTTP://example.com/y.png)\n"
        "![ref][Logo] ![ref2][logo] ![gone](missing.png) ![gone again](missing.png)\n"
        "![abs](" + (files / "abs.jpg").string() + ")\n"
        "`![code](pics/a b.png)`\n\n"
        "```\n![fenced](logo.gif)\n```\n\n"
        "[logo]: logo.gif 'the logo'\n";
    std::string id = open(write_file("doc.md", text));
    auto target = root / "elsewhere";
    std::filesystem::create_directories(target);
    std::string path = (target / "doc.md").string();

    EXPECT_EQ(prepare(id, 7, path), (nlohmann::json { { "error", { { "code", "Revision" } } } }));
    auto same_folder = prepare(id, 0, (files / "renamed.md").string());
    EXPECT_EQ(same_folder, (nlohmann::json { { "revision", 0 }, { "changes", nlohmann::json::array() }, { "warnings", nlohmann::json::array() } }));
    EXPECT_FALSE(std::filesystem::exists(files / "assets"));

    auto prepared = prepare(id, 0, path);
    ASSERT_TRUE(prepared.contains("changes")) << prepared;
    auto warnings = prepared["warnings"];
    ASSERT_EQ(warnings.size(), 3u) << warnings;
    EXPECT_EQ(warnings[0]["message"]["values"]["path"], "HTTP://example.com/y.png");
    EXPECT_EQ(warnings[1]["message"]["values"]["path"], "missing.png");
    EXPECT_EQ(warnings[2]["message"]["values"]["path"], "missing.png");
    std::vector<std::string> inserts;
    for (const auto& change : prepared["changes"])
        inserts.push_back(change["insert"]);
    ASSERT_EQ(inserts.size(), 5u) << prepared;
    // Another destination for the same file is another copy, under a free name; a
    // target in angle brackets is replaced with its brackets.
    EXPECT_TRUE(inserts[2].starts_with("<assets/a b-") && inserts[2].ends_with(".png>")) << inserts[2];
    EXPECT_EQ(prepared["changes"][2]["to"].get<int>() - prepared["changes"][2]["from"].get<int>(), 14);
    inserts.erase(inserts.begin() + 2);
    EXPECT_EQ(inserts, (std::vector<std::string> { "<assets/a b.png>", "<assets/a b.png>", "<assets/abs.jpg>", "<assets/logo.gif>" }));
    // The emoji counts two UTF-16 units, and the title stays.
    EXPECT_EQ(prepared["changes"][0]["from"], 2 + 1 + 7);
    EXPECT_EQ(prepared["changes"][0]["to"], 2 + 1 + 7 + std::string("pics/a%20b.png").size());
    EXPECT_EQ(read_file((target / "assets" / "a b.png").string()), Png);
    EXPECT_EQ(read_file((target / "assets" / "logo.gif").string()), "GIF89a logo");
    EXPECT_EQ(read_file((root / "data" / "assets" / id / "assets" / "abs.jpg").string()), "\xff\xd8\xff abs");

    auto applied = edit(id, 0, prepared["changes"]);
    ASSERT_EQ(applied["revision"], 1) << applied;
    std::string rewritten = text_of(id);
    EXPECT_NE(rewritten.find("![one](<assets/a b.png> \"title\")"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("[logo]: <assets/logo.gif> 'the logo'"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("`![code](pics/a b.png)`"), std::string::npos);
    EXPECT_NE(rewritten.find("![fenced](logo.gif)"), std::string::npos);
    EXPECT_NE(rewritten.find("![web](https://example.com/x.png)"), std::string::npos);
    // Until the save goes through, the new links resolve through the interim copies.
    EXPECT_EQ(image(id, "assets/a b.png"), "data:image/png;base64," + text::base64_encode(Png));
}

TEST_F(AssetRequests, PreparingRefusesWhatCannotBeDoneAndChangesNothing)
{
    write_file("pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    auto target = root / "elsewhere";
    std::filesystem::create_directories(target);
    struct Case {
        std::string text;
        std::string path;
        nlohmann::json reply;
    };
    const std::vector<Case> cases {
        { "![svg](pic.svg)\n", (target / "d.md").string(), localized("backend.imageFormats") },
        { "![a `]` b](pic.svg)\n", (target / "d.md").string(), localized("backend.updateImagePath") },
        { "![x](pic.svg)\n", "d.md", localized_subject("backend.invalid", "backend.path") },
    };
    int n = 0;
    for (const auto& test : cases) {
        std::string id = open(write_file("case" + std::to_string(++n) + ".md", test.text));
        EXPECT_EQ(prepare(id, 0, test.path), test.reply) << test.text;
        EXPECT_EQ(text_of(id), test.text);
    }
    EXPECT_EQ(prepare(untitled("x"), 0, (root / "no-folder" / "d.md").string())["error"]["code"], "Io");
    EXPECT_FALSE(std::filesystem::exists(target / "assets"));
}

// Real README files with pictures of their own: every local picture cmark-gfm sees
// is copied and its link rewritten; the web pictures stay as they were.
TEST_F(AssetRequests, RealReadmesHaveEveryLocalPictureCarriedAlong)
{
    auto cmark_images = [](const std::string& markdown_path) {
        auto xml = run_command("cmark-gfm -e table -e strikethrough -e tasklist -e autolink -t xml '" + markdown_path + "'");
        std::multiset<std::string> found;
        std::regex image("<image destination=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), image); it != std::sregex_iterator(); ++it)
            found.insert((*it)[1]);
        return found;
    };
    if (run_command("command -v cmark-gfm").empty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    for (std::string readme : { "source-map-js", "react-i18next" }) {
        auto source = std::filesystem::path(KAVELU_SOURCE_DIR) / "ui" / "node_modules" / readme / "README.md";
        ASSERT_TRUE(std::filesystem::exists(source)) << source;
        auto folder = files / readme;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(source, folder / "README.md");
        std::set<std::string> local;
        for (const auto& dest : cmark_images((folder / "README.md").string())) {
            if (dest.starts_with("http:") || dest.starts_with("https:") || dest.starts_with("data:"))
                continue;
            local.insert(dest);
            std::filesystem::create_directories((folder / dest).parent_path());
            std::ofstream(folder / dest, std::ios::binary) << Png << dest;
        }
        ASSERT_FALSE(local.empty()) << readme;
        std::string id = open((folder / "README.md").string());
        auto target = root / ("published-" + readme);
        std::filesystem::create_directories(target);
        auto prepared = prepare(id, 0, (target / "README.md").string());
        ASSERT_TRUE(prepared.contains("changes")) << prepared;
        EXPECT_EQ(prepared["warnings"], nlohmann::json::array()) << readme;
        ASSERT_EQ(edit(id, 0, prepared["changes"])["revision"], 1);
        std::ofstream(target / "README.md", std::ios::binary) << text_of(id);

        auto before = cmark_images((folder / "README.md").string());
        auto after = cmark_images((target / "README.md").string());
        ASSERT_EQ(after.size(), before.size()) << readme;
        std::size_t web = 0;
        for (const auto& dest : after) {
            if (dest.starts_with("https:") || dest.starts_with("http:")) {
                ++web;
                EXPECT_TRUE(before.contains(dest)) << dest;
                continue;
            }
            ASSERT_TRUE(dest.starts_with("assets/")) << readme << ": " << dest;
            EXPECT_TRUE(read_file((target / dest).string()).starts_with(Png)) << dest;
        }
        EXPECT_GT(web, 0u) << readme;
    }
}

}
