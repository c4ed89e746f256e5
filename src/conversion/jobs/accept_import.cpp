/*
 * Turns a finished import job and its reviewed Markdown into a new open document. Placeholders
 * cited in the text are looked up among the job's pictures, stored as assets and replaced by the
 * asset addresses. The resulting text becomes the document's first edit, after which the window
 * claims the document and it is registered. The job is removed last, so a step that fails before
 * then leaves it available for another try.
 */
#include "conversion/jobs/accept_import.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "assets/asset_store.h"
#include "conversion/jobs/images.h"
#include "conversion/jobs/job.h"
#include "conversion/jobs/job_table.h"
#include "documents/document_edits.h"
#include "documents/open_documents.h"
#include "engine.h"
#include "markdown/image_targets.h"

namespace kavelu::conversion {

namespace {

// A byte range of the Markdown, `to` excluded, and the text to put there.
struct Replacement {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string text;
};

Result<std::string> store_picture(Engine& engine, const filesystem::Document& document, const std::string& url)
{
    // Decoding gives the type for the name and also proves that ";base64," is present, which the
    // search below relies on.
    auto bytes = TRY(decode_data_url_image(url));
    records::AssetInput input;
    input.kind = records::AssetInput::Kind::Bytes;
    input.name = "import." + std::string(picture_type(bytes));
    // The payload was just read as canonical base64: it is handed on as it stands.
    input.base64 = url.substr(url.find(";base64,") + 8);
    auto asset = TRY(assets::import_asset(engine, document, input));
    return std::move(asset.src);
}

}

Result<filesystem::DocumentInfo> handle_accept_import(Engine& engine, const std::string& window, const std::string& id,
                                                      const std::string& markdown)
{
    auto job = TRY(find_conversion_job(engine, window, id));
    {
        // The state lock covers this check only and is released before the slow work begins.
        std::lock_guard lock(job->state_lock);
        if (job->state != "done" || !job->markdown)
            return fail(localized_error("backend.taskIncomplete"));
    }
    if (markdown.size() > AcceptedTextLimit)
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.importNew")
                                         .message_with_str("limit", "10 MiB")));
    auto* database = TRY(engine_database(engine));
    filesystem::Document document = TRY(filesystem::load_document(std::nullopt));

    // Held to the end of the function, so the pictures cannot change under the lookups and the
    // references taken from them.
    std::lock_guard images_lock(job->images_lock);
    std::vector<Replacement> replacements;
    std::map<std::string, std::string> stored;
    for (const auto& [range, destination] : TRY(markdown::find_image_targets(markdown))) {
        auto image = job->images.find(destination);
        // Destinations that are not placeholders of this job stay as written.
        if (image == job->images.end())
            continue;
        // A placeholder cited several times is stored once, and its later citations reuse the same
        // address.
        auto known = stored.find(destination);
        if (known == stored.end())
            known = stored.emplace(destination, TRY(store_picture(engine, document, image->second))).first;
        replacements.push_back({ range.first, range.second, "<" + known->second + ">" });
    }
    std::string text = markdown;
    // Working from the back keeps the earlier offsets valid: changing 50 to 60 first does not move
    // 10 to 20. This relies on the ranges coming in ascending order.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        text.replace(it->from, it->to - it->from, it->text);

    // The document is new and empty, so the whole text is one insertion at 0, made against
    // revision 0.
    std::vector<records::Change> changes { records::Change { 0, 0, std::move(text) } };
    auto info = TRY(filesystem::apply_edit(document, *database, 0, changes));
    // The claim comes before the document is moved into its handle, because it still reads
    // document.id.
    TRY(engine.session.with([&](session::SessionState& state) {
        return session::claim_document(state, document.id, window, std::nullopt);
    }));
    auto handle = std::make_shared<filesystem::OpenDocument>();
    handle->document = std::move(document);
    filesystem::enter_document(engine, std::move(handle));
    engine.conversion_jobs.with([&](JobMap& jobs) { jobs.erase(id); });
    return info;
}

}
