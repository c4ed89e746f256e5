/*
 * Gathers losses into one entry per kind, in order of first appearance, and turns them into a JSON
 * array. The joined detail text is itself the record of which details were noted, so it is split
 * again on each addition.
 */
#include "publish/losses.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kavelu::publish {

namespace {

constexpr std::size_t DetailLimit = 6;
constexpr std::string_view DetailSeparator = ", ";

// Whether the detail text may take `detail`: fewer than six pieces so far, none of
// them equal to it. A detail holding ", " counts as its pieces.
bool takes_detail(std::string_view text, std::string_view detail)
{
    std::size_t pieces = 0, start = 0;
    while (true) {
        std::size_t cut = text.find(DetailSeparator, start);
        std::string_view piece = text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        ++pieces;
        if (piece == detail)
            return false;
        if (cut == std::string_view::npos)
            break;
        start = cut + DetailSeparator.size();
    }
    // Empty text counts as one piece, so five pieces still admit a sixth and six admit no more.
    return pieces < DetailLimit;
}

}

void note_loss(PublishLosses& losses, LossKind kind, std::optional<std::string> detail)
{
    auto entry = std::find_if(losses.begin(), losses.end(), [&](const PublishLoss& loss) { return loss.kind == kind; });
    if (entry == losses.end()) {
        losses.push_back({ kind, 0, std::nullopt });
        // The search left the old end here, so point at the entry just added.
        entry = losses.end() - 1;
    }
    // Counted before the detail is looked at, so repeated or surplus details still raise the
    // count.
    ++entry->count;
    if (!detail)
        return;
    if (!entry->detail)
        entry->detail.emplace();
    if (!takes_detail(*entry->detail, *detail))
        return;
    if (!entry->detail->empty())
        *entry->detail += DetailSeparator;
    *entry->detail += *detail;
}

nlohmann::json write_publish_losses(const PublishLosses& losses)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& loss : losses) {
        out.push_back({
            { "kind", std::string(records::enum_name(loss.kind)) },
            { "count", loss.count },
            { "detail", loss.detail ? nlohmann::json(*loss.detail) : nlohmann::json(nullptr) },
        });
    }
    return out;
}

}
