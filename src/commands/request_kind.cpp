/*
 * Maps request kinds to their wire names and back, and tells which kinds carry no payload. The
 * name table is indexed by the enum's value, so both directions rest on table and enum having the
 * same order. The list of unit kinds is searched by value, so its order is free.
 */
#include "commands/request_kind.h"

#include <algorithm>

namespace kavelu::commands {

namespace {

// Entry i names the kind whose value is i: "aiSettings" is 0, "configureAi" is 1. A name inserted
// here but not at the same place in the enum shifts the names after it. One name too many fails to
// compile, while one too few leaves an empty view at the end.
constexpr std::array<std::string_view, RequestKindCount> KindNames {
    "aiSettings", "configureAi", "aiProxyPassword", "configureAiActions", "aiCatalog",
    "aiCatalogRefresh", "aiTestKey", "aiTestProxy", "startAi", "aiUpdate", "cancelAi", "releaseAi",
    "convert", "conversion", "cancelConversion", "releaseConversion", "acceptImport", "statuses",
    "reviewConflict", "gitReview", "prepareDisk", "diskChunk", "adoptDisk", "keepMine", "outline",
    "windowSession", "saveWindow", "windowClosed", "assetImport", "prepareAssets", "revealAsset",
    "openedFiles", "textSearch", "fileSearch", "ready", "locate", "open", "openUntitled", "chunk",
    "edit", "authorship", "save", "rename", "renamePath", "createDirectory", "removeDirectory",
    "movePath", "trash", "clearRecent", "revealDocument", "revealPath", "openExternal", "readText",
    "locateDropped", "forgetRecent", "close", "markdownAst", "image", "workspace", "directory",
    "files", "themes", "defaultApp", "setDefaultApp", "setTextDefaultApp", "duplicateTheme",
    "revealThemes", "recent", "settings", "firstRun", "configure", "recoveries", "recover", "events",
    "status", "cancelSearch", "exportTemplates", "publishPresets", "publishPreview", "publishCopy",
    "publishLongImage", "publishLongImageSave", "publishSiteWrite", "publishTestKit",
    "clipboardImage", "historyList", "historyText", "historyCompare", "historyRestore",
    "historyRestoreBlock", "historyName", "historyForget", "historyClear", "historyStats",
    "historySeal", "screenshotStart", "screenshotFrame", "screenshotShown", "screenshotFinish",
    "screenshotCancel", "screenshotTake", "screenshotShortcut", "screenshotShortcutHold",
    "screenshotSettings", "screenshotLog",
};

constexpr std::array UnitKinds {
    RequestKind::AiSettings, RequestKind::AiCatalog, RequestKind::AiCatalogRefresh,
    RequestKind::AiTestKey, RequestKind::AiTestProxy, RequestKind::WindowSession,
    RequestKind::WindowClosed, RequestKind::OpenedFiles, RequestKind::Ready,
    RequestKind::ClearRecent, RequestKind::Files, RequestKind::Themes, RequestKind::DefaultApp,
    RequestKind::SetDefaultApp, RequestKind::SetTextDefaultApp, RequestKind::RevealThemes,
    RequestKind::Recent, RequestKind::Settings, RequestKind::FirstRun, RequestKind::Recoveries,
    RequestKind::ExportTemplates, RequestKind::HistoryClear, RequestKind::HistoryStats,
    RequestKind::ScreenshotStart, RequestKind::ScreenshotCancel, RequestKind::ScreenshotTake,
    RequestKind::ScreenshotShortcutHold, RequestKind::ScreenshotSettings,
};
// The array's size is deduced from its entries, so adding or dropping a unit kind has to change
// this number too. One kind swapped for another does not show here.
static_assert(UnitKinds.size() == 28);

}

std::string_view request_kind_name(RequestKind kind)
{
    // There is no bounds check: the kind must have a value below RequestKindCount. The view points
    // into a string literal and stays valid for the whole run.
    return KindNames[static_cast<std::size_t>(kind)];
}

std::optional<RequestKind> find_request_kind(std::string_view name)
{
    for (std::size_t i = 0; i < KindNames.size(); ++i) {
        // The match is exact, so "Open" is not found although "open" is.
        if (KindNames[i] == name)
            return static_cast<RequestKind>(i);
    }
    return std::nullopt;
}

bool is_unit_kind(RequestKind kind)
{
    return std::ranges::find(UnitKinds, kind) != UnitKinds.end();
}

}
