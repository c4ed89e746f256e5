#pragma once

#include <string_view>

namespace kavelu::platform {

/// Whether the program opens Markdown and plain-text files.
struct DefaultAppStatus {
    /// The system can answer and be changed.
    bool supported = false;
    /// The program opens Markdown files.
    bool is_default = false;
    /// The program opens plain-text files.
    bool text_default = false;
    /// The system turned the last claim down.
    bool refused = false;
    bool operator==(const DefaultAppStatus&) const = default;
};

enum class DefaultAppKind { Markdown, Text };

/// The system's choice of the application that opens a kind of file.
class DefaultApps {
public:
    virtual ~DefaultApps() = default;
    /// Never fails: what cannot be read is not the program.
    virtual DefaultAppStatus status() = 0;
    /// Makes the program what opens the kind's files; answers the status after it.
    virtual DefaultAppStatus claim(DefaultAppKind kind) = 0;
};

/// Whether an application id (a desktop file name) is the program's own: it holds
/// "kavelu" in any ASCII letter case.
bool is_own_app_id(std::string_view id);

}
