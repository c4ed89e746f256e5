#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/ai_records.h"

namespace kavelu::ai {

/// The assistant's settings as stored in the one `ai_settings` row. No secret: the
/// keys and the proxy password are credential-store entries named by their ids.
struct SavedAiSettings {
    records::AiConfig config;
    /// Provider id to the credential id of its API key.
    std::map<std::string, std::string> credentials;
    std::optional<std::string> proxy_credential;
    std::vector<records::Action> actions;
    /// The older form's custom endpoint and its key's credential id: read, folded in
    /// by `normalize_ai_settings`, never written.
    std::optional<std::string> legacy_base_url;
    std::optional<std::string> legacy_credential;

    bool operator==(const SavedAiSettings&) const = default;
};

/// Reads a stored text as written (older keys included); `Invalid` with the reader's
/// position when it does not read.
Result<SavedAiSettings> read_saved_ai_settings(std::string_view text);
/// Brings a record as read into the form the assistant uses: the bar limit into 4 to
/// 8, the older custom endpoint and its credential folded into the current fields.
SavedAiSettings normalize_ai_settings(SavedAiSettings settings);
/// The compact stored form.
std::string write_saved_ai_settings(const SavedAiSettings& settings);
/// Every credential id the record names.
std::vector<std::string> referenced_credentials(const SavedAiSettings& settings);

}
