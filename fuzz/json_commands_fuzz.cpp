// Runs arbitrary bytes through the controller as a JSON command text from a station, as the
// command channel hands it over, then drops whatever was queued.
#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "UtfConverter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

KRTController& Controller() {
    static KRT_ASIONetwork network; // the controller's file loader downloads through it
    static KRTController controller(KRTClock::System(), nullptr,
                                    {[](KRT_CommandEntry&, KRT_FileLoader&) {},
                                     [](KRT_CommandEntry&) {}, [](KRT_CommandEntry&) {}});
    return controller;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KRTController& controller = Controller();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    controller.ExecuteJsonText(UtfConverter::FromUtf8(bytes), true, 5);
    // A wait may hold its pipe for long: nothing queued outlives its input.
    for (const KRT_COMMAND_QUEUE queue : {KRT_QUEUE_IMPORT, KRT_QUEUE_GENERAL})
        while (controller.GetQueue(queue).FetchCommand()) {
        }
    return 0;
}
