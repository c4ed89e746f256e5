/*
 * Answers the theme requests by joining the engine's data folder to the functions that list and
 * duplicate themes. A duplicate request is decoded into a record, its two fields go to
 * duplicate_theme, and the new id comes back as JSON. Both requests that can add a folder refresh
 * the watches afterwards, once the folder exists.
 */
#include "themes/requests.h"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "base/payload.h"
#include "base/record.h"
#include "documents/watches.h"
#include "engine.h"
#include "platform/system_shell.h"
#include "themes/duplicate_theme.h"
#include "themes/theme_folder.h"

namespace kavelu::themes {

namespace {

struct DuplicateThemeRequest {
    std::string name;
    /// Palette token names without their leading "--", to the values the window shows.
    std::map<std::string, std::string> tokens;
};

}

}

namespace kavelu::records {

// Ties each JSON key to its member. A specialization must be declared before the first use that
// would instantiate it, so it stands ahead of the handlers.
template<> struct RecordTraits<themes::DuplicateThemeRequest> {
    using R = themes::DuplicateThemeRequest;
    static constexpr std::string_view name = "variant Request::DuplicateTheme";
    static constexpr auto fields = std::make_tuple(required("name", &R::name), required("tokens", &R::tokens));
};

}

namespace kavelu::themes {

PayloadVerdict check_duplicate_theme(const RequestPayload& request)
{
    return check_payload_as<DuplicateThemeRequest>(request);
}

Result<nlohmann::json> run_themes(const RequestPayload&, Engine& engine, const std::string&)
{
    return write_user_themes(list_user_themes(engine.data_dir));
}

Result<nlohmann::json> run_duplicate_theme(const RequestPayload& request, Engine& engine, const std::string&)
{
    auto payload = TRY(payload_of<DuplicateThemeRequest>(request));
    // A failure returns from here, before the watches are touched.
    auto id = TRY(duplicate_theme(engine.data_dir, payload.name, payload.tokens));
    filesystem::refresh_watches(engine);
    return nlohmann::json(id);
}

// Showing the folder is a courtesy: a file manager that does not start is not the
// request's failure, a folder that cannot be made is.
Result<nlohmann::json> run_reveal_themes(const RequestPayload&, Engine& engine, const std::string&)
{
    auto folder = engine.data_dir / "themes";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(Error::io_from_errno(error.value()));
    filesystem::refresh_watches(engine);
    // Without a shell nothing is opened, and the reply is the same path.
    if (engine.system_shell)
        (void)engine.system_shell->open_folder(folder.native());
    return nlohmann::json(folder.native());
}

}
