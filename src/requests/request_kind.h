#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kavelu::requests {

/// The 106 request kinds, in their declared order. That order is the order of the
/// list in the refusal of an unknown kind and of the dispatcher's arms.
enum class RequestKind : unsigned char {
    AiSettings, ConfigureAi, AiProxyPassword, ConfigureAiActions, AiCatalog, AiCatalogRefresh,
    AiTestKey, AiTestProxy, StartAi, AiUpdate, CancelAi, ReleaseAi, Convert, Conversion,
    CancelConversion, ReleaseConversion, AcceptImport, Statuses, ReviewConflict, GitReview,
    PrepareDisk, DiskChunk, AdoptDisk, KeepMine, Outline, WindowSession, SaveWindow, WindowClosed,
    AssetImport, PrepareAssets, RevealAsset, OpenedFiles, TextSearch, FileSearch, Ready, Locate,
    Open, OpenUntitled, Chunk, Edit, Authorship, Save, Rename, RenamePath, CreateDirectory,
    RemoveDirectory, MovePath, Trash, ClearRecent, RevealDocument, RevealPath, OpenExternal,
    ReadText, LocateDropped, ForgetRecent, Close, MarkdownAst, Image, Workspace, Directory, Files,
    RankFiles, Themes, DefaultApp, SetDefaultApp, SetTextDefaultApp, DuplicateTheme, RevealThemes,
    Recent, Settings, FirstRun, Configure, Recoveries, Recover, Events, Status, CancelSearch,
    ExportTemplates, PublishPresets, PublishPreview, PublishCopy, PublishLongImage,
    PublishLongImageSave, PublishSiteWrite, PublishTestKit, ClipboardImage, HistoryList,
    HistoryText, HistoryCompare, HistoryRestore, HistoryRestoreBlock, HistoryName, HistoryForget,
    HistoryClear, HistoryStats, HistorySeal, ScreenshotStart, ScreenshotFrame, ScreenshotShown,
    ScreenshotFinish, ScreenshotCancel, ScreenshotTake, ScreenshotShortcut, ScreenshotShortcutHold,
    ScreenshotSettings, ScreenshotLog,
};

inline constexpr std::size_t RequestKindCount = 106;

/// The kind's wire name in lower camel case ("historyCompare").
std::string_view request_kind_name(RequestKind kind);

/// The kind whose wire name equals `name` byte for byte, if any.
std::optional<RequestKind> find_request_kind(std::string_view name);

/// Whether the kind carries no payload (the 28 unit kinds).
bool is_unit_kind(RequestKind kind);

}
