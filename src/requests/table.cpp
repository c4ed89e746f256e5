/*
 * Holds the routing data for incoming requests: one row per request kind, tying its wire name to
 * its payload check, its handler and two flags. Four small builders make the rows, and two
 * compile-time checks then confirm that a row's position equals its kind's numeric value and that
 * a handler is present. Lookup by kind is therefore a plain array index, while lookup by wire name
 * walks the table from the start. The name, unit flag and row accessors read the same constant
 * table, which nothing modifies after it is initialised, so they need no lock.
 */
#include "requests/table.h"

#include "ai/catalog_refresh.h"
#include "ai/key_test.h"
#include "ai/requests.h"
#include "ai/settings_requests.h"
#include "ai/tasks.h"
#include "assets/requests.h"
#include "conversion/requests.h"
#include "conversion/template_requests.h"
#include "disk/requests.h"
#include "documents/requests.h"
#include "files/recent_requests.h"
#include "files/requests.h"
#include "history/requests.h"
#include "publish/requests.h"
#include "requests/dispatch.h"
#include "screenshots/requests.h"
#include "search/requests.h"
#include "settings/default_app_requests.h"
#include "settings/requests.h"
#include "themes/requests.h"
#include "watches/requests.h"
#include "windows/requests.h"

namespace kavelu::requests {

namespace {

// Builds the row of a kind that carries no payload. The unit flag is set and the check stays null,
// so code that wants to run a check has to look at the flag or the pointer first. For example, the
// "files" row becomes { Files, "files", true, false, nullptr, run_files }, with `run_text` left at
// its null default.
constexpr KindRow unit(RequestKind kind, std::string_view name, HandlerFunction run)
{
    // The values are matched to the fields of KindRow by position. The two flags sit side by side
    // and share a type, so swapping them still compiles and would turn a unit kind into an
    // ownership kind. If the fields are reordered, change all four builders together.
    return { kind, name, true, false, nullptr, run };
}

// Builds the row of a kind that has a payload but no ownership flag. "diskChunk" is built this way
// while "prepareDisk" uses `owned`, so the builder chosen in the table is what decides whether the
// ownership flag is set for a kind.
constexpr KindRow payload(RequestKind kind, std::string_view name, PayloadCheckFunction check, HandlerFunction run)
{
    // Both flags are false here. The check is passed through as given, and neither static_assert
    // looks at it, so a null check would still build.
    return { kind, name, false, false, check, run };
}

// A kind whose payload names a document that only its owning window may touch.
constexpr KindRow owned(RequestKind kind, std::string_view name, PayloadCheckFunction check, HandlerFunction run)
{
    // Differs from `payload` in the second flag alone. Changing a row from one builder to the
    // other alters that flag and leaves the name, check and handler as they were.
    return { kind, name, false, true, check, run };
}

// Same as `owned`, plus a second handler that produces the reply as JSON text. "historyCompare" is
// the one row built with it. Both handlers must describe the same reply, because the row offers
// the value form and the text form side by side; a change to one needs the matching change in the
// other.
constexpr KindRow owned_text(RequestKind kind, std::string_view name, PayloadCheckFunction check, HandlerFunction run, TextHandlerFunction run_text)
{
    // The seventh value fills `run_text`. The other builders stop at six values, so that field
    // keeps its null default, and a null there means the kind has no text form.
    return { kind, name, false, true, check, run, run_text };
}

// Checks that row i holds the kind whose value is i, which is what `kind_row` relies on when it
// indexes without searching. It catches swapped, repeated and forgotten rows alike. If the second
// and third rows changed places, the loop would find value 2 at i = 1 and return false.
constexpr bool in_declared_order(const std::array<KindRow, RequestKindCount>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A table with too few rows is padded with zero-initialised ones, whose kind has value 0.
        // Such a row at any index above 0 fails this comparison, so a forgotten row cannot hide at
        // the end.
        if (static_cast<std::size_t>(rows[i].kind) != i)
            return false;
    }
    return true;
}

// Checks the value handler alone. A null `check` is normal for unit kinds and a null `run_text` is
// normal for nearly all rows, so neither counts as a failure here.
constexpr bool every_kind_handled(const std::array<KindRow, RequestKindCount>& rows)
{
    for (const auto& row : rows) {
        // Rows padded in for missing entries have a null `run` as well, so they are rejected here
        // too.
        if (!row.run)
            return false;
    }
    return true;
}

}

