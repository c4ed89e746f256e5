#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "conversion/jobs/job.h"
#include "documents/support/session.h"

namespace kavelu::testing {

using nlohmann::json;

// Holds every job that reaches a given stage until it is let go. Its state outlives
// it, for a runner that took the hook just before the gate went.
class StageGate {
public:
    explicit StageGate(std::string stage) : m_state(std::make_shared<State>())
    {
        m_state->stage = std::move(stage);
        conversion::set_stage_hook([state = m_state](conversion::ConversionJob&, std::string_view key) {
            if (key != state->stage)
                return;
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~StageGate()
    {
        open();
        conversion::set_stage_hook({});
    }
    /// Waits until `count` jobs stand at the gate.
    bool wait_for(int count)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_state->arrived >= count; });
    }
    /// Whether `count` jobs stand at the gate now.
    bool reached(int count)
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->arrived >= count;
    }
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::string stage;
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state;
};

class ExportSession : public DocumentSession {
protected:
    struct Opened {
        std::string id;
        std::uint64_t revision = 0;
    };

    Opened open(const std::string& name, const std::string& text, const std::string& window = "main")
    {
        auto reply = ask({ { "type", "open" }, { "path", write_file(name, text) } }, window);
        EXPECT_TRUE(reply.contains("id")) << reply;
        return { reply.value("id", ""), reply.value("revision", std::uint64_t(0)) };
    }

    json export_input(const Opened& doc, const json& path, const std::string& format = "html")
    {
        return { { "kind", "export" }, { "id", doc.id }, { "revision", doc.revision }, { "path", path }, { "format", format } };
    }

    json convert(const json& input, const std::string& window = "main")
    {
        return ask({ { "type", "convert" }, { "input", input } }, window);
    }

    json progress(const std::string& id, const std::string& window = "main")
    {
        return ask({ { "type", "conversion" }, { "id", id } }, window);
    }

    /// Polls as the window does until the job leaves "running". The limit guards
    /// against a job that never ends, and measures no speed: a long import or export
    /// takes tens of seconds in the sanitized -O0 build on a loaded machine. The wait
    /// between polls grows from 2 to 50 ms, so a short job is seen at once and a long
    /// one is not slowed by thousands of requests on a machine of two cores.
    json finished(const std::string& id, const std::string& window = "main")
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        auto wait = std::chrono::milliseconds(2);
        json state = progress(id, window);
        while (state.value("state", "") == "running" && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(wait);
            wait = std::min(wait * 2, std::chrono::milliseconds(50));
            state = progress(id, window);
        }
        return state;
    }

    /// Exports a document written under `document` to `name` in the files folder as
    /// `format`, with the `extra` options, waits for the job and releases it.
    json export_file(const std::string& format, const std::string& document, const std::string& name,
                     const std::string& text, const json& extra = json::object())
    {
        auto doc = open(document, text);
        auto input = export_input(doc, (files / name).string(), format);
        for (auto& [key, value] : extra.items())
            input[key] = value;
        auto id = convert(input);
        EXPECT_TRUE(id.is_string()) << id;
        auto state = finished(id);
        ask({ { "type", "releaseConversion" }, { "id", id } });
        return state;
    }

    static json localized(const std::string& key)
    {
        return { { "code", "Localized" }, { "message", { { "key", key } } } };
    }

    json import_input() const { return { { "kind", "import" }, { "path", (files / "in.docx").string() } }; }
};

}
