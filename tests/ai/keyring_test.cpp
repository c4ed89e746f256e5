// The credential store against a real keyring: a private D-Bus session bus with
// gnome-keyring-daemon on it, read back with secret-tool as the desktop would.
#include <gtest/gtest.h>

#ifdef KAVELU_SECRET_SERVICE

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "ai/credentials.h"
#include "ai/support/fake_provider.h"
#include "platform/linux/secret_store.h"
#include "support.h"
#include "support/private_display.h"
#include "support/private_keyring.h"
#include "support/scratch.h"

using namespace kavelu::ai;
using kavelu::records::SecretText;
using kavelu::testing::run_command;
namespace fs = std::filesystem;

namespace {

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = kavelu::testing::make_temporary_folder("kavelu-keyring");
        keyring = new kavelu::testing::PrivateKeyring(folder);
    }
    static void TearDownTestSuite()
    {
        delete keyring;
        keyring = nullptr;
        fs::remove_all(folder);
    }
    void SetUp() override { ASSERT_EQ(keyring->failure, ""); }

    static std::string lookup(const std::string& id)
    {
        return run_command("secret-tool lookup service ai.kavelu.credentials account " + id);
    }

    static inline fs::path folder;
    static inline kavelu::testing::PrivateKeyring* keyring = nullptr;
    kavelu::platform::SecretServiceStore store;
};

}

TEST_F(Keyring, SecretsAreStoredReadBackAndDeleted)
{
    auto id = store_new_credential(store, SecretText(" sk-with spaces "));
    ASSERT_TRUE(id && *id) << kavelu::testing::outcome(id);
    EXPECT_EQ(lookup(**id), " sk-with spaces ");
    EXPECT_NE(run_command("secret-tool search --all service ai.kavelu.credentials account " + **id + " 2>/dev/null").find("label = " + **id + ".ai.kavelu.credentials"),
              std::string::npos);
    EXPECT_EQ(read_secret_text(store, **id)->reveal(), " sk-with spaces ");

    auto twice = store_new_credential(store, SecretText(" sk-with spaces "));
    EXPECT_NE(**twice, **id);
    EXPECT_EQ(store_new_credential(store, SecretText(""))->has_value(), false);

    EXPECT_TRUE(delete_credential(store, **id));
    EXPECT_TRUE(delete_credential(store, **id));
    EXPECT_EQ(lookup(**id), "");
}

TEST_F(Keyring, SizeLimitAndEntriesRemovedOutside)
{
    auto fits = store_new_credential(store, SecretText(std::string(2560, 'k')));
    ASSERT_TRUE(fits && *fits);
    EXPECT_EQ(lookup(**fits).size(), 2560u);

    std::string id = new_credential_id();
    auto too_long = store_credential(store, id, std::string(2561, 'k'));
    ASSERT_FALSE(too_long);
    auto status = too_long.error().message()->values().at("status");
    EXPECT_NE(status.find("secret"), std::string::npos);
    EXPECT_NE(status.find("2560"), std::string::npos);
    EXPECT_EQ(lookup(id), "");

    run_command("secret-tool clear service ai.kavelu.credentials account " + **fits);
    auto gone = read_secret_text(store, **fits);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message()->key(), "backend.keychainFailed");
    EXPECT_EQ(gone.error().message()->values().at("status"), "No matching entry found in secure storage");
}

