#pragma once
// The ids the engine forms from names and numbers with a fresh running hash (math/Hash.h):
// numbers as 4 little-endian bytes, text as its 32-bit characters. The engine's Generate*
// operations answer with these.
#include <cstdint>
#include <string>

namespace KRT_IdGenerator {

// Never 0, so that 0 can mean "no station" in a viewport.
uint32_t GenerateStationIDbyStationName(const std::wstring& name);

// The name is left out when it is empty or "_".
uint32_t GeneratePlayableObjectID(uint32_t stationId, uint32_t channelId, const std::wstring& name);

uint32_t GenerateLocationID(const std::wstring& text, int windowHandle);

// The engine-wide form of an id a page gave for its own window.
uint32_t GenerateInternalId(int windowHandle, uint32_t localId);

} // namespace KRT_IdGenerator
