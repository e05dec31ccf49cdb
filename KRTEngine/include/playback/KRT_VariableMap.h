#pragma once
// Named text variables with a bound in count and in bytes. Scene scripts, pages and pushed
// commands set them (a scene instance's variables, a channel's variables), and none of them
// may make the player hold more than the bounds, whatever the size or number of the texts.
//
// A variable costs 4 bytes a character of its name and value (what the wide strings hold)
// plus ENTRY_BYTES for the map's node and the strings' own fields. A set that would pass a
// bound changes nothing and answers false. Not locked: the owner locks.
#include <cstddef>
#include <map>
#include <string>

class KRT_VariableMap {
public:
    static constexpr size_t ENTRY_BYTES = 128;

    KRT_VariableMap(size_t maxCount, size_t maxBytes)
        : m_uiMaxCount(maxCount), m_uiMaxBytes(maxBytes) {}

    // What a variable of these lengths (in characters) costs.
    static size_t Cost(size_t nameLength, size_t valueLength);

    // Stores or replaces; false, and nothing changed, past a bound.
    bool Set(const std::wstring& name, const std::wstring& value);
    // The stored value, or null.
    const std::wstring* Find(const std::wstring& name) const;

    size_t Count() const { return m_variables.size(); }
    size_t Bytes() const { return m_uiBytes; }
    size_t MaxCount() const { return m_uiMaxCount; }
    size_t MaxBytes() const { return m_uiMaxBytes; }

private:
    std::map<std::wstring, std::wstring> m_variables;
    size_t m_uiBytes = 0;
    size_t m_uiMaxCount;
    size_t m_uiMaxBytes;
};
