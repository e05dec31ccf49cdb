/*
 * Stores unsigned container positions as the map's signed 32-bit values, refusing those above
 * INT32_MAX; a code without an entry gives 0.
 */
#include "FTCharmap.h"

#include <climits>

unsigned int FTCharmap::GlyphListIndex(uint32_t characterCode) const {
    return static_cast<unsigned int>(m_charMap.find(characterCode));
}

bool FTCharmap::InsertIndex(uint32_t characterCode, unsigned int containerIndex) {
    if (containerIndex > static_cast<unsigned int>(INT32_MAX))
        return false;
    return m_charMap.insert(characterCode, static_cast<int32_t>(containerIndex));
}