// The order of the rows must follow the declaration order of RequestKind. To add a kind, put its
// row at the same position as its enumerator; appending the row at the end works only if the
// enumerator is last too. The wire names are what `find_request_kind` compares against, so
// renaming one changes which requests are recognised. Each name must stay distinct, since neither
// compile-time check compares names. Being constexpr, the array can be read by the two assertions
// that follow.
constexpr std::array<KindRow, RequestKindCount> Rows {
    unit(RequestKind::AiSettings, "aiSettings", ai::run_ai_settings),
    payload(RequestKind::ConfigureAi, "configureAi", ai::check_configure_ai, ai::run_configure_ai),
    payload(RequestKind::AiProxyPassword, "aiProxyPassword", ai::check_ai_proxy_password, ai::run_ai_proxy_password),
    payload(RequestKind::ConfigureAiActions, "configureAiActions", ai::check_configure_ai_actions, ai::run_configure_ai_actions),
    unit(RequestKind::AiCatalog, "aiCatalog", ai::run_ai_catalog),
    unit(RequestKind::AiCatalogRefresh, "aiCatalogRefresh", ai::run_ai_catalog_refresh),
    unit(RequestKind::AiTestKey, "aiTestKey", ai::run_ai_test_key),
    unit(RequestKind::AiTestProxy, "aiTestProxy", ai::run_ai_test_proxy),
    payload(RequestKind::StartAi, "startAi", ai::check_start_ai, ai::run_start_ai),
    payload(RequestKind::AiUpdate, "aiUpdate", ai::check_ai_update, ai::run_ai_update),
    payload(RequestKind::CancelAi, "cancelAi", ai::check_cancel_ai, ai::run_cancel_ai),
    payload(RequestKind::ReleaseAi, "releaseAi", ai::check_release_ai, ai::run_release_ai),
    payload(RequestKind::Convert, "convert", conversion::check_convert, conversion::run_convert),
    payload(RequestKind::Conversion, "conversion", conversion::check_conversion, conversion::run_conversion),
    payload(RequestKind::CancelConversion, "cancelConversion", conversion::check_cancel_conversion, conversion::run_cancel_conversion),
    payload(RequestKind::ReleaseConversion, "releaseConversion", conversion::check_release_conversion, conversion::run_release_conversion),
    payload(RequestKind::AcceptImport, "acceptImport", conversion::check_accept_import, conversion::run_accept_import),
    payload(RequestKind::Statuses, "statuses", watches::check_statuses, watches::run_statuses),
    payload(RequestKind::ReviewConflict, "reviewConflict", disk::check_review_conflict, disk::run_review_conflict),
    payload(RequestKind::GitReview, "gitReview", disk::check_git_review, disk::run_git_review),
    owned(RequestKind::PrepareDisk, "prepareDisk", disk::check_prepare_disk, disk::run_prepare_disk),
    payload(RequestKind::DiskChunk, "diskChunk", disk::check_disk_chunk, disk::run_disk_chunk),
    owned(RequestKind::AdoptDisk, "adoptDisk", disk::check_adopt_disk, disk::run_adopt_disk),
    owned(RequestKind::KeepMine, "keepMine", disk::check_keep_mine, disk::run_keep_mine),
    payload(RequestKind::Outline, "outline", documents::check_outline, documents::run_outline),
    unit(RequestKind::WindowSession, "windowSession", windows::run_window_session),
    payload(RequestKind::SaveWindow, "saveWindow", windows::check_save_window, windows::run_save_window),
    unit(RequestKind::WindowClosed, "windowClosed", windows::run_window_closed),
    owned(RequestKind::AssetImport, "assetImport", assets::check_asset_import, assets::run_asset_import),
    owned(RequestKind::PrepareAssets, "prepareAssets", assets::check_prepare_assets, assets::run_prepare_assets),
    payload(RequestKind::RevealAsset, "revealAsset", windows::check_reveal_asset, windows::run_reveal_asset),
    unit(RequestKind::OpenedFiles, "openedFiles", run_opened_files),
    payload(RequestKind::TextSearch, "textSearch", search::check_text_search, search::run_text_search),
    payload(RequestKind::FileSearch, "fileSearch", search::check_file_search, search::run_file_search),
    unit(RequestKind::Ready, "ready", run_ready),
    payload(RequestKind::Locate, "locate", windows::check_locate, windows::run_locate),
    payload(RequestKind::Open, "open", documents::check_open, documents::run_open),
    payload(RequestKind::OpenUntitled, "openUntitled", documents::check_open_untitled, documents::run_open_untitled),
    payload(RequestKind::Chunk, "chunk", documents::check_chunk, documents::run_chunk),
    owned(RequestKind::Edit, "edit", documents::check_edit, documents::run_edit),
    owned(RequestKind::Authorship, "authorship", documents::check_authorship, documents::run_authorship),
    owned(RequestKind::Save, "save", documents::check_save, documents::run_save),
    owned(RequestKind::Rename, "rename", documents::check_rename, documents::run_rename),
    payload(RequestKind::RenamePath, "renamePath", files::check_rename_path, files::run_rename_path),
    payload(RequestKind::CreateDirectory, "createDirectory", files::check_create_directory, files::run_create_directory),
    payload(RequestKind::RemoveDirectory, "removeDirectory", files::check_remove_directory, files::run_remove_directory),
    payload(RequestKind::MovePath, "movePath", files::check_move_path, files::run_move_path),
    payload(RequestKind::Trash, "trash", files::check_trash, files::run_trash),
    unit(RequestKind::ClearRecent, "clearRecent", files::run_clear_recent),
    payload(RequestKind::RevealDocument, "revealDocument", windows::check_reveal_document, windows::run_reveal_document),
    payload(RequestKind::RevealPath, "revealPath", windows::check_reveal_path, windows::run_reveal_path),
    payload(RequestKind::OpenExternal, "openExternal", windows::check_open_external, windows::run_open_external),
    payload(RequestKind::ReadText, "readText", files::check_read_text, files::run_read_text),
    payload(RequestKind::LocateDropped, "locateDropped", files::check_locate_dropped, files::run_locate_dropped),
    payload(RequestKind::ForgetRecent, "forgetRecent", files::check_forget_recent, files::run_forget_recent),
    owned(RequestKind::Close, "close", documents::check_close, documents::run_close),
    payload(RequestKind::MarkdownAst, "markdownAst", documents::check_markdown_ast, documents::run_markdown_ast),
    payload(RequestKind::Image, "image", assets::check_image, assets::run_image),
    payload(RequestKind::Workspace, "workspace", files::check_workspace, files::run_workspace),
    payload(RequestKind::Directory, "directory", files::check_directory, files::run_directory),
    unit(RequestKind::Files, "files", files::run_files),
    payload(RequestKind::RankFiles, "rankFiles", files::check_rank_files, files::run_rank_files),
    unit(RequestKind::Themes, "themes", themes::run_themes),
    unit(RequestKind::DefaultApp, "defaultApp", settings::run_default_app),
    unit(RequestKind::SetDefaultApp, "setDefaultApp", settings::run_set_default_app),
    unit(RequestKind::SetTextDefaultApp, "setTextDefaultApp", settings::run_set_text_default_app),
    payload(RequestKind::DuplicateTheme, "duplicateTheme", themes::check_duplicate_theme, themes::run_duplicate_theme),
    unit(RequestKind::RevealThemes, "revealThemes", themes::run_reveal_themes),
    unit(RequestKind::Recent, "recent", files::run_recent),
    unit(RequestKind::Settings, "settings", settings::run_settings),
    unit(RequestKind::FirstRun, "firstRun", run_first_run),
    payload(RequestKind::Configure, "configure", settings::check_configure, settings::run_configure),
    unit(RequestKind::Recoveries, "recoveries", documents::run_recoveries),
    payload(RequestKind::Recover, "recover", documents::check_recover, documents::run_recover),
    payload(RequestKind::Events, "events", watches::check_events, watches::run_events),
    payload(RequestKind::Status, "status", watches::check_status, watches::run_status),
    payload(RequestKind::CancelSearch, "cancelSearch", search::check_cancel_search, search::run_cancel_search),
    unit(RequestKind::ExportTemplates, "exportTemplates", conversion::run_export_templates),
    payload(RequestKind::PublishPresets, "publishPresets", publish::check_publish_presets, publish::run_publish_presets),
    payload(RequestKind::PublishPreview, "publishPreview", publish::check_publish_preview, publish::run_publish_preview),
    payload(RequestKind::PublishCopy, "publishCopy", publish::check_publish_copy, publish::run_publish_copy),
    payload(RequestKind::PublishLongImage, "publishLongImage", publish::check_publish_long_image, publish::run_publish_long_image),
    payload(RequestKind::PublishLongImageSave, "publishLongImageSave", publish::check_publish_long_image_save, publish::run_publish_long_image_save),
    payload(RequestKind::PublishSiteWrite, "publishSiteWrite", publish::check_publish_site_write, publish::run_publish_site_write),
    payload(RequestKind::PublishTestKit, "publishTestKit", publish::check_publish_test_kit, publish::run_publish_test_kit),
    payload(RequestKind::ClipboardImage, "clipboardImage", publish::check_clipboard_image, publish::run_clipboard_image),
    owned(RequestKind::HistoryList, "historyList", history::check_history_list, history::run_history_list),
    payload(RequestKind::HistoryText, "historyText", history::check_history_text, history::run_history_text),
    owned_text(RequestKind::HistoryCompare, "historyCompare", history::check_history_compare, history::run_history_compare, history::run_history_compare_text),
    owned(RequestKind::HistoryRestore, "historyRestore", history::check_history_restore, history::run_history_restore),
    owned(RequestKind::HistoryRestoreBlock, "historyRestoreBlock", history::check_history_restore_block, history::run_history_restore_block),
    payload(RequestKind::HistoryName, "historyName", history::check_history_name, history::run_history_name),
    owned(RequestKind::HistoryForget, "historyForget", history::check_history_forget, history::run_history_forget),
    unit(RequestKind::HistoryClear, "historyClear", history::run_history_clear),
    unit(RequestKind::HistoryStats, "historyStats", history::run_history_stats),
    owned(RequestKind::HistorySeal, "historySeal", history::check_history_seal, history::run_history_seal),
    unit(RequestKind::ScreenshotStart, "screenshotStart", screenshots::run_screenshot_start),
    payload(RequestKind::ScreenshotFrame, "screenshotFrame", screenshots::check_screenshot_frame, screenshots::run_screenshot_frame),
    payload(RequestKind::ScreenshotShown, "screenshotShown", screenshots::check_screenshot_shown, screenshots::run_screenshot_shown),
    payload(RequestKind::ScreenshotFinish, "screenshotFinish", screenshots::check_screenshot_finish, screenshots::run_screenshot_finish),
    unit(RequestKind::ScreenshotCancel, "screenshotCancel", screenshots::run_screenshot_cancel),
    unit(RequestKind::ScreenshotTake, "screenshotTake", screenshots::run_screenshot_take),
    payload(RequestKind::ScreenshotShortcut, "screenshotShortcut", screenshots::check_screenshot_shortcut, screenshots::run_screenshot_shortcut),
    unit(RequestKind::ScreenshotShortcutHold, "screenshotShortcutHold", screenshots::run_screenshot_shortcut_hold),
    unit(RequestKind::ScreenshotSettings, "screenshotSettings", screenshots::run_screenshot_settings),
    payload(RequestKind::ScreenshotLog, "screenshotLog", screenshots::check_screenshot_log, screenshots::run_screenshot_log),
};
// Stops the build when a row is out of place, before an index could return another kind's check
// and handler.
static_assert(in_declared_order(Rows));
// Stops the build when a row has no value handler, so code that takes a row from this table can
// call `run` without testing it for null.
static_assert(every_kind_handled(Rows));

