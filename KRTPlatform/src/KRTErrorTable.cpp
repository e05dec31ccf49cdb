/*
 * Maps numeric error codes to fixed English texts. The table is built at compile time, and a
 * static assertion checks the order that the binary search in Find relies on, so a misplaced row
 * stops the build instead of making look-ups miss. Nothing is changed at run time, so concurrent
 * look-ups need no lock.
 */
#include "KRTErrorTable.h"

#include <algorithm>
#include <array>

namespace KRTErrorTable {
namespace {

// A new row belongs at its place by code, not at the end of the list; the array's size follows
// from the rows. Codes may have gaps, such as 105 between 104 and 106.
constexpr std::array kEntries = std::to_array<Entry>({
    {0, L"No error"},
    {1, L"Misc Info"},
    {100, L"File Info"},
    {101, L"Importing Error"},
    {102, L"Loading Error"},
    {103, L"Memory Map Error"},
    {104, L"CRC32 Error"},
    {106, L"File is too small."},
    {107, L"Cannot open file"},
    {108, L"File header Error"},
    {109, L"KRTFile version not compatible"},
    {110, L"Scene reach maximum. Remove oldest scene"},
    {111, L"Unable to find object"},
    {112, L"Object mismatch"},
    {113, L"Unknown token"},
    {114, L"Unable to read Zip Data"},
    {115, L"Invalid File size"},
    {116, L"Invalid File Pointer"},
    {117, L"Unable to seek file"},
    {118, L"Unable to write file"},
    {119, L"Unable to read file"},
    {120, L"Unable to create file"},
    {121, L"Unable to close file"},
    {122, L"Bad file extension"},
    {200, L"Network Info"},
    {201, L"Invalid URL format"},
    {202, L"Unable to open access to Internet"},
    {203, L"Unable to connect to server"},
    {204, L"Unable to write downloading data"},
    {205, L"Downloading data error"},
    {206, L"Download Abort"},
    {207, L"Downloaded file error"},
    {208, L"Fail to open request to HTTP server"},
    {209, L"Fail to send request to HTTP server"},
    {210, L"Fail to query info from HTTP server"},
    {211, L"HTTP Error"},
    {212, L"Unable to login to FTP server"},
    {213, L"Unable to download file from FTP server"},
    {214, L"Unable to upload file to FTP server"},
    {215, L"Invalid HTTP Response"},
    {216, L"HTTP Server Error"},
    {217, L"HTTP Client Error"},
    {218, L"HTTP Redirect"},
    {219, L"HTTP Unsupported Response"},
    {220, L"Network Timeout"},
    {221, L"Collector Message OK"},
    {222, L"Collector Message Failed"},
    {223, L"Collector Register Failed"},
    {300, L"Server Info"},
    {301, L"Server Command"},
    {302, L"Invalid station ID"},
    {303, L"Unable to Register"},
    {304, L"Unable to Login"},
    {305, L"Unable to Connect"},
    {306, L"Disconnected"},
    {307, L"Server is not ready"},
    {308, L"Client version is not compatible"},
    {309, L"Server is busy"},
    {310, L"Unknown error from server login"},
    {400, L"Plugin Info"},
    {401, L"OpenAL Error"},
    {402, L"Unable to load plugin"},
    {500, L"Process Info"},
    {501, L"TakeIn failed"},
    {600, L"Render Info"},
    {601, L"Render engine initialize failed"},
    {602, L"Error while checking multisample"},
    {603, L"Render engine shutdown failed"},
    {604, L"Render window initialize or activation failed"},
    {605, L"Cannot load simple text texture file"},
    {606, L"Out of video memory"},
    {607, L"Can not create texture"},
    {700, L"Script Failed"},
    {800, L"Control Channel Information"},
    {801, L"Control name does not exist"},
    {900, L"Playlist load error"},
});

// Compares each code with the one before it, starting at index 1 since the first has none. Equal
// neighbours fail too: 104, 106 passes, but 106, 106 does not, so a code cannot have two texts.
constexpr bool StrictlyAscending() {
    for (size_t i = 1; i < kEntries.size(); ++i)
        if (kEntries[i - 1].m_uiCode >= kEntries[i].m_uiCode)
            return false;
    return true;
}
static_assert(StrictlyAscending(), "the binary search needs the codes in ascending order");

} // namespace

// The span refers to the static table itself, so it stays valid for the whole run and owns
// nothing.
std::span<const Entry> Entries() {
    return kEntries;
}

// Finds the first entry whose code is not below the wanted one, which need not be a match. The
// text returned is a string literal, so the caller must not free it.
const wchar_t* Find(uint32_t code) {
    const auto it = std::lower_bound(
        kEntries.begin(), kEntries.end(), code,
        [](const Entry& entry, uint32_t wanted) { return entry.m_uiCode < wanted; });
    // The end test has to come first, as there is no entry to read there: 901 lands at the end.
    // For 105 the search stops at 106, and the comparison of codes turns that into nullptr.
    if (it == kEntries.end() || it->m_uiCode != code)
        return nullptr;
    return it->m_szText;
}

} // namespace KRTErrorTable
