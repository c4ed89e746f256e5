/*
 * Readies a document's pictures for a save into another folder. It finds the image targets in the
 * text, reads each picture, stores it beside the new path and records which stretch of text must
 * become which link. The document stays as it is: the caller gets a list of changes tied to the
 * revision they were worked out from, and write_prepared_assets turns that into JSON.
 */
#include "assets/prepare_assets.h"

#include <filesystem>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "assets/asset_store.h"
#include "assets/image_reader.h"
#include "base/error_json.h"
#include "base/utf8.h"
#include "documents/image_path.h"
#include "filesystem/paths.h"
#include "markdown/image_targets.h"

namespace kavelu::assets {

namespace {

Error invalid_path()
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path"));
}

// The angle-bracket form of a link target, which may hold spaces.
std::string bracketed(std::string_view src)
{
    // Angle brackets within the target would break the bracketed form, so they are
    // percent-encoded: `a<b>.png` becomes `<a%3Cb%3E.png>`.
    std::string inner;
    for (char c : src) {
        if (c == '>')
            inner += "%3E";
        else if (c == '<')
            inner += "%3C";
        else
            inner += c;
    }
    return "<" + inner + ">";
}

// While the save is under way the document still lies in its old folder (or none)
// and its links name the new files; this copy is where they are found meanwhile.
Result<void> keep_interim_copy(Engine& engine, const filesystem::Document& document, const ImageAsset& stored,
                               std::string_view bytes)
{
    auto target = assets_folder(engine, document.id) / stored.src;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return fail(Error::io_from_errno(error.value()));
    TRY(write_new_file(target.parent_path(), target, bytes));
    return {};
}

}

nlohmann::json write_prepared_assets(const PreparedAssets& prepared)
{
    auto changes = nlohmann::json::array();
    for (const auto& change : prepared.changes)
        changes.push_back({ { "from", change.from }, { "to", change.to }, { "insert", change.insert } });
    auto warnings = nlohmann::json::array();
    for (const auto& warning : prepared.warnings)
        warnings.push_back(error_to_json(warning));
    return { { "revision", prepared.revision }, { "changes", std::move(changes) }, { "warnings", std::move(warnings) } };
}

Result<PreparedAssets> prepare_assets(Engine& engine, const filesystem::Document& document, const std::string& path)
{
    std::filesystem::path target(path);
    if (!target.is_absolute() || !target.has_parent_path() || !target.has_filename())
        return fail(invalid_path());
    auto folder = TRY(filesystem::resolve_path(target.parent_path().string()));

    PreparedAssets prepared;
    prepared.revision = document.revision;
    // A document with no path yet skips this test, so its pictures are always gathered. In the
    // same folder the result holds only the revision.
    if (document.path) {
        if (auto current = filesystem::parent_of(*document.path); current && filesystem::same_path(*current, folder))
            return prepared;
    }

    std::string text = document.text.to_string();
    auto targets = TRY(markdown::find_image_targets(text));
    // Maps a destination as written to the link of its stored copy, so a picture cited twice is
    // read and stored once, yet both links get a change.
    std::map<std::string, std::string> stored;
    for (const auto& [range, destination] : targets) {
        auto known = stored.find(destination);
        if (known == stored.end()) {
            auto found = resolve_image_path(engine, document, destination);
            // A picture that cannot be found costs a warning and its link stays; a failure to read
            // or store one ends the whole call through TRY.
            if (!found) {
                prepared.warnings.push_back(found.error());
                continue;
            }
            auto bytes = TRY(read_image_file(*found));
            auto name = text::utf8_lossy(std::filesystem::path(*found).filename().native());
            auto asset = TRY(store_image_asset(folder, name, bytes, false));
            TRY(keep_interim_copy(engine, document, asset, bytes));
            known = stored.emplace(destination, asset.src).first;
        }
        auto link = bracketed(known->second);
        if (std::string_view(text).substr(range.first, range.second - range.first) == link)
            continue;
        // Ranges count bytes while changes count UTF-16 units: after `é![a](` the target starts at
        // byte 7 but at unit 6. All positions refer to the text before any change is applied.
        prepared.changes.push_back({ document.text.byte_to_utf16(range.first), document.text.byte_to_utf16(range.second), link });
    }
    return prepared;
}

}
