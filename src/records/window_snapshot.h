#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "records/enumerations.h"

namespace kavelu::records {

/// Where the writer was in a tab; the values belong to the writing surface and are
/// kept and handed back unchanged.
struct EditorLocation {
    std::uint64_t source_anchor = 0;
    std::uint64_t source_head = 0;
    std::uint64_t writing_anchor = 0;
    std::uint64_t writing_head = 0;
    double source_scroll = 0;
    double writing_scroll = 0;
    /// For a document shown in pages: the UTF-16 offset at which the editor's text begins.
    std::uint64_t offset = 0;
    bool operator==(const EditorLocation&) const = default;
};

/// One open tab of a window.
struct TabSnapshot {
    std::string key;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> recovery_id;
    std::string name;
    EditorMode mode = EditorMode::Writing;
    EditorLocation location;
    bool read_only = false;
    bool operator==(const TabSnapshot&) const = default;
};

/// What a window saves of itself to be rebuilt after a restart.
struct WindowSnapshot {
    std::string id = "main";
    std::optional<std::filesystem::path> workspace;
    std::vector<TabSnapshot> tabs;
    std::string active;
    double width = 1320;
    double height = 860;
    std::optional<double> x;
    std::optional<double> y;
    bool operator==(const WindowSnapshot&) const = default;
};

template<> struct RecordTraits<EditorLocation> {
    static constexpr std::string_view name = "EditorLocation";
    static constexpr auto fields = std::make_tuple(
        defaulted<Usize>("sourceAnchor", &EditorLocation::source_anchor),
        defaulted<Usize>("sourceHead", &EditorLocation::source_head),
        defaulted<Usize>("writingAnchor", &EditorLocation::writing_anchor),
        defaulted<Usize>("writingHead", &EditorLocation::writing_head),
        defaulted("sourceScroll", &EditorLocation::source_scroll),
        defaulted("writingScroll", &EditorLocation::writing_scroll),
        defaulted<Usize>("offset", &EditorLocation::offset));
};

template<> struct RecordTraits<TabSnapshot> {
    static constexpr std::string_view name = "TabSnapshot";
    static constexpr auto fields = std::make_tuple(
        required("key", &TabSnapshot::key),
        optional("path", &TabSnapshot::path),
        optional("recoveryId", &TabSnapshot::recovery_id),
        required("name", &TabSnapshot::name),
        required("mode", &TabSnapshot::mode),
        required("location", &TabSnapshot::location),
        // Written only when true.
        defaulted("readOnly", &TabSnapshot::read_only).omitted_when([](const bool& read_only) { return !read_only; }));
};

template<> struct RecordTraits<WindowSnapshot> {
    static constexpr std::string_view name = "WindowSnapshot";
    static constexpr auto fields = std::make_tuple(
        defaulted("id", &WindowSnapshot::id, [] { return std::string("main"); }),
        defaulted("workspace", &WindowSnapshot::workspace),
        defaulted("tabs", &WindowSnapshot::tabs),
        defaulted("active", &WindowSnapshot::active),
        defaulted("width", &WindowSnapshot::width, [] { return 1320.0; }),
        defaulted("height", &WindowSnapshot::height, [] { return 860.0; }),
        defaulted("x", &WindowSnapshot::x),
        defaulted("y", &WindowSnapshot::y));
};

/// Reads the stored JSON text of one window-session row; a failure is `Invalid` with
/// the reader's message and position.
Result<WindowSnapshot> parse_window_snapshot(std::string_view text);
/// Reads the `snapshot` of a saveWindow request (the buffered form).
json::Expected<WindowSnapshot> read_window_snapshot(const nlohmann::json& value);
/// The compact stored text (also the reply's form): every key in declared order,
/// absent values as null, `readOnly` only when true. Fails with `Invalid` when a path
/// is not valid Unicode.
Result<std::string> write_window_snapshot(const WindowSnapshot& snapshot);

/// The checks a snapshot passes before it is stored and before a window is rebuilt
/// from it: the `Localized` "backend.invalid" error with the label `subject`.
Result<void> validate_window_snapshot(const WindowSnapshot& snapshot);

}
