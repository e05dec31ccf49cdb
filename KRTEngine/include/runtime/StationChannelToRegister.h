#pragma once
// One change of the station registry that a registry rebuild reports to its caller, who
// registers or unregisters the pair with the director service.
#include <cstdint>

struct StationChannelToRegister {
    uint32_t m_uiStationID = 0;
    uint32_t m_uiChannelID = 0;
    // true: the pair is new in the registry; false: the pair left it.
    bool m_bRegistered = false;

    bool operator==(const StationChannelToRegister&) const = default;
};
