// Where an export's file goes: a temporary file beside the target moved over it at
// the end, the checks before anything is made, and nothing left behind on failure.
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "exports/support/jobs.h"
#include "exports/support/pictures.h"

namespace kavelu::testing {

namespace {

using nlohmann::json;

// The helpers judge an export by what stands in the session's files folder: which names are there,
// and whether a name still refers to the same file.
class OutputFiles : public ExportSession {
protected:
    // Directory iteration has no set order. The sorted set lets whole listings be compared, and
    // lets a name be picked by its place in the order.
    std::set<std::string> names_in(const std::filesystem::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The inode tells a new file moved onto a name from an old one rewritten in place, which
    // reading the content could not.
    static ino_t inode_of(const std::filesystem::path& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    }
};

TEST_F(OutputFiles, AnExistingFileIsReplacedByANewOne)
{
    auto doc = open("doc.md", "# New\n");
    auto target = files / "report.html";
    write_file("report.html", "old page");
    // Taken before the export starts, since afterwards the name may already refer to another file.
    auto before = inode_of(target);
    auto state = finished(convert(export_input(doc, target.string())));
    ASSERT_EQ(state["state"], "done") << state;
    EXPECT_NE(inode_of(target), before);
    EXPECT_EQ(read_file(target.string()).find("old page"), std::string::npos);
    // Without pictures the page stands alone: no resources folder beside it.
    EXPECT_EQ(names_in(files), (std::set<std::string> { "doc.md", "report.html" }));

    // With a picture, one resources folder holds it, and the page links it there.
    write_file("dot.png", png_picture(4, 4));
    auto pictured = open("pictured.md", "# New\n\n![dot](dot.png)\n");
    ASSERT_EQ(finished(convert(export_input(pictured, target.string())))["state"], "done");
    auto names = names_in(files);
    // An assertion rather than an expectation, because the std::next below must not step past the
    // end of the set.
    ASSERT_EQ(names.size(), 5u);
    // In byte order the names are doc.md, dot.png, pictured.md, the resources folder and
    // report.html: '-' sorts before '.', so the folder is at index 3.
    auto folder = *std::next(names.begin(), 3);
    // The prefix has 17 characters and the random part 6, which makes 23.
    EXPECT_TRUE(folder.starts_with("report-resources-") && folder.size() == 23) << folder;
    EXPECT_EQ(names_in(files / folder), std::set<std::string> { "image-1.png" });
    EXPECT_NE(read_file(target.string()).find("src=\"" + folder + "/image-1.png\""), std::string::npos);
    // A second export leaves a second folder and keeps the first.
    ASSERT_EQ(finished(convert(export_input(pictured, target.string())))["state"], "done");
    EXPECT_EQ(names_in(files).size(), 6u);
}

// An export is shared as the writer's other new files are: a page, its pictures folder
// and pictures, a Word file get what the umask leaves of 0666 (0777 for the folder),
// and a file written over keeps the mode it had, private or not.
TEST_F(OutputFiles, ExportsTakeANewFilesModeOrTheModeOfTheFileTheyReplace)
{
    // A local struct with a static function stands in for a nested function. The mask 07777 drops
    // the file type bits that st_mode also carries, so the result compares directly with a mode
    // such as 0644.
    struct ModeOf {
        static mode_t of(const std::filesystem::path& path)
        {
            struct stat st {};
            ::stat(path.c_str(), &st);
            return st.st_mode & 07777;
        }
    };
    write_file("dot.png", png_picture(4, 4));
    auto doc = open("doc.md", "# Modes\n\n![dot](dot.png)\n");
    // An empty existing mode means nothing is at the target. Under umask 027 a new page gets 0666
    // less 027, which is 0640, and its folder 0777 less 027, which is 0750. The last two rows use
    // modes the umask would not give: 0600 under 022 and 0664 under 027.
    struct Case {
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t file;
        mode_t folder;
    } cases[] = {
        { 022, std::nullopt, 0644, 0755 },
        { 027, std::nullopt, 0640, 0750 },
        { 022, 0600, 0600, 0755 },
        { 027, 0664, 0664, 0750 },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The umask belongs to the whole process, so it also governs files made on other threads.
        // It has to be set before the export starts and put back before the next case.
        mode_t before = ::umask(c.umask);
        for (const char* format : { "html", "docx" }) {
            auto target = files / ("out" + std::to_string(n) + "." + format);
            // Creating the file is subject to the umask, but chmod is not, so 0664 is set exactly
            // even under 027.
            if (c.existing) {
                write_file(target.filename().string(), "old");
                ::chmod(target.c_str(), *c.existing);
            }
            auto state = finished(convert(export_input(doc, target.string(), format)));
            ASSERT_EQ(state["state"], "done") << state;
            EXPECT_EQ(ModeOf::of(target), c.file) << format;
        }
        int folders = 0;
        for (const auto& entry : std::filesystem::directory_iterator(files)) {
            // The case number in the prefix keeps folders left by earlier cases out of the count.
            if (!entry.path().filename().string().starts_with("out" + std::to_string(n) + "-resources-"))
                continue;
            ++folders;
            EXPECT_EQ(ModeOf::of(entry.path()), c.folder);
            // Pictures are new files even when the page replaces an old one, so they follow the
            // umask: in the third case the page stays 0600 while its picture gets 0644.
            EXPECT_EQ(ModeOf::of(entry.path() / "image-1.png"), c.umask == 022 ? 0644u : 0640u);
        }
        // Two exports ran but one folder is expected, because the Word export puts none beside its
        // file.
        EXPECT_EQ(folders, 1);
        ::umask(before);
        ++n;
    }
}

TEST_F(OutputFiles, AFileChangedWhileTheJobRanIsLeftAsTheOtherProgramLeftIt)
{
    // The meddle function plays the other program while the job is held. An empty left value means
    // that no file may stand at the target afterwards.
    struct Case {
        const char* name;
        bool existing;
        std::function<void(const std::filesystem::path&)> meddle;
        std::optional<std::string> left;
    } cases[] = {
        { "created", false, [](const auto& p) { std::ofstream(p) << "theirs"; }, "theirs" },
        { "deleted", true, [](const auto& p) { std::filesystem::remove(p); }, std::nullopt },
        { "changed", true, [](const auto& p) { std::ofstream(p) << "changed by another program"; }, "changed by another program" },
    };
    auto doc = open("doc.md", "text\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = files / (std::string(c.name) + ".html");
        if (c.existing)
            write_file(target.filename().string(), "mine");
        // The gate sits in a unique_ptr so that it can be destroyed in the middle of the test. The
        // target is changed between wait_for and reset, when the job has reached the writing stage
        // but has not ended; finished() comes after the reset, as it waits for the job's end.
        auto gate = std::make_unique<StageGate>("backend.writing");
        auto id = convert(export_input(doc, target.string()));
        ASSERT_TRUE(gate->wait_for(1));
        c.meddle(target);
        gate.reset();
        auto state = finished(id);
        EXPECT_EQ(state["state"], "error");
        EXPECT_EQ(state["error"], json({ { "code", "Conflict" } }));
        EXPECT_EQ(std::filesystem::exists(target), c.left.has_value());
        if (c.left)
            EXPECT_EQ(read_file(target.string()), *c.left);
        ask({ { "type", "releaseConversion" }, { "id", id } });
    }
    // deleted.html is not brought back, and no temporary file from the three conflicts remains.
    EXPECT_EQ(names_in(files), (std::set<std::string> { "changed.html", "created.html", "doc.md" }));
}

TEST_F(OutputFiles, ACancelledOrFailedExportLeavesNothingBehind)
{
    auto doc = open("doc.md", "![p](data:image/png;base64,iVBORw0KGgo=)\n\n![q](data:image/png;base64,broken)\n");
    // The broken inline picture ends the export before any file is made.
    auto failed = convert(export_input(doc, (files / "report.html").string()));
    EXPECT_EQ(finished(failed)["error"]["message"]["key"], "backend.invalid");
    ask({ { "type", "releaseConversion" }, { "id", failed } });

    auto plain = open("plain.md", "![p](data:image/png;base64,iVBORw0KGgo=)\n");
    auto gate = std::make_unique<StageGate>("backend.writing");
    auto id = convert(export_input(plain, (files / "report.html").string()));
    ASSERT_TRUE(gate->wait_for(1));
    // The temporary page and the resources folder with its picture stand now.
    EXPECT_EQ(names_in(files).size(), 4u);
    // The cancellation is sent while the gate still holds the job, so it is in place before the
    // job can go on to finish the file.
    ask({ { "type", "cancelConversion" }, { "id", id } });
    gate.reset();
    EXPECT_EQ(finished(id)["state"], "cancelled");
    EXPECT_EQ(names_in(files), (std::set<std::string> { "doc.md", "plain.md" }));
}

TEST_F(OutputFiles, ThePathIsCheckedBeforeAnyFileIsMade)
{
    // The document itself has the html extension, so exporting onto it passes the extension rule
    // and reaches the overwrite refusal.
    auto doc = open("notes.html", "text\n");
    auto refusal = [](const std::string& key, json values) {
        json message = { { "key", key } };
        // The values member is left out when empty, because JSON comparison is exact and an empty
        // object would not equal an absent member.
        if (!values.empty())
            message["values"] = values;
        return json({ { "code", "Localized" }, { "message", message } });
    };
    // The name .html is refused like page, since a leading dot starts a hidden file's name and not
    // an extension.
    struct Case {
        std::string name;
        json error;
    } cases[] = {
        { "notes.html", refusal("backend.exportOverwrite", json::object()) },
        { "page.htm", refusal("backend.exportExtension", { { "extension", "html" } }) },
        { "page", refusal("backend.exportExtension", { { "extension", "html" } }) },
        { ".html", refusal("backend.exportExtension", { { "extension", "html" } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = finished(convert(export_input(doc, (files / c.name).string())));
        EXPECT_EQ(state["error"], c.error);
    }
    // The extension is right here but the parent folder does not exist. The export reports an Io
    // error, and the listing below shows that it does not create the folder.
    auto missing = finished(convert(export_input(doc, (files / "nowhere" / "page.html").string())));
    EXPECT_EQ(missing["state"], "error");
    EXPECT_EQ(missing["error"]["code"], "Io") << missing;
    EXPECT_EQ(names_in(files), std::set<std::string> { "notes.html" });
    // Any letter case of the extension will do.
    EXPECT_EQ(finished(convert(export_input(doc, (files / "PAGE.HTML").string())))["state"], "done");
}

}

}
