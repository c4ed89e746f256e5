// The asset store over real folders: the names pictures are stored under, the kinds
// taken, the limits, and that a store never replaces a file nor leaves a partial one.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "base/error_json.h"
#include "assets/support/pictures.h"
#include "documents/support/session.h"
#include "text/base64.h"

namespace kavelu::testing {

namespace {

const std::string Jpeg = "\xff\xd8\xff\xe0 jpeg";

std::string key_of(const Error& error)
{
    return error_to_json(error).at("message").at("key");
}

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}

class AssetStore : public DocumentSession {
protected:
    std::filesystem::path base() const { return files; }
    std::filesystem::path folder() const { return files / "assets"; }
};

TEST_F(AssetStore, NamesComeFromTheProposedNameAndTheKindFromTheFirstBytes)
{
    struct Case {
        std::string proposed;
        std::string bytes;
        std::string stored;
    };
    const std::vector<Case> cases {
        { "", Png, "image.png" },
        { "..", Png, "image-" },
        { "...", Png, "image-" },
        { "   ", Png, "image-" },
        { "###", Png, "image-" },
        { "C:\\pics\\a/b.png", Png, "b.png" },
        { ".png", Png, "png.png" },
        { "holiday.jpeg", Png, "holiday.png" },
        { "scan.png", Jpeg, "scan.jpg" },
        { "x.png", Jpeg, "x.jpg" },
        { "rep#ort 50%?.png", Png, "report 50.png" },
        { "ta\tb\xC2\x85" "c.png", Png, "tabc.png" },
        { "folder/", Png, "folder.png" },
        { " .dots. .png", Png, "dots.png" },
        { "anim", "GIF89a", "anim.gif" },
        { "pic", std::string("RIFF\0\0\0\0WEBP", 12), "pic.webp" },
        { std::string(100, 'x') + ".png", Png, std::string(80, 'x') + ".png" },
        { std::string(79, 'y') + " z.png", Png, std::string(79, 'y') + ".png" },
    };
    for (const auto& test : cases) {
        auto stored = assets::store_image_asset(base(), test.proposed, test.bytes, false);
        ASSERT_TRUE(stored) << test.proposed << ": " << display_error(stored.error());
        if (test.stored.ends_with("-"))
            EXPECT_TRUE(stored->name.starts_with(test.stored)) << test.proposed << " gave " << stored->name;
        else
            EXPECT_EQ(stored->name, test.stored) << test.proposed;
        EXPECT_EQ(stored->src, "assets/" + stored->name);
        EXPECT_EQ(slurp(folder() / stored->name), test.bytes) << test.proposed;
    }
}

TEST_F(AssetStore, AStemOfWideCharactersKeepsTheNameWithinTheFileNameLimit)
{
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xF0\x9F\x98\x80";
    auto first = assets::store_image_asset(base(), wide + ".webp", std::string("RIFF\0\0\0\0WEBP", 12), true);
    ASSERT_TRUE(first) << display_error(first.error());
    EXPECT_LE(first->name.size(), 255u);
    EXPECT_EQ(first->name, wide.substr(0, 200) + "-1.webp");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder() / first->name));
    auto second = assets::store_image_asset(base(), wide, Png, false);
    ASSERT_TRUE(second) << display_error(second.error());
    EXPECT_EQ(second->name, wide.substr(0, 200) + ".png");
}

TEST_F(AssetStore, ATakenNameIsNeverReplaced)
{
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "logo.png", std::ios::binary) << "theirs";
    auto stored = assets::store_image_asset(base(), "logo.png", Png, false);
    ASSERT_TRUE(stored) << display_error(stored.error());
    EXPECT_EQ(slurp(folder() / "logo.png"), "theirs");
    ASSERT_EQ(stored->name.size(), std::string("logo-12345678.png").size()) << stored->name;
    EXPECT_TRUE(stored->name.starts_with("logo-") && stored->name.ends_with(".png")) << stored->name;
    EXPECT_EQ(stored->name.substr(5, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << stored->name;
    EXPECT_EQ(slurp(folder() / stored->name), Png);
}

TEST_F(AssetStore, NumberedNamesFillTheFirstFreeNumbersInOrder)
{
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "notes-shot-2.png") << "kept";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto stored = assets::store_image_asset(base(), "notes-shot.png", Png, true);
        ASSERT_TRUE(stored) << display_error(stored.error());
        names.push_back(stored->name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "notes-shot-1.png", "notes-shot-3.png", "notes-shot-4.png" }));
    EXPECT_EQ(slurp(folder() / "notes-shot-2.png"), "kept");
}

TEST_F(AssetStore, BytesThatAreNoPictureAreRefusedBeforeAnythingIsCreated)
{
    for (const std::string& bytes : { std::string(), Png.substr(0, 7), std::string("GIF88a"), std::string("RIFF\0\0\0\0WAVE", 12),
                                      std::string("BM\0\0\0\0", 6), std::string("<svg/>") }) {
        auto stored = assets::store_image_asset(base(), "x.png", bytes, false);
        ASSERT_FALSE(stored) << nlohmann::json(bytes);
        EXPECT_EQ(key_of(stored.error()), "backend.imageFormats");
    }
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(AssetStore, AFailureBetweenWriteAndMoveLeavesNoVisibleFile)
{
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "shot.png") << "theirs";
    std::set<std::string> seen_before_move;
    assets::set_store_hook([&](const std::string& temporary, const std::string&) -> Result<void> {
        // What a crash at this moment would leave: the old file and one temporary one.
        seen_before_move = names_in(folder());
        EXPECT_TRUE(std::filesystem::path(temporary).filename().string().starts_with(".tmp"));
        EXPECT_EQ(slurp(temporary), Png);
        return fail(Error::io("disk pulled out"));
    });
    auto stored = assets::store_image_asset(base(), "shot.png", Png, false);
    assets::set_store_hook({});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind(), ErrorKind::Io);
    ASSERT_EQ(seen_before_move.size(), 2u);
    EXPECT_TRUE(seen_before_move.contains("shot.png"));
    EXPECT_TRUE(seen_before_move.begin()->starts_with(".tmp")) << *seen_before_move.begin();
    EXPECT_EQ(names_in(folder()), std::set<std::string> { "shot.png" });
    EXPECT_EQ(slurp(folder() / "shot.png"), "theirs");
}

TEST_F(AssetStore, NamesTakenByOthersJustBeforeTheMoveAreSkippedAndAHundredEndTheStore)
{
    for (bool numbered : { false, true }) {
        int attempts = 0;
        assets::set_store_hook([&](const std::string&, const std::string& target) -> Result<void> {
            // Another import takes each chosen name between the write and the move.
            ++attempts;
            std::ofstream(target) << "other";
            return {};
        });
        auto stored = assets::store_image_asset(base(), "busy", Png, numbered);
        assets::set_store_hook({});
        ASSERT_FALSE(stored);
        EXPECT_EQ(key_of(stored.error()), "backend.uniqueName");
        EXPECT_EQ(attempts, 100);
        auto names = names_in(folder());
        EXPECT_EQ(names.size(), 100u);
        for (const auto& name : names)
            EXPECT_EQ(slurp(folder() / name), "other") << name;
        std::filesystem::remove_all(folder());
    }
}

}
