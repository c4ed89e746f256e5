/*
 * Folds A to Z by hand, so the locale has no say, then looks for the name anywhere in the id.
 */
#include "platform/default_apps.h"

#include <string>

namespace kavelu::platform {

bool is_own_app_id(std::string_view id)
{
    std::string lowered(id);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered.find("kavelu") != std::string::npos;
}

}
