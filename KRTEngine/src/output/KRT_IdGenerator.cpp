#include "output/KRT_IdGenerator.h"

#include "math/Hash.h"

namespace KRT_IdGenerator {

uint32_t GenerateStationIDbyStationName(const std::wstring& name) {
    Hash hash;
    uint32_t value = hash.AddText(name);
    // Ends after one more round at most: feeding the same bytes again from 0 differs from
    // feeding them from all ones by a non-zero term, and the empty name never hashes to 0.
    while (value == 0)
        value = hash.AddText(name);
    return value;
}

uint32_t GeneratePlayableObjectID(uint32_t stationId, uint32_t channelId,
                                  const std::wstring& name) {
    Hash hash;
    hash.AddUInt32(stationId);
    uint32_t value = hash.AddUInt32(channelId);
    if (!name.empty() && name != L"_")
        value = hash.AddText(name);
    return value;
}

uint32_t GenerateLocationID(const std::wstring& text, int windowHandle) {
    Hash hash;
    hash.AddText(text);
    return hash.AddUInt32(static_cast<uint32_t>(windowHandle));
}

uint32_t GenerateInternalId(int windowHandle, uint32_t localId) {
    Hash hash;
    hash.AddUInt32(static_cast<uint32_t>(windowHandle));
    return hash.AddUInt32(localId);
}

} // namespace KRT_IdGenerator
