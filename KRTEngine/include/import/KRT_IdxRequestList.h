#pragma once
// The list of an index's missing entries as the server expects it: 1-based indexes in
// ascending order, consecutive ones joined into ranges ("1-3,7,10-12"), and the request
// text made from it ("RequestNone", or the list's CRC-32 in hexadecimal, "$" and the list).
#include <cstdint>
#include <string>

class KRT_IdxRequestList {
public:
    // Index i is missing. An index that directly follows the last missing one extends a
    // range; any other closes the open range and starts a new item.
    void AddMissing(uint32_t index);
    // Appends index as an item of its own, never extending a range; no range may be open.
    void AddItem(uint32_t index);
    // Closes the open range at the last missing index (an entry repeating an earlier hash).
    void CloseOpenRange();
    // Closes the open range at end, which may lie beyond the last missing index.
    void CloseOpenRangeAt(uint32_t end);

    bool HasOpenRange() const { return m_bRangeOpen; }
    bool IsEmpty() const { return m_list.empty(); }
    const std::string& GetList() const { return m_list; }
    // "%x$" of the CRC-32 of the list's bytes followed by the list; the list must be closed.
    std::wstring GetRequest() const;

private:
    std::string m_list;
    uint32_t m_uiLastMissing = 0;
    bool m_bHasMissing = false;
    bool m_bRangeOpen = false;
};
