#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine.h"
#include "requests/headless_requests.h"
#include "startup/create_engine.h"
#include "support/scratch.h"

namespace kavelu::testing {

/// A data folder and a files folder in a fresh temporary folder, and an engine over the
/// data folder reached the way windows reach it: request values in, reply values out.
class DocumentSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = make_temporary_folder("kavelu-documents");
        files = root / "files";
        std::filesystem::create_directories(files);
        start_engine();
    }

    void TearDown() override
    {
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    /// A new engine over the same data folder, as after a restart.
    void start_engine()
    {
        engine.reset();
        auto created = startup::create_engine(root / "data", nullptr);
        ASSERT_TRUE(created) << display_error(created.error());
        engine = *created;
    }

    nlohmann::json ask(const nlohmann::json& request, const std::string& window = "main")
    {
        return requests::answer_request(*engine, window, request);
    }

    std::string write_file(const std::string& name, const std::string& bytes)
    {
        auto path = files / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    /// Writes the file and opens it: the document's id, "" (and a failure) when it does not open.
    std::string open_written(const std::string& name, const std::string& bytes)
    {
        auto reply = ask({ { "type", "open" }, { "path", write_file(name, bytes) } });
        EXPECT_TRUE(reply.contains("id")) << reply;
        return reply.value("id", "");
    }

    /// Runs a command line in another process, as another program would change files.
    static void run_elsewhere(const std::string& script)
    {
        std::string command = "sh -c '" + script + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static std::string read_file(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    /// The whole text through `chunk`.
    std::string text_of(const std::string& id)
    {
        auto reply = ask({ { "type", "chunk" }, { "id", id }, { "from", 0 }, { "length", 262144 } });
        return reply.at("text").get<std::string>();
    }

    nlohmann::json edit(const std::string& id, std::uint64_t revision, nlohmann::json changes, const std::string& window = "main")
    {
        return ask({ { "type", "edit" }, { "id", id }, { "revision", revision }, { "changes", std::move(changes) } }, window);
    }

    /// The changes written out as a list: `{ change(…) }` alone would be read as the one
    /// change itself by some compilers, not as a list of one.
    nlohmann::json edit(const std::string& id, std::uint64_t revision, std::initializer_list<nlohmann::json> changes,
                        const std::string& window = "main")
    {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& one : changes)
            list.push_back(one);
        return edit(id, revision, std::move(list), window);
    }

    static nlohmann::json change(std::uint64_t from, std::uint64_t to, const std::string& insert)
    {
        return { { "from", from }, { "to", to }, { "insert", insert } };
    }

    static nlohmann::json error_json(const nlohmann::json& error) { return { { "error", error } }; }

    std::filesystem::path root;
    std::filesystem::path files;
    std::shared_ptr<Engine> engine;
};

}
