/*
 * Holds the runtime settings for networking, downloads, archives, logging and graphics, and
 * decides whether a list of collectors may be used. Construction puts defaults in place, and the
 * numeric setters then treat zero as a request for the default again, so a limit cannot be
 * switched off by passing 0. The collector allow list is text shared under m_cCollectorLock; the
 * check takes a copy of it, splits it at blanks and compares whole words. The two static queries
 * also work while no configuration object exists, falling back to the default endpoint and to
 * false.
 */
#include "KRTConfig.h"

#include "KRTStrings.h"

#include <algorithm>
#include <vector>

// The allow list starts as the wide form of the default collector endpoint, the same value
// SetCollectorAllowList restores for an empty list, so until a list is set no other collector
// passes.
KRTConfig::KRTConfig()
    : m_iMaxScene(kDefaultMaxScene), m_uiNetworkTimeout(kDefaultNetworkTimeout),
      m_uiReconnectDelay(kDefaultReconnectDelay), m_uiReconnectTryCount(kDefaultReconnectTryCount),
      m_ui64MaxDownloadSize(kDefaultMaxDownloadSize), m_uiMinDownloadRate(kDefaultMinDownloadRate),
      m_uiDownloadRateWindow(kDefaultDownloadRateWindow),
      m_uiParallelDownloads(kDefaultParallelDownloads), m_ui64LogFileLimit(kDefaultLogFileLimit),
      m_uiLoggedCommandLength(kDefaultLoggedCommandLength), m_sHashPrefix(kDefaultHashPrefix),
      m_sHashSuffix(kDefaultHashSuffix), m_sDirectorNamespace(kDefaultDirectorNamespace),
      m_sDirectorEndpoint(kDefaultDirectorEndpoint),
      m_sCollectorEndpoint(kDefaultCollectorEndpoint),
      m_sCollectorNamespace(kDefaultCollectorNamespace), m_sCollectorKey(kDefaultCollectorKey),
      m_sCollectorIv(kDefaultCollectorIv), m_iMediaDecodingMode(kDefaultMediaDecodingMode),
      m_uiMaxDownloadFiles(kDefaultMaxDownloadFiles),
      m_ui64MaxDownloadBytes(kDefaultMaxDownloadBytes),
      m_uiMaxArchiveFiles(kDefaultMaxArchiveFiles), m_ui64MaxArchiveBytes(kDefaultMaxArchiveBytes),
      m_uiMaxExternalImages(kDefaultMaxExternalImages),
      m_ui64MaxExternalImageBytes(kDefaultMaxExternalImageBytes),
      m_ui64MaxPictureBytes(kDefaultMaxPictureBytes),
      m_sCollectorAllowList(KRTPlatform::ForceToWideChar(kDefaultCollectorEndpoint)),
      m_bCleanCache(false), m_bConsoleLog(true), m_bCmdLog(true), m_bProgressBar(true),
      m_bGraphicsOperation(true), m_bVideo(true), m_bDirectX(false), m_bD3DShader(true),
      m_bD3DSoftwareVertex(false), m_bDebugConsole(false),
      m_pDeviceCapData(std::make_unique<KRT_DeviceCapData>()) {}

KRTConfig::~KRTConfig() = default;

// Resets the DirectX flag alone; limits and other switches changed earlier keep their values, so
// this does not restore the defaults.
void KRTConfig::InitConfig() {
    m_bDirectX = false;
}

void KRTConfig::SetNetworkTimeout(unsigned int ms) {
    m_uiNetworkTimeout = ms ? ms : kDefaultNetworkTimeout;
}

void KRTConfig::SetReconnectDelay(unsigned int delay) {
    m_uiReconnectDelay = delay ? delay : kDefaultReconnectDelay;
}

void KRTConfig::SetReconnectTryCount(unsigned int count) {
    m_uiReconnectTryCount = count ? count : kDefaultReconnectTryCount;
}

void KRTConfig::SetMaxDownloadSize(uint64_t bytes) {
    m_ui64MaxDownloadSize = bytes ? bytes : kDefaultMaxDownloadSize;
}

void KRTConfig::SetMinDownloadRate(uint32_t bytesPerSecond) {
    m_uiMinDownloadRate = bytesPerSecond ? bytesPerSecond : kDefaultMinDownloadRate;
}

void KRTConfig::SetDownloadRateWindow(uint32_t ms) {
    m_uiDownloadRateWindow = ms ? ms : kDefaultDownloadRateWindow;
}

