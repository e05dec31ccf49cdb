#include "playback/KRT_VariableMap.h"

#include <cstdint>

size_t KRT_VariableMap::Cost(size_t nameLength, size_t valueLength) {
    // Lengths come from strings in memory: no sum of two can wrap, but be exact anyway.
    constexpr size_t most = (SIZE_MAX - ENTRY_BYTES) / sizeof(wchar_t);
    if (nameLength > most || valueLength > most - nameLength)
        return SIZE_MAX;
    return (nameLength + valueLength) * sizeof(wchar_t) + ENTRY_BYTES;
}

bool KRT_VariableMap::Set(const std::wstring& name, const std::wstring& value) {
    const auto found = m_variables.find(name);
    const size_t cost = Cost(name.size(), value.size());
    const size_t freed = found == m_variables.end() ? 0 : Cost(name.size(), found->second.size());
    const size_t others = m_uiBytes - freed;
    if (cost > m_uiMaxBytes || others > m_uiMaxBytes - cost)
        return false;
    if (found == m_variables.end()) {
        if (m_variables.size() >= m_uiMaxCount)
            return false;
        m_variables.emplace(name, value);
    } else {
        // A fresh copy: assigning into the old string would keep its larger buffer.
        found->second = std::wstring(value);
    }
    m_uiBytes = others + cost;
    return true;
}

const std::wstring* KRT_VariableMap::Find(const std::wstring& name) const {
    const auto found = m_variables.find(name);
    return found == m_variables.end() ? nullptr : &found->second;
}
