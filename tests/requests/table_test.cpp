// The kind table that decoding and dispatching both read: one row per kind, in the
// declared order, with the flags and the ownership check before a handler.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/support/session.h"
#include "requests/dispatch.h"
#include "requests/request.h"
#include "requests/table.h"

namespace kavelu::testing {

namespace {

using requests::KindTable;
using requests::RequestKind;

TEST(KindTable, HoldsEveryKindInDeclaredOrderUnderItsWireName)
{
    ASSERT_EQ(KindTable.size(), 106u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < KindTable.size(); ++i) {
        const auto& row = KindTable[i];
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
        EXPECT_EQ(row.name, requests::request_kind_name(row.kind));
        EXPECT_EQ(requests::find_request_kind(row.name), row.kind);
        EXPECT_TRUE(names.insert(row.name).second);
        // A unit kind has nothing to check; every other kind has its reader.
        EXPECT_EQ(row.check == nullptr, row.unit);
    }
    EXPECT_EQ(KindTable.front().name, "aiSettings");
    EXPECT_EQ(KindTable.back().name, "screenshotLog");
    EXPECT_FALSE(requests::find_request_kind("HistoryList"));
}

TEST(KindTable, CountsItsUnitAndOwnershipKinds)
{
    std::set<std::string> unit, owned;
    for (const auto& row : KindTable) {
        if (row.unit)
            unit.insert(std::string(row.name));
        if (row.ownership)
            owned.insert(std::string(row.name));
    }
    EXPECT_EQ(unit.size(), 28u);
    EXPECT_EQ(owned, (std::set<std::string> { "adoptDisk", "assetImport", "authorship", "close", "edit",
                                               "historyCompare", "historyForget", "historyList", "historyRestore",
                                               "historyRestoreBlock", "historySeal", "keepMine", "prepareAssets",
                                               "prepareDisk", "rename", "save" }));
    for (auto name : { "ready", "recent", "files", "windowClosed", "screenshotLog" })
        EXPECT_EQ(unit.contains(name), std::string(name) != "screenshotLog") << name;
}

class KindTableRuns : public DocumentSession { };

TEST_F(KindTableRuns, AnOwnershipRowRefusesAnotherWindowsDocumentBeforeItsHandler)
{
    auto opened = ask({ { "type", "openUntitled" }, { "text", "draft" } });
    ASSERT_TRUE(opened.contains("id")) << opened;
    auto id = opened["id"].get<std::string>();
    // `save` and `prepareDisk` are owned: both stop at the owner.
    for (auto request : { nlohmann::json { { "type", "save" }, { "id", id } },
                          nlohmann::json { { "type", "prepareDisk" }, { "id", id }, { "revision", 0 } } }) {
        auto reply = ask(request, "window-other");
        EXPECT_EQ(reply["error"]["code"], "OtherWindow") << request << " " << reply;
    }
    // `chunk` is not an ownership kind: another window may read.
    auto chunk = ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 5 } }, "window-other");
    EXPECT_FALSE(chunk.contains("error")) << chunk;
}

}

}