TEST_F(Keyring, BytesThatAreNotTextAndKeysOfSettings)
{
    std::string id = new_credential_id();
    ASSERT_TRUE(store_credential(store, id, "\xff\xfe"));
    EXPECT_EQ(kavelu::testing::outcome(read_secret_text(store, id)), "backend.aiAuthentication");

    SavedAiSettings settings;
    settings.config.provider = "gemini";
    EXPECT_EQ(kavelu::testing::outcome(load_ai_key(store, settings)), "backend.aiKeyMissing");
    settings.config.provider = "custom";
    auto keyless = load_ai_key(store, settings);
    ASSERT_TRUE(keyless);
    EXPECT_FALSE(keyless->key);

    settings.credentials["custom"] = **store_new_credential(store, SecretText("key"));
    settings.proxy_credential = **store_new_credential(store, SecretText("pw"));
    // No user name: the password is not read at all, even when its entry is gone.
    settings.config.proxy = { kavelu::records::ProxyMode::Custom, kavelu::records::ProxyScheme::Http, "h", 1, "" };
    ASSERT_TRUE(delete_credential(store, *settings.proxy_credential));
    auto secrets = load_ai_key(store, settings);
    ASSERT_TRUE(secrets);
    EXPECT_EQ(secrets->key->reveal(), "key");
    EXPECT_FALSE(secrets->proxy_password);
    settings.config.proxy.username = "u";
    EXPECT_EQ(kavelu::testing::outcome(load_ai_key(store, settings)), "backend.keychainFailed");
}

namespace {

// A keyring on a bus of its own, with a display of its own that the keyring's
// prompter can open but where nobody ever answers a prompt: what a desktop session
// without a login keyring looks like. `prepare` runs on that bus before this test
// program runs again in it as `child`, the one scenario of the filter.
class KeyringSession : public ::testing::Test {
protected:
    void TearDown() override
    {
        display.reset();
        if (!folder.empty())
            fs::remove_all(folder);
    }

    static bool is_child() { return std::getenv("KAVELU_KEYRING_CHILD") != nullptr; }

    // The child's output and exit status; empty without Xvfb.
    std::string run_in_session(const std::string& prepare, const std::string& filter)
    {
        display.emplace("320x240x24");
        if (display->name.empty())
            return "";
        folder = kavelu::testing::make_temporary_folder("kavelu-keyring-session");
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::ofstream(folder / "session.sh") << prepare << "\nKAVELU_KEYRING_CHILD=1 '" << self << "' --gtest_filter=" << filter
                                             << " 2>&1\necho exit=$?\n";
        return run_command("env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=" + display->name + " HOME='" + folder.string() + "' XDG_RUNTIME_DIR='"
                           + (folder / "run").string() + "' XDG_DATA_HOME='" + (folder / "data").string()
                           + "' dbus-run-session -- sh '" + (folder / "session.sh").string() + "' 2>/dev/null");
    }

    static std::string failure_status(const std::expected<void, kavelu::platform::CredentialFailure>& outcome)
    {
        return outcome ? "stored" : outcome.error().status;
    }

    fs::path folder;
    std::optional<kavelu::testing::PrivateDisplay> display;
};

constexpr const char* StartedWithoutLogin = "printf '' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null";
constexpr const char* StartedWithLogin = "printf test-login | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null";

}

// Storing under the "default" alias of a keyring that has none would create one
// behind a prompt nobody sees; the missing keyring is reported instead.
TEST_F(KeyringSession, NoDefaultKeyringIsReported)
{
    if (is_child()) {
        kavelu::platform::SecretServiceStore store;
        auto status = failure_status(store.write(new_credential_id(), "secret"));
        EXPECT_EQ(status.rfind("Platform secure storage failure: the keyring has no default collection", 0), 0u) << status;
        return;
    }
    std::string output = run_in_session(StartedWithoutLogin, "KeyringSession.NoDefaultKeyringIsReported");
    if (output.empty())
        GTEST_SKIP() << "no Xvfb to start";
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
}

