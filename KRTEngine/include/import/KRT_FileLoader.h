#pragma once
// Turns a source address into a local file: a local source (inside the cache folder, the
// bundle folder or a folder the host allows, judged by its real path) is used where it
// lies; an "http://" address is downloaded into the cache folder through the HTTP loader,
// with an index request attached when one is given. FTP and stream addresses are refused.
//
// One loader serves one of the command controller's import workers; Abort may come from
// any thread. The loader needs the network transport (KRT_ASIONetwork) while it lives.
#include "import/KRT_ReadTokenCounter.h"
#include "import/KRT_SourceFile.h"
#include "net/KRT_HttpLoader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class KRT_FileLoader {
public:
    // (station, window, done, total, text). Only the end of a download has
    // done >= total >= 0 with not both 0: a start is (0, 1), progress is (bytes so far,
    // content length, or -1 when the reply has no length), the end is (1, 0).
    using DownloadCB = std::function<void(uint32_t station, int window, int done, int total,
                                          const wchar_t* text)>;

    // LoadFile results.
    static constexpr int RESULT_FAILED = 0;
    static constexpr int RESULT_DONE = 1;
    static constexpr int RESULT_REDIRECTED = 2;

    // Modes of the current source.
    static constexpr int MODE_LOCAL = 0;
    static constexpr int MODE_HTTP = 1;
    static constexpr int MODE_FTP = 2;

    KRT_FileLoader();
    ~KRT_FileLoader();
    KRT_FileLoader(const KRT_FileLoader&) = delete;
    KRT_FileLoader& operator=(const KRT_FileLoader&) = delete;

    // 1: localPath names the file (a local source by its real path, or the download in
    // the cache folder); 2: localPath holds the http address the server redirected to,
    // which the caller loads in turn; 0: failed, reported by log and callback record.
    int LoadFile(const std::wstring& url, std::wstring& localPath, const std::wstring& request);

    // After result 1: the file localPath names, open as this loader judged it (a local
    // source) or wrote it (a download), with localPath to show. Its readers read through it
    // and never open localPath again. Empty once taken, and after any other result.
    KRT_SourceFile TakeLoadedFile();

    void SetCBFunction(DownloadCB callback);
    void SetCurrentStation(uint32_t station);
    void SetCurrentRenderWindowHandle(int window);
    void SetUsername(const std::wstring& name);
    void SetPassword(const std::wstring& password);
    void SetTotalReadToken(uint32_t count);
    // Loaders that download side by side name their files apart: slot 0 writes
    // "<hash>.del", slot n "<hash>_<n>.del" (the hash of the whole address), so two loaders
    // fetching one address at once never write into one file.
    void SetDownloadSlot(uint32_t slot);

    // Stops the running download, and refuses every later one until ClearAbort: the
    // loader never clears the flag itself, so an abort that comes between two downloads of
    // one command still ends that command. The worker clears it once per command.
    void Abort();
    void ClearAbort();
    bool IsAborted() const { return m_bAbort.load(); }

    // The package records whose headers appear in a received block; first starts a new
    // package. One download at a time per loader.
    int GetReadToken(const unsigned char* data, size_t length, bool first);

    // Archives are never checked here: always 0.
    int CheckZipFile(const std::wstring& path, std::wstring& first, std::wstring& second);

private:
    int LoadLocal(const std::wstring& url, const std::wstring& source, std::wstring& localPath);
    int LoadHttp(const std::wstring& url, const std::wstring& rest, std::wstring& localPath,
                 const std::wstring& request);
    int Download(const std::wstring& url, const std::wstring& hostAndPort, const std::wstring& path,
                 const std::string& query, const std::string& localFile, std::wstring& localPath);
    void HandCallbackOver();
    int Refuse(const std::wstring& url);

    std::wstring m_sUsername = L"anonymous";
    std::wstring m_sPassword;
    DownloadCB m_cCallback;
    int m_iMode = MODE_LOCAL;
    uint32_t m_uiStation = 0;
    int m_iWindow = 0;
    uint32_t m_uiTotalReadToken = 0;
    uint32_t m_uiDownloadSlot = 0;
    std::atomic<bool> m_bAbort{false};
    KRT_HttpLoader m_cHttp;
    KRT_ReadTokenCounter m_cReadToken;
    KRT_SourceFile m_loaded;
};
