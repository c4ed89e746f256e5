#include "platform/linux/default_apps.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

namespace kavelu::platform {

namespace {

constexpr char const* DesktopFileId = "ai.kavelu.markdown.desktop";
constexpr std::array<char const*, 2> MarkdownTypes { "text/markdown", "text/x-markdown" };
constexpr char const* TextType = "text/plain";

bool is_default_for(char const* type)
{
    GAppInfo* info = g_app_info_get_default_for_type(type, FALSE);
    if (!info)
        return false;
    char const* id = g_app_info_get_id(info);
    bool own = id && is_own_app_id(id);
    g_object_unref(info);
    return own;
}

std::string running_program()
{
    std::array<char, 4096> buffer {};
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The Exec value for one program path, escaped as a desktop entry string. The path
// is quoted only when it holds a character the command line reserves: some readers
// of the entry take its first word as it stands to find the program. None for a path
// no Exec line can carry.
std::optional<std::string> exec_value(const std::string& program)
{
    if (program.empty() || program.find_first_of("\n\r") != std::string::npos)
        return std::nullopt;
    bool reserved = program.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string command;
    if (reserved)
        command += '"';
    for (char c : program) {
        if (reserved && (c == '"' || c == '`' || c == '$' || c == '\\'))
            command += '\\';
        if (c == '%')
            command += '%';
        command += c;
    }
    if (reserved)
        command += '"';
    std::string escaped;
    for (char c : command) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped + " %F";
}

std::string desktop_file_path()
{
    gchar* path = g_build_filename(g_get_user_data_dir(), "applications", DesktopFileId, nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

// An installed program has its desktop entry beside it, where the package put it
// (<prefix>/bin/kavelu and <prefix>/share/applications/<id>): the system's lookup
// finds that one, and a copy of its own in the user's folder would only shadow it.
bool installed_with_desktop_entry(const std::string& program)
{
    if (program.empty())
        return false;
    gchar* bin = g_path_get_dirname(program.c_str());
    gchar* prefix = g_path_get_dirname(bin);
    gchar* entry = g_build_filename(prefix, "share", "applications", DesktopFileId, nullptr);
    bool found = g_file_test(entry, G_FILE_TEST_IS_REGULAR);
    g_free(entry);
    g_free(prefix);
    g_free(bin);
    return found;
}

// A program run from its build tree has no entry the system knows: it writes its own
// into the user's applications folder, naming itself where it runs.
void ensure_desktop_file()
{
    std::string program = running_program();
    if (installed_with_desktop_entry(program))
        return;
    std::string path = desktop_file_path();
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return;
    auto exec = exec_value(program);
    if (!exec)
        return;
    std::string contents = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Kavelu\n"
                           "Comment=Write and publish Markdown\n"
                           "Exec=" + *exec + "\n"
                           "Terminal=false\n"
                           "Categories=Office;TextEditor;\n"
                           "MimeType=text/markdown;text/x-markdown;text/plain;\n";
    gchar* folder = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), &error)) {
        std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), error->message);
        g_error_free(error);
    }
}

// A desktop file written while the program runs reaches GIO's lookup once its folder
// watch has seen it, which for a folder that did not exist before can take seconds.
GDesktopAppInfo* own_desktop_app()
{
    for (int attempt = 0; attempt < 120; ++attempt) {
        if (GDesktopAppInfo* info = g_desktop_app_info_new(DesktopFileId))
            return info;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

class GioDefaultApps final : public DefaultApps {
public:
    DefaultAppStatus status() override
    {
        DefaultAppStatus status;
        status.supported = true;
        status.is_default = is_default_for(MarkdownTypes[0]);
        status.text_default = is_default_for(TextType);
        return status;
    }

    DefaultAppStatus claim(DefaultAppKind kind) override
    {
        ensure_desktop_file();
        bool refused = false;
        if (GDesktopAppInfo* info = own_desktop_app()) {
            auto claim_type = [&](char const* type) {
                GError* error = nullptr;
                if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type, &error)) {
                    refused = true;
                    std::fprintf(stderr, "could not claim %s: %s\n", type, error->message);
                    g_error_free(error);
                }
            };
            if (kind == DefaultAppKind::Markdown) {
                for (auto type : MarkdownTypes)
                    claim_type(type);
            } else {
                claim_type(TextType);
            }
            g_object_unref(info);
        } else {
            refused = true;
        }
        auto after = status();
        after.refused = refused;
        return after;
    }
};

}

std::shared_ptr<DefaultApps> create_gio_default_apps()
{
    return std::make_shared<GioDefaultApps>();
}

}
