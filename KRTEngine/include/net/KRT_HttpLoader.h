#pragma once
// Downloads one file over HTTP/1.1 into a local file, with progress reports, a caller-owned
// abort flag and redirect detection. The exchange runs on the calling thread, on this
// loader's connection of the network transport (KRT_ASIONetwork, which must exist while
// the loader does); every connect, read and write waits at most the transport's time-out.
//
// Replies are read with Beast's parser: header names in any case, chunked bodies decoded,
// a capped header and read buffer, and a body that must arrive whole, within the settings'
// download size limit and no slower than their minimum rate. One download runs at a time.
#include "KRTCacheFile.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class KRT_HttpLoader {
public:
    // (station, window, a, b, text): start (0, 1, ""); progress (bytes so far, content
    // length or 0 when the reply has none, the local file name); end (1, 0, "").
    using DownloadCB = std::function<void(uint32_t station, int window, int a, int b,
                                          const wchar_t* text)>;

    enum Result : int {
        RESULT_NONE = 0,     // set when a download starts
        RESULT_INVALID = 1,  // bad or unsupported reply, refused redirect, request or size
        RESULT_DONE = 2,     // the whole body is in the local file
        RESULT_REDIRECT = 4, // GetNewRedirectedFileName holds the next address
        RESULT_CLIENT_ERROR = 5,
        RESULT_SERVER_ERROR = 6,
        RESULT_ABORTED = 8, // the abort flag was set: nothing usable was written
    };

    static constexpr int kModeGet = 0;
    static constexpr int kModePost = 1;
    // Redirects answered in a row: the one after the tenth is refused.
    static constexpr int kMaxRedirects = 10;
    // The body is written and reported in pieces of this size (the last may be shorter).
    static constexpr size_t kProgressPiece = 102400;
    static constexpr size_t kMaxHeader = 16384;
    // What the reply's bytes wait in before the parser takes them: one read of 64 KiB and a
    // header. A longer line of a chunked body (a chunk's size and extensions, a trailer
    // field) breaks the download off.
    static constexpr size_t kReadBufferLimit = 65536 + kMaxHeader;

    static void DummyCB(uint32_t, int, int, int, const wchar_t*) {}

    KRT_HttpLoader();
    ~KRT_HttpLoader();
    KRT_HttpLoader(const KRT_HttpLoader&) = delete;
    KRT_HttpLoader& operator=(const KRT_HttpLoader&) = delete;

    void SetCBFunction(DownloadCB callback);
    void SetCurrentStation(uint32_t station);
    void SetCurrentRenderWindowHandle(int window);
    // The flag may be null. It is read before connecting and while receiving; the loader
    // never writes it, so an abort is not lost to a download that starts after it.
    void SetAbortFlagPtr(const std::atomic<bool>* flag);

    int GetDownloadResult() const { return m_iResult; }
    const std::string& GetDownloadedFileName() const { return m_sLocalFile; }
    // After result 2: the file this loader wrote, open, whatever has taken its name since
    // (a link planted, another process's download of the same address); invalid once taken.
    KRTCacheFile::Descriptor TakeDownloadedFile() { return std::move(m_downloaded); }
    // After result 4: the absolute http address the reply redirected to.
    const std::string& GetNewRedirectedFileName() const { return m_sRedirect; }
    const std::string& GetNewHost() const { return m_sNewHost; }
    const std::string& GetNewPath() const { return m_sNewPath; }

    // Downloads http://host:port/path into localFile: mode 0 GET (with "?" and the query
    // after the path when there is one), mode 1 POST with the query as a
    // form-encoded body; any other mode returns false at once. True for a finished body
    // (result 2) and for a redirect (result 4). A failure to resolve, connect, write or
    // read, or a reply that breaks off, throws boost::system::system_error (a
    // std::exception); refusals and HTTP errors return false with their result, log code
    // and the last error code and status set.
    bool SyncDownload(const std::string& host, const std::string& port, const std::string& path,
                      const std::string& query, const std::string& localFile, int mode);
    // The same GET exchange without proxy and query, reporting failures only by log and
    // result: true unless the host is empty.
    bool ASyncDownload(const std::string& host, const std::string& port, const std::string& path,
                       const std::string& localFile);

    // Set by failures only: a code of the log service and the reply's status number.
    uint32_t m_uiLastErrorCode = 0;
    uint32_t m_uiLastStatus = 0;

private:
    struct Exchange;
    struct Reply;

    bool Run(Exchange& exchange);
    bool ReadReplyHeader(const Exchange& exchange, Reply& reply);
    bool FollowRedirect(const Exchange& exchange, Reply& reply, int hops);
    bool ReceiveBody(const Exchange& exchange, Reply& reply);
    bool Fail(int result, uint32_t code, uint32_t status);
    bool Abort();
    bool TooLarge(const Exchange& exchange, uint32_t status);
    // The body fell below the settings' minimum rate (KRTConfig::m_uiMinDownloadRate).
    bool TooSlow(const Exchange& exchange);
    void Report(int a, int b, const wchar_t* text) const;
    bool IsAborted() const;

    DownloadCB m_cCallback = DummyCB;
    const std::atomic<bool>* m_pAbort = nullptr;
    std::string m_sLocalFile;
    KRTCacheFile::Descriptor m_downloaded;
    const std::string m_sNewHost;
    const std::string m_sNewPath;
    std::string m_sRequestPath;
    std::string m_sPort = "80";
    std::string m_sRedirect;
    uint32_t m_uiStation = 0;
    int m_iWindow = 0;
    uint64_t m_ui64ContentLength = 0;
    uint64_t m_ui64Received = 0;
    uint32_t m_uiConnectionId;
    int m_iResult = RESULT_NONE;
    // Redirects answered in a row by the downloads before this one.
    int m_iRedirectHops = 0;
};
