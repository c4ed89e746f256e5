#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::platform {

/// The address unchanged when it may be handed to the system's default handler:
/// only web addresses ("http://…", "https://…") and mail addresses ("mailto:…"),
/// schemes compared without regard to ASCII case, with no control character or white
/// space anywhere and no leading "-". Anything else is refused with
/// "backend.linkRefused", since the address may come from a document.
Result<std::string> check_external_link(std::string_view address);

}
