#pragma once
// The process-wide settings: fixed defaults, three of them adjustable, and the
// device-capability record.
#include "KRTSingleton.h"
#include "KRT_DeviceCapData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class KRTConfig : public KRT_Singleton<KRTConfig> {
public:
    static constexpr int kDefaultMaxScene = 200;
    static constexpr uint32_t kDefaultNetworkTimeout = 10000; // milliseconds
    static constexpr uint32_t kDefaultReconnectDelay = 2500;
    static constexpr uint32_t kDefaultReconnectTryCount = 5;
    static constexpr int kDefaultMediaDecodingMode = 3;
    // Largest body one download may write: far above any scene package or clip, and what
    // the progress callback's int can count, so a hostile server cannot fill the disk.
    static constexpr uint64_t kDefaultMaxDownloadSize = uint64_t{1} << 30;
    // The slowest a download may run: each window of its body must average at least this
    // many bytes a second. A peer that trickles its body (a byte now and then, each within
    // the network time-out) then holds a download for about a window, not for as long as it
    // likes; the floor is far below any link a package is fetched over.
    static constexpr uint32_t kDefaultMinDownloadRate = 1024;     // bytes per second
    static constexpr uint32_t kDefaultDownloadRateWindow = 30000; // milliseconds
    // Downloads that run at once, each on a worker of its own: a download that is slow or
    // stalled holds only its own worker, and the others fetch for other views meanwhile. The
    // count bounds what servers that trickle can hold at once: that many sockets, each with
    // about 200 KiB of buffers and at most the download size limit on disk. Read when the
    // command controller starts; at most kMaxParallelDownloads.
    static constexpr uint32_t kDefaultParallelDownloads = 4;
    static constexpr uint32_t kMaxParallelDownloads = 32;
    // The most bytes one log file of the cache folder holds: the line that would take it past
    // moves it aside first as its one older file (KRTLogFile), so a log keeps at most twice
    // this on disk, however much a peer has it write.
    static constexpr uint64_t kDefaultLogFileLimit = uint64_t{8} << 20;
    // The most characters of a command from the network that a log line carries; a longer
    // command is cut, and the line gives its length (KRTLoggedText).
    static constexpr uint32_t kDefaultLoggedCommandLength = 4096;
    // The pair of texts around the session id or challenge in the director service's
    // hashes; the service holds the same pair.
    static constexpr const char* kDefaultHashPrefix = "Q1m";
    static constexpr const char* kDefaultHashSuffix = "kRt5";
    // The director service: the namespace of its messages (an http URI ending in "/"; the
    // SOAP actions and binding namespaces are made from it) and the endpoint a login uses
    // when it is given none.
    static constexpr const char* kDefaultDirectorNamespace =
        "http://director.quelm.example/krtdirector/";
    static constexpr const char* kDefaultDirectorEndpoint =
        "http://director.quelm.example/krtdirector/services/krtclientservice.asmx";
    // The usage collector: the service the player reports to, the namespace of its schema,
    // and the cipher pair it shares with the player (hexadecimal: 16 key and 8 vector bytes).
    static constexpr const char* kDefaultCollectorEndpoint =
        "http://collector.quelm.example/collector/services/clientservice.php";
    static constexpr const char* kDefaultCollectorNamespace =
        "http://collector.quelm.example/collector/wsdl";
    static constexpr const char* kDefaultCollectorKey = "5A1C93E0B7F24D8866C1A03F9E52D7B4";
    static constexpr const char* kDefaultCollectorIv = "3C7E19A4D05B82F6";
    // What the cache folder keeps of the downloads (files "<hash>.del", one per address) and
    // of the files packages carry ("archives/"): past either number the files modified
    // longest ago go (KRTFolderBudget). Each bound holds at least two of the largest files a
    // download or an archive may be.
    static constexpr uint32_t kDefaultMaxDownloadFiles = 256;
    static constexpr uint64_t kDefaultMaxDownloadBytes = uint64_t{4} << 30;
    static constexpr uint32_t kDefaultMaxArchiveFiles = 1024;
    static constexpr uint64_t kDefaultMaxArchiveBytes = uint64_t{2} << 30;
    // The images that pages and commands load under names of their own (LoadExternalImage):
    // past either number the ones loaded longest ago are let go. The bytes are their pixels;
    // the newest image stays even when it alone is past them.
    static constexpr uint32_t kDefaultMaxExternalImages = 64;
    static constexpr uint64_t kDefaultMaxExternalImageBytes = uint64_t{256} << 20;
    // The pixel bytes every picture of the process may hold in all, with what the driver
    // keeps of them (KRT_SceneBudget's account of pictures and glyph atlas pages): a small
    // package can hold pictures that decode to hundreds of megabytes each. A scene holds a
    // quarter of it, so four views of a heavy show (about 800 MB each) fit with room to
    // spare. A picture that would take them past it is replaced by the black stand-in
    // picture (KRT_ImageDecoding).
    static constexpr uint64_t kDefaultMaxPictureBytes = uint64_t{8} << 30;

    KRTConfig();
    ~KRTConfig();

    void InitConfig();

    // 0 restores the setting's default; any other value is stored.
    void SetNetworkTimeout(unsigned int ms);
    unsigned int GetNetworkTimeout() const { return m_uiNetworkTimeout.load(); }
    void SetReconnectDelay(unsigned int delay);
    void SetReconnectTryCount(unsigned int count);
    void SetMaxDownloadSize(uint64_t bytes);
    void SetMinDownloadRate(uint32_t bytesPerSecond);
    void SetDownloadRateWindow(uint32_t ms);
    // Above kMaxParallelDownloads the largest is stored.
    void SetParallelDownloads(uint32_t count);
    void SetLogFileLimit(uint64_t bytes);
    void SetLoggedCommandLength(uint32_t characters);
    // The collectors that messages may go to, separated by blanks. Scenes and pages name
    // the collectors of a message; only these are ever contacted. An empty text restores
    // the default (the default collector alone).
    void SetCollectorAllowList(const std::wstring& list);
    std::wstring GetCollectorAllowList() const;
    // Whether every collector of the blank-separated list is on the allowed list (the
    // settings' list, or the default collector alone when there are no settings). An empty
    // list names no collector and is refused.
    static bool IsCollectorListAllowed(const std::wstring& collectors);
    // 0 restores the default.
    void SetMaxDownloadFiles(uint32_t files);
    void SetMaxDownloadBytes(uint64_t bytes);
    void SetMaxArchiveFiles(uint32_t files);
    void SetMaxArchiveBytes(uint64_t bytes);
    void SetMaxExternalImages(uint32_t images);
    void SetMaxExternalImageBytes(uint64_t bytes);
    void SetMaxPictureBytes(uint64_t bytes);

    int GetMaxScene() const { return m_iMaxScene; }
    bool IsCleanCache() const { return m_bCleanCache; }
    bool IsConsoleLogEnable() const { return m_bConsoleLog; }
    bool IsCmdLogEnable() const { return m_bCmdLog; }
    bool IsProgressBarEnable() const { return m_bProgressBar; }
    bool IsGraphicsOperationEnabled() const { return m_bGraphicsOperation; }
    bool IsVideoEnabled() const { return m_bVideo; }
    bool UseDirectX() const { return m_bDirectX; }
    // UseDirectX of the process's settings; false while there are none.
    static bool DirectXInUse();
    bool UseD3DShader() const { return m_bD3DShader; }
    bool UseD3DSoftwareVertex() const { return m_bD3DSoftwareVertex; }

