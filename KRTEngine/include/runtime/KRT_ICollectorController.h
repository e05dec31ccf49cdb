#pragma once
// The usage collector's controller as the engine sees it. The collector's client module sits
// above the engine and implements it; the engine makes the one controller at construction
// (KRT_EngineServices) and deletes it at destruction.
#include <cstddef>
#include <string>

class KRT_ICollectorController {
public:
    // The most message text (UTF-8 bytes, the collector lists of registrations included)
    // that waits to be sent at once: scripts and pages may send messages of any size.
    static constexpr size_t MAX_QUEUED_BYTES = size_t{4} << 20;

    // Stops the controller's worker thread and joins it before returning, so that nothing
    // of the controller runs once the engine goes on with its own destruction.
    virtual ~KRT_ICollectorController() = default;

    // Queues the message for the collectors of the blank-separated list and returns at once
    // (1); outcomes come back later as status callback records. 0 when it was refused.
    virtual int SendMessageToCollector(const std::wstring& collectors,
                                       const std::wstring& message) = 0;
};
