#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ai/support/peers.h"
#include "records/ai_records.h"

namespace kavelu::testing {

/// The fake provider (fake_provider.py on 127.0.0.1): plays a script of writes and
/// records the request it got.
class FakeProvider {
public:
    FakeProvider();
    ~FakeProvider();

    /// What the next request is answered with; forgets the last request's record.
    void play(const std::vector<std::string>& writes, int status = 200, bool hold = false, bool small_buffer = false);
    /// The record of the request answered from the last script, waited for; with
    /// `finished`, once the exchange is over.
    nlohmann::json received(bool finished = false);
    /// That record as it stands, null when there is none yet.
    nlohmann::json record_now();
    /// Custom-provider settings that reach this server under `path`.
    records::AiConfig settings(std::string path = "/v1") const;
    std::string base_url(std::string path = "/v1") const;

    std::filesystem::path folder;
    std::uint16_t port = 0;
    std::unique_ptr<Peer> peer;
    bool ready = false;
    int generation = 0;
};

/// One provider for all the tests of the program: starting one costs more than a run.
FakeProvider& fake_provider();

/// Bytes as the Latin-1 code points the script and the record carry them in.
std::string as_latin1(std::string_view bytes);
std::string from_latin1(const std::string& text);

/// One chat-completions chunk event carrying `content`.
std::string chat_chunk(std::string_view content);

}
