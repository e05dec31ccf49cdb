#pragma once
// The usage collector's controller as the engine sees it. The collector's client module sits
// above the engine and implements it; the engine makes the one controller at construction
// (KRT_EngineServices) and deletes it at destruction.
#include <string>

class KRT_ICollectorController {
public:
    // Stops the controller's worker thread and joins it before returning, so that nothing
    // of the controller runs once the engine goes on with its own destruction.
    virtual ~KRT_ICollectorController() = default;

    // Queues the message for the collectors of the blank-separated list and returns at once;
    // outcomes come back later as status callback records.
    virtual int SendMessageToCollector(const std::wstring& collectors,
                                       const std::wstring& message) = 0;
};
