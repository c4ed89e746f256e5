#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavelu::platform {

/// The program's windows, as the engine reaches them. Every operation may be called
/// from any thread; the shell performs it on its main loop, in call order.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    /// Un-minimises the window with this label and gives it the focus; nothing when
    /// there is no such window. Nothing else is asked of it.
    virtual void bring_forward(const std::string& label) = 0;
    /// Un-minimises, shows and focuses the window, in that order.
    virtual void present(const std::string& label) = 0;
    /// Sends an event (for example "kavelu:quit") to one window's page.
    virtual void send_event(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
    /// Sends an event to every page.
    virtual void broadcast_event(const std::string& event, const nlohmann::json& payload) = 0;
    /// Sends one message on a result channel the page opened, after every earlier one.
    virtual void send_channel(const std::string& label, std::uint64_t channel, const nlohmann::json& message) = 0;
    /// The labels of the windows that exist now (main thread only).
    virtual std::vector<std::string> labels() const = 0;
};

}