// Copies the checked rows into the object that the header declares. That extern declaration gives
// this const array external linkage; without it, a const at namespace scope would be private to
// this source file. The copy is a constant expression, so the table is filled before any dynamic
// initialiser runs and can be read from start-up code elsewhere.
const std::array<KindRow, RequestKindCount> KindTable = Rows;

// Takes constant time because row order equals enumerator order. The kind must be a declared
// enumerator: operator[] does no range check, so a number cast to RequestKind has to be validated
// beforehand. The returned reference stays valid for the whole run of the program.
const KindRow& kind_row(RequestKind kind)
{
    return KindTable[static_cast<std::size_t>(kind)];
}

// The view points at a string literal from the table, so callers may keep it without copying the
// characters.
std::string_view request_kind_name(RequestKind kind)
{
    return kind_row(kind).name;
}

// Turns a wire name into its kind by comparing it with each row in turn. The match is exact and
// case-sensitive: "files" finds a kind, "Files" does not.
std::optional<RequestKind> find_request_kind(std::string_view name)
{
    for (const auto& row : KindTable) {
        // The first match wins, so a second row with the same name could not be reached from here.
        if (row.name == name)
            return row.kind;
    }
    // An unknown name is an ordinary outcome, reported as an empty optional that the caller has to
    // test before using a kind.
    return std::nullopt;
}

// Reads the flag set by the builder: true for "files", built with `unit`, and false for
// "workspace", built with `payload`.
bool is_unit_kind(RequestKind kind)
{
    return kind_row(kind).unit;
}

}
