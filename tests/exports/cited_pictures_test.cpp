// The pictures an export reads beside a chapter: from the chapter's folder, from the
// workspace that holds it, from the Git repository that holds it, and nothing from
// anywhere else, whatever a reference or a link on its way says.
#include <algorithm>

#include "exports/support/jobs.h"
#include "exports/support/pictures.h"

namespace kavelu::testing {

namespace {

namespace fs = std::filesystem;

class CitedPictures : public ExportSession {
protected:
    // A book: "chapter/doc.md" citing its pictures in "img/" beside the chapter, one
    // picture outside the book, and a link from the book's pictures to it.
    void SetUp() override
    {
        ExportSession::SetUp();
        fs::create_directories(files / "book/chapter");
        fs::create_directories(files / "book/img");
        write_file("book/img/p.png", png_picture(4, 3));
        write_file("outside.png", png_picture(5, 2));
        fs::create_symlink(files / "outside.png", files / "book/img/link.png");
    }

    // The pictures the export of the chapter read, and what its warnings say of the rest
    // ("alt: key path" each).
    std::pair<std::size_t, std::vector<std::string>> exported(const std::string& markdown)
    {
        for (const auto& entry : fs::directory_iterator(files / "book/chapter"))
            if (entry.is_directory())
                fs::remove_all(entry.path());
        auto doc = open("book/chapter/doc.md", markdown);
        auto state = finished(convert(export_input(doc, (files / "book/chapter/doc.html").string())));
        EXPECT_EQ(state["state"], "done") << state;
        std::vector<std::string> refused;
        for (const auto& warning : state["warnings"]) {
            EXPECT_EQ(warning["key"], "backend.exportImage") << warning;
            const auto& why = warning["details"]["message"];
            refused.push_back(warning["values"]["alt"].get<std::string>() + ": " + why["key"].get<std::string>() + " "
                              + why["values"].value("path", ""));
        }
        std::size_t read = 0;
        for (const auto& entry : fs::directory_iterator(files / "book/chapter"))
            if (entry.is_directory())
                read += std::distance(fs::directory_iterator(entry.path()), fs::directory_iterator());
        ask({ { "type", "close" }, { "id", doc.id } });
        std::sort(refused.begin(), refused.end());
        return { read, refused };
    }
};

const std::string Chapter = "# One\n\n![sibling](../img/p.png)\n\n![link](../img/link.png)\n\n![above](../../outside.png)\n";
const std::vector<std::string> OnlySiblingRead = { "above: backend.imageOutside ../../outside.png",
                                                   "link: backend.imageOutside ../img/link.png" };

TEST_F(CitedPictures, APictureBesideTheChapterIsReadOnlyInsideItsBook)
{
    // Alone, the chapter's folder is all its export reads from.
    auto alone = exported(Chapter);
    EXPECT_EQ(alone.first, 0u);
    EXPECT_EQ(alone.second, (std::vector<std::string> { "above: backend.imageOutside ../../outside.png",
                                                        "link: backend.imageOutside ../img/link.png",
                                                        "sibling: backend.imageOutside ../img/p.png" }));

    // In a Git repository the book's pictures are read, and still nothing outside it.
    run_command("git init -q '" + (files / "book").string() + "'");
    auto repository = exported(Chapter);
    EXPECT_EQ(repository.first, 1u);
    EXPECT_EQ(repository.second, OnlySiblingRead);
}

TEST_F(CitedPictures, TheOpenWorkspaceHoldingTheChapterLendsItsPictures)
{
    auto opened = ask({ { "type", "workspace" }, { "path", (files / "book").string() } });
    ASSERT_TRUE(opened.is_string()) << opened;
    auto workspace = exported(Chapter);
    EXPECT_EQ(workspace.first, 1u);
    EXPECT_EQ(workspace.second, OnlySiblingRead);

    // A workspace that does not hold the chapter lends nothing.
    fs::create_directories(files / "elsewhere");
    ask({ { "type", "workspace" }, { "path", (files / "elsewhere").string() } });
    EXPECT_EQ(exported(Chapter).first, 0u);
}

}

}
