/*
 * Builds the platform description once and hands events to the transport, turning an exception on
 * the way into false.
 */
#include "telemetry/context.h"

namespace kavelu::telemetry {

const PlatformDescription& TelemetryContext::platform()
{
    std::call_once(m_platform_once, [this] {
        try {
            m_platform = services.platform_provider();
        } catch (...) {
            // Caught inside the callable, because an exception leaving call_once would let the
            // next caller run the provider again.
            m_platform = PlatformDescription {};
        }
    });
    return *m_platform;
}

bool write_telemetry_event(TelemetryContext& context, const TelemetryEvent& event)
{
    if (!context.services.endpoint || !context.services.transport)
        return false;
    try {
        return !context.services.transport->send(*context.services.endpoint, telemetry_event_json(event));
    } catch (...) {
        return false;
    }
}

bool deliver_telemetry(TelemetryContext& context, const TelemetryEvent& event, std::uint64_t generation)
{
    std::lock_guard send(context.send_lock);
    bool current = false;
    {
        // Released before the send, so a slow transfer does not block a switch change.
        std::lock_guard state(context.state_lock);
        current = context.enabled && context.generation == generation;
    }
    return current && write_telemetry_event(context, event);
}

}
