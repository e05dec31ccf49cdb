#include "KRTConfig.h"

#include "KRTStrings.h"

KRTConfig::KRTConfig()
    : m_iMaxScene(kDefaultMaxScene), m_uiNetworkTimeout(kDefaultNetworkTimeout),
      m_uiReconnectDelay(kDefaultReconnectDelay), m_uiReconnectTryCount(kDefaultReconnectTryCount),
      m_ui64MaxDownloadSize(kDefaultMaxDownloadSize), m_sHashPrefix(kDefaultHashPrefix),
      m_sHashSuffix(kDefaultHashSuffix), m_sCollectorEndpoint(kDefaultCollectorEndpoint),
      m_sCollectorNamespace(kDefaultCollectorNamespace), m_sCollectorKey(kDefaultCollectorKey),
      m_sCollectorIv(kDefaultCollectorIv),
      m_iMediaDecodingMode(kDefaultMediaDecodingMode),
      m_sCollectorAllowList(KRTPlatform::ForceToWideChar(kDefaultCollectorEndpoint)),
      m_bCleanCache(false), m_bConsoleLog(true),
      m_bCmdLog(true), m_bProgressBar(true), m_bGraphicsOperation(true), m_bVideo(true),
      m_bDirectX(false), m_bD3DShader(true), m_bD3DSoftwareVertex(false), m_bDebugConsole(false),
      m_pDeviceCapData(std::make_unique<KRT_DeviceCapData>()) {}

KRTConfig::~KRTConfig() = default;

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

void KRTConfig::SetCollectorAllowList(const std::wstring& list) {
    const std::lock_guard guard(m_cCollectorLock);
    m_sCollectorAllowList =
        list.empty() ? KRTPlatform::ForceToWideChar(kDefaultCollectorEndpoint) : list;
}

std::wstring KRTConfig::GetCollectorAllowList() const {
    const std::lock_guard guard(m_cCollectorLock);
    return m_sCollectorAllowList;
}
