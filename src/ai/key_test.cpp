/*
 * Tries the stored provider settings and key with one tiny request. Settings are loaded and
 * checked first, then the key is read from secure storage, and the exchange itself runs through
 * `on_waited_thread`; the first step that fails gives the error.
 */
#include "ai/key_test.h"

#include <nlohmann/json.hpp>

#include "ai/run.h"
#include "ai/settings_requests.h"
#include "ai/waited_thread.h"
#include "engine.h"

namespace kavelu::ai {

namespace {

/// Takes the head and stops: the body of an accepted request is never read.
class HeadOnly final : public ReplyReader {
public:
    bool wants_body() const override { return false; }
    Result<bool> piece(std::string_view) override { return false; }
};

}

Result<nlohmann::json> test_ai_key_request(const records::AiConfig& settings, const AiSecrets& secrets)
{
    AiRequestOptions options { std::string(AiSystemPrompt), "hi", 1 };
    // In order: no read limit, 10 seconds to connect, 10 seconds in total. The total already
    // bounds a silent server.
    ClientTimeouts timeouts { std::nullopt, std::chrono::seconds(10), std::chrono::seconds(10) };
    HeadOnly reader;
    StreamWaker waker;
    TRY(open_ai_stream(settings, secrets, options, timeouts, reader, waker));
    return nlohmann::json { { "ok", true } };
}

Result<nlohmann::json> test_ai_key(Engine& engine)
{
    SavedAiSettings saved = TRY(load_ai_settings(engine));
    const records::AiConfig config = saved.config;
    TRY(check_ai_service_settings(config));
    // Tested before the dereference below; a session may have no store.
    if (!engine.credential_store)
        return fail(credential_error("Couldn't access platform secure storage: no secure storage in this session"));
    AiSecrets secrets = TRY(load_ai_key(*engine.credential_store, saved));
    return on_waited_thread<nlohmann::json>([&] { return test_ai_key_request(config, secrets); });
}

Result<nlohmann::json> run_ai_test_key(const RequestPayload&, Engine& engine, const std::string&)
{
    return test_ai_key(engine);
}

}
