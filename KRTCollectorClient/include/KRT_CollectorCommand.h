#pragma once
// One job of the collector's worker.
#include <cstdint>
#include <string>

enum KRTCOLLECTOR_COMMAND : int32_t {
    KRTCOLLECTOR_REGISTER = 1,
    KRTCOLLECTOR_SEND = 2,
};

struct KRT_Collector_Command {
    KRTCOLLECTOR_COMMAND command = KRTCOLLECTOR_REGISTER;
    uint32_t key = 0;
    // The collectors (register) or the message (send), UTF-8.
    std::string text;
};