private:
    int m_iMaxScene;

public:
    // Read directly by their users. The adjustable ones may change on another thread.
    std::atomic<uint32_t> m_uiNetworkTimeout;
    std::atomic<uint32_t> m_uiReconnectDelay;
    std::atomic<uint32_t> m_uiReconnectTryCount;
    std::atomic<uint64_t> m_ui64MaxDownloadSize;
    std::atomic<uint32_t> m_uiMinDownloadRate;
    std::atomic<uint32_t> m_uiDownloadRateWindow;
    std::atomic<uint32_t> m_uiParallelDownloads;
    std::atomic<uint64_t> m_ui64LogFileLimit;
    std::atomic<uint32_t> m_uiLoggedCommandLength;
    // Fixed for the life of the settings; never logged.
    const std::string m_sHashPrefix;
    const std::string m_sHashSuffix;
    const std::string m_sDirectorNamespace;
    const std::string m_sDirectorEndpoint;
    const std::string m_sCollectorEndpoint;
    const std::string m_sCollectorNamespace;
    const std::string m_sCollectorKey;
    const std::string m_sCollectorIv;
    int m_iMediaDecodingMode;
    std::atomic<uint32_t> m_uiMaxDownloadFiles;
    std::atomic<uint64_t> m_ui64MaxDownloadBytes;
    std::atomic<uint32_t> m_uiMaxArchiveFiles;
    std::atomic<uint64_t> m_ui64MaxArchiveBytes;
    std::atomic<uint32_t> m_uiMaxExternalImages;
    std::atomic<uint64_t> m_ui64MaxExternalImageBytes;
    std::atomic<uint64_t> m_ui64MaxPictureBytes;

private:
    mutable std::mutex m_cCollectorLock;
    std::wstring m_sCollectorAllowList;
    bool m_bCleanCache;
    bool m_bConsoleLog;
    bool m_bCmdLog;
    bool m_bProgressBar;
    bool m_bGraphicsOperation;
    bool m_bVideo;
    bool m_bDirectX;
    bool m_bD3DShader;
    bool m_bD3DSoftwareVertex;

public:
    bool m_bDebugConsole;
    std::unique_ptr<KRT_DeviceCapData> m_pDeviceCapData;
};
