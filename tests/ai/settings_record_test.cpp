/*
 * Checks how the saved AI settings are read, normalised and written back as JSON text. Most tests
 * pass text through loaded(), which reads and normalises it, and then compare either the resulting
 * record or its written form. The written form is compared byte for byte, so member order and the
 * choice of written members are part of what is fixed here. Texts that must be refused go to the
 * reader directly.
 */
#include <gtest/gtest.h>

#include "ai/settings_record.h"

using namespace kavelu::ai;

namespace {

// The adjacent literals join into one line without blanks. Members with default values are written
// too, so a new member or a changed default has to be entered here in the writer's order.
constexpr const char* DefaultForm =
    R"({"enabled":false,"provider":"openai","model":"","customBaseUrl":"","showAuthorship":true,)"
    R"("proxy":{"mode":"system","scheme":"http","host":"","port":0,"username":""},"barLimit":4,)"
    R"("credentials":{},"proxyCredential":null,"actions":[]})";

// A text that cannot be read marks the test as failed and yields the default record, so the caller
// can go on without touching a missing value.
SavedAiSettings loaded(const std::string& text)
{
    auto read = read_saved_ai_settings(text);
    EXPECT_TRUE(read) << text;
    return read ? normalize_ai_settings(*read) : SavedAiSettings {};
}

}

TEST(SavedAiSettingsRecord, EmptyObjectIsTheDefaultRecordAndItsWrittenForm)
{
    EXPECT_EQ(loaded("{}"), SavedAiSettings {});
    EXPECT_EQ(write_saved_ai_settings(loaded(" {} \n")), DefaultForm);
}

TEST(SavedAiSettingsRecord, WrittenFormRoundTripsByteForByte)
{
    // Round trips only because it is already in normal form: members stand in the writer's order,
    // "custom" comes before "openai", and the bar limit of 6 is within bounds. The builtin action
    // lists just its two members, as unset ones are not written, and a negative order is kept.
    std::string text =
        R"({"enabled":true,"provider":"custom","model":"m","customBaseUrl":"http://h/v1","showAuthorship":false,)"
        R"("proxy":{"mode":"custom","scheme":"socks5","host":"127.0.0.1","port":1080,"username":"u"},"barLimit":6,)"
        R"("credentials":{"custom":"c1","openai":"c2"},"proxyCredential":"p1","actions":[{"id":"translate","builtin":true},)"
        R"({"id":"mine","builtin":false,"name":"N","icon":"star","prompt":"P","model":{"provider":"openai","model":"x"},)"
        R"("output":"show","showInBar":true,"order":-3}]})";
    EXPECT_EQ(write_saved_ai_settings(loaded(text)), text);
}

TEST(SavedAiSettingsRecord, Normalisation)
{
    // A bar limit of 0 becomes the default 4, 6 stays, and 9 or 255 is lowered to 8. A non-empty
    // "baseUrl" wins over "customBaseUrl" and switches the provider to "custom"; an empty or null
    // one changes neither. The older "credential" fills the "custom" entry only if there is none.
    // Repeated names inside "credentials" keep the last value, and repeated unknown members are
    // ignored.
    struct Case {
        const char* text;
        std::uint8_t bar_limit;
        const char* provider;
        const char* custom_base_url;
        std::map<std::string, std::string> credentials;
    } cases[] = {
        { R"({"barLimit":0})", 4, "openai", "", {} },
        { R"({"barLimit":6})", 6, "openai", "", {} },
        { R"({"barLimit":9})", 8, "openai", "", {} },
        { R"({"barLimit":255})", 8, "openai", "", {} },
        { R"({"provider":"openai","customBaseUrl":"http://a","baseUrl":"http://b"})", 4, "custom", "http://b", {} },
        { R"({"provider":"qwen","baseUrl":""})", 4, "qwen", "", {} },
        { R"({"provider":"qwen","baseUrl":null})", 4, "qwen", "", {} },
        { R"({"credential":"old"})", 4, "openai", "", { { "custom", "old" } } },
        { R"({"credential":"old","credentials":{"custom":"new"}})", 4, "openai", "", { { "custom", "new" } } },
        { R"({"credentials":{"openai":"a","openai":"b"}})", 4, "openai", "", { { "openai", "b" } } },
        { R"({"unknown":1,"unknown":2,"proxyCredential":null})", 4, "openai", "", {} },
    };
    for (const auto& c : cases) {
        auto settings = loaded(c.text);
        EXPECT_EQ(settings.config.bar_limit, c.bar_limit) << c.text;
        EXPECT_EQ(settings.config.provider, c.provider) << c.text;
        EXPECT_EQ(settings.config.custom_base_url, c.custom_base_url) << c.text;
        EXPECT_EQ(settings.credentials, c.credentials) << c.text;
        // The older values have been moved or dropped by now; if they stayed set, a later
        // normalisation could apply them again.
        EXPECT_FALSE(settings.legacy_base_url || settings.legacy_credential) << c.text;
    }
    // Older keys and unknown members are gone after the next store.
    EXPECT_EQ(write_saved_ai_settings(loaded(R"({"baseUrl":"","credential":null,"extra":[1]})")), DefaultForm);
}

TEST(SavedAiSettingsRecord, UnreadableTexts)
{
    // The numbers 256 and 65536 are one past what their fields hold, so they are refused here,
    // whereas 255 is merely lowered. Mode and scheme names must match in case, a repeated known
    // member is an error unlike a repeated unknown one, and an action needs its id. Null is
    // refused for these members, although "proxyCredential" may be null.
    for (const char* text : { "", "[]", "null", "{} x", R"({"barLimit":256})", R"({"barLimit":-1})", R"({"barLimit":4.5})",
                              R"({"provider":"a","provider":"b"})", R"({"proxy":{"mode":"System"}})",
                              R"({"proxy":{"scheme":"SOCKS5"}})", R"({"proxy":{"port":65536}})", R"({"actions":null})",
                              R"({"credentials":null})", R"({"credentials":{"openai":1}})", R"({"actions":[{"builtin":true}]})",
                              R"({"actions":[{"id":"x","builtin":null}]})", R"({"enabled":null})", R"({"model":3})",
                              R"({"actions":[{"id":"x","order":1.5}]})", R"({"proxy":{"host":"a","host":"b"}})" }) {
        auto read = read_saved_ai_settings(text);
        // Stops at the first text that was read after all, since there would be no error to ask
        // for its kind.
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind(), kavelu::ErrorKind::Invalid) << text;
    }
}

TEST(SavedAiSettingsRecord, ActionsKeepOnlyWhatIsSetAndNullMeansAbsent)
{
    auto settings = loaded(R"({"actions":[{"id":"translate","builtin":true,"output":null,"name":null}]})");
    ASSERT_EQ(settings.actions.size(), 1u);
    EXPECT_FALSE(settings.actions[0].output);
    // The closing braces are part of the search text, so a null member written back in any form
    // would make it fail.
    EXPECT_NE(write_saved_ai_settings(settings).find(R"("actions":[{"id":"translate","builtin":true}])"), std::string::npos);
}

TEST(SavedAiSettingsRecord, ReferencedCredentials)
{
    auto settings = loaded(R"({"credentials":{"openai":"a","custom":"b"},"proxyCredential":"p"})");
    auto ids = referenced_credentials(settings);
    // Sorted so that the test does not depend on the order in which the ids are returned.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "a", "b", "p" }));
    EXPECT_TRUE(referenced_credentials(SavedAiSettings {}).empty());
}
