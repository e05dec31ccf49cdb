#pragma once
// One place a playable object is shown: a layer of a viewport of a render window.
#include <cstdint>

struct KRT_PlayablePlace {
    int windowHandle = 0; // the window's parent handle
    uint32_t stationId = 0;
    uint32_t channelId = 0;
};