// A locked keyring asks to be unlocked; the prompt has its own wait, and once that
// is over the operation fails and the store answers the next one.
TEST_F(KeyringSession, AnUnansweredPromptEndsWithItsOwnWait)
{
    if (is_child()) {
        kavelu::platform::SecretServiceStore store({ std::chrono::seconds(5), std::chrono::seconds(1) });
        const std::string unanswered = "Couldn't access platform secure storage: the keyring's prompt was not answered within 1 second";
        auto read = store.read(std::getenv("KAVELU_KEYRING_ACCOUNT"));
        EXPECT_EQ(read ? "read" : read.error().status, unanswered);
        EXPECT_EQ(failure_status(store.write(new_credential_id(), "secret")), unanswered);
        EXPECT_TRUE(store.remove(new_credential_id()));
        return;
    }
    std::string account = new_credential_id();
    std::string prepare = std::string(StartedWithLogin) + "\nprintf kept | secret-tool store --label=kept xdg:schema ai.kavelu.credentials service ai.kavelu.credentials account "
                          + account
                          + "; gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                            "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" >/dev/null; "
                            "export KAVELU_KEYRING_ACCOUNT="
                          + account;
    std::string output = run_in_session(prepare, "KeyringSession.AnUnansweredPromptEndsWithItsOwnWait");
    if (output.empty())
        GTEST_SKIP() << "no Xvfb to start";
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
}

// The headless request tool with `--keyring` keeps the assistant's key where the
// program does: in the Secret Service, under the program's own attributes, and in no
// file of the data folder; the key test reads it back from there.
TEST_F(Keyring, TheRequestToolKeepsTheAssistantsKeyInTheKeyring)
{
    auto& provider = kavelu::testing::fake_provider();
    ASSERT_TRUE(provider.ready);
    const std::string key = "sk-request-tool-4e1b7d";
    fs::path data = folder / "tool-data";
    nlohmann::json config { { "provider", "custom" }, { "model", "m-1" }, { "customBaseUrl", provider.base_url() } };
    std::ofstream(folder / "requests") << nlohmann::json({ { "request", { { "type", "configureAi" }, { "config", config }, { "key", key } } } }).dump() << "\n"
                                       << R"({"request":{"type":"aiTestKey"}})" << "\n";
    provider.play({ kavelu::testing::chat_chunk("x") });
    std::string output = run_command("'" KAVELU_TEST_BIN "/kavelu-request' --keyring '" + data.string() + "' < '" + (folder / "requests").string() + "'");
    auto line_break = output.find('\n');
    ASSERT_NE(line_break, std::string::npos) << output;
    auto configured = nlohmann::json::parse(output.substr(0, line_break), nullptr, false);
    ASSERT_EQ(configured["hasKey"]["custom"], true) << output;
    EXPECT_EQ(output.substr(line_break + 1), "{\"ok\":true}\n");
    EXPECT_EQ(provider.received()["headers"]["authorization"], "Bearer " + key);

    std::string found = run_command("secret-tool search --all service ai.kavelu.credentials 2>&1");
    auto account = found.find("attribute.account = ");
    ASSERT_NE(account, std::string::npos) << found;
    std::string id = found.substr(account + 20, found.find('\n', account) - account - 20);
    EXPECT_EQ(lookup(id), key);
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(key), std::string::npos) << entry.path();
    }
}

// Without a Secret Service on the bus nothing is kept anywhere else. libsecret keeps
// its connection for the life of the process, so this runs in a fresh one.
TEST(KeyringAbsent, EveryOperationFailsWithTheReason)
{
    if (std::getenv("KAVELU_ABSENT_BUS_CHILD")) {
        kavelu::platform::SecretServiceStore store;
        auto read = store.read(new_credential_id());
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().absent);
        EXPECT_EQ(read.error().status.rfind("Couldn't access platform secure storage: ", 0), 0u) << read.error().status;
        // The writer is told in words that no keyring answers, not the bus's message.
        auto stored = store_credential(store, new_credential_id(), "secret");
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().message()->key(), "backend.keychainUnavailable");
        SavedAiSettings settings;
        settings.config.provider = "gemini";
        EXPECT_EQ(kavelu::testing::outcome(load_ai_key(store, settings)), "backend.keychainUnavailable");
        return;
    }
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string output = run_command("env -u DBUS_SESSION_BUS_ADDRESS KAVELU_ABSENT_BUS_CHILD=1 "
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kavelu-bus '"
                                     + self + "' --gtest_filter=KeyringAbsent.* 2>&1; echo exit=$?");
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

#endif