// Unlike the other numeric setters, this one also has a ceiling: 0 gives the default, while a
// count above kMaxParallelDownloads is lowered to it.
void KRTConfig::SetParallelDownloads(uint32_t count) {
    m_uiParallelDownloads = count ? std::min(count, kMaxParallelDownloads) : kDefaultParallelDownloads;
}

void KRTConfig::SetLogFileLimit(uint64_t bytes) {
    m_ui64LogFileLimit = bytes ? bytes : kDefaultLogFileLimit;
}

void KRTConfig::SetLoggedCommandLength(uint32_t characters) {
    m_uiLoggedCommandLength = characters ? characters : kDefaultLoggedCommandLength;
}

void KRTConfig::SetMaxDownloadFiles(uint32_t files) {
    m_uiMaxDownloadFiles = files ? files : kDefaultMaxDownloadFiles;
}

void KRTConfig::SetMaxDownloadBytes(uint64_t bytes) {
    m_ui64MaxDownloadBytes = bytes ? bytes : kDefaultMaxDownloadBytes;
}

void KRTConfig::SetMaxArchiveFiles(uint32_t files) {
    m_uiMaxArchiveFiles = files ? files : kDefaultMaxArchiveFiles;
}

void KRTConfig::SetMaxArchiveBytes(uint64_t bytes) {
    m_ui64MaxArchiveBytes = bytes ? bytes : kDefaultMaxArchiveBytes;
}

void KRTConfig::SetMaxExternalImages(uint32_t images) {
    m_uiMaxExternalImages = images ? images : kDefaultMaxExternalImages;
}

void KRTConfig::SetMaxExternalImageBytes(uint64_t bytes) {
    m_ui64MaxExternalImageBytes = bytes ? bytes : kDefaultMaxExternalImageBytes;
}

void KRTConfig::SetMaxPictureBytes(uint64_t bytes) {
    m_ui64MaxPictureBytes = bytes ? bytes : kDefaultMaxPictureBytes;
}

// Only a list of length zero brings back the default endpoint. One made of blanks alone is stored
// as it stands and yields no words, so IsCollectorListAllowed then refuses every collector.
void KRTConfig::SetCollectorAllowList(const std::wstring& list) {
    const std::lock_guard guard(m_cCollectorLock);
    m_sCollectorAllowList =
        list.empty() ? KRTPlatform::ForceToWideChar(kDefaultCollectorEndpoint) : list;
}

// Returns a copy made while the lock is held; a reference would let a caller read the text while
// SetCollectorAllowList replaces it.
std::wstring KRTConfig::GetCollectorAllowList() const {
    const std::lock_guard guard(m_cCollectorLock);
    return m_sCollectorAllowList;
}

namespace config_collectors {

// Runs of spaces and tabs count as one separator, and no empty words come out. For "a  bc" the
// first word spans 0 to 1, the search resumes at 1, finds 3 and takes the text up to 5, giving "a"
// and "bc".
std::vector<std::wstring> SplitAtBlanks(const std::wstring& text) {
    std::vector<std::wstring> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(L" \t", at);
        if (start == std::wstring::npos)
            break;
        // With no blank after the last word the search yields npos, which min turns into the
        // text's length; this also makes the loop end.
        const size_t end = std::min(text.find_first_of(L" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace config_collectors

// Every collector named must equal an allowed word exactly, case included; part of a word is no
// match. With "a b" allowed, "b a" passes and "a c" fails because of c.
bool KRTConfig::IsCollectorListAllowed(const std::wstring& collectors) {
    using config_collectors::SplitAtBlanks;
    const KRTConfig* const config = getSingletonPtr();
    const std::vector<std::wstring> allowed =
        SplitAtBlanks(config != nullptr ? config->GetCollectorAllowList()
                                        : KRTPlatform::ForceToWideChar(kDefaultCollectorEndpoint));
    const std::vector<std::wstring> named = SplitAtBlanks(collectors);
    // The test for an empty list is needed because all_of is true for an empty range, which would
    // let a blank list through.
    return !named.empty() && std::all_of(named.begin(), named.end(), [&](const auto& collector) {
        return std::find(allowed.begin(), allowed.end(), collector) != allowed.end();
    });
}

bool KRTConfig::DirectXInUse() {
    const KRTConfig* const config = getSingletonPtr();
    return config && config->UseDirectX();
}
