#include "import/KRT_FileLoader.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTFolderBudget.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "UtfConverter.h"
#include "import/KRT_LocalSourceFolders.h"
#include "math/Hash.h"
#include "net/KRT_UrlPath.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <exception>
#include <string_view>
#include <utility>

namespace file_loader {

constexpr unsigned int kLogFileInfo = 100;
constexpr unsigned int kLogInfo = 200;
constexpr unsigned int kLogBadUrl = 201;
constexpr unsigned int kLogWrite = 204;
constexpr unsigned int kLogException = 211;
constexpr unsigned int kLogRedirect = 218;
constexpr uint32_t kCallbackError = 1;

// A failure the page must see, as an error record of the callback history.
void Post(uint32_t code, const std::wstring& text) {
    if (KRT_ICallbackPoster* const poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(kCallbackError, static_cast<int32_t>(code), 0, text);
}

std::wstring Wide(const std::string& text) {
    return KRTPlatform::ForceToWideChar(text);
}

// Keeps "finished" for the end of a download. The HTTP loader reports progress with the
// local file name as text and a content length of 0 when the reply has none, and the last
// piece with done equal to the length: read by the rule "done >= total >= 0 and not both
// 0", either would end the download before it ends.
void ForwardReport(const KRT_FileLoader::DownloadCB& callback, uint32_t station, int window,
                   int done, int total, const wchar_t* text) {
    const bool progress = text && text[0] != L'\0';
    if (progress && total <= 0)
        total = -1; // length unknown
    else if (progress && done >= total)
        return; // the whole body is in: the end report follows at once
    callback(station, window, done, total, text ? text : L"");
}

// A download's file name: the decimal hash of its address, the worker's "_<n>" after the
// first one's, and ".del".
bool IsDownloadName(std::string_view name) {
    constexpr std::string_view kSuffix = ".del";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix))
        return false;
    name.remove_suffix(kSuffix.size());
    const auto isNumber = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const size_t slot = name.find('_');
    if (slot == std::string_view::npos)
        return isNumber(name);
    return isNumber(name.substr(0, slot)) && isNumber(name.substr(slot + 1));
}

// Every address downloads into a file of its own: past the settings' bound the downloads
// written longest ago leave the cache folder (the one just written stays).
void KeepDownloadsWithinBound(const std::wstring& folder, const std::wstring& fileName) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const KRTFolderBudget::Bound bound{
        config ? config->m_uiMaxDownloadFiles.load() : KRTConfig::kDefaultMaxDownloadFiles,
        config ? config->m_ui64MaxDownloadBytes.load() : KRTConfig::kDefaultMaxDownloadBytes};
    const KRTFolderBudget::Removed removed = KRTFolderBudget::Trim(
        UtfConverter::ToUtf8(folder), IsDownloadName, UtfConverter::ToUtf8(fileName), bound);
    if (removed.files > 0)
        KrtLog(kLogFileInfo, L"FileLoader",
               L"%llu older downloads removed (%llu bytes): the cache folder keeps at most %llu "
               L"downloads and %llu bytes",
               static_cast<unsigned long long>(removed.files),
               static_cast<unsigned long long>(removed.bytes),
               static_cast<unsigned long long>(bound.files),
               static_cast<unsigned long long>(bound.bytes));
}

} // namespace file_loader

using namespace file_loader;

KRT_FileLoader::KRT_FileLoader() {
    m_cHttp.SetAbortFlagPtr(&m_bAbort);
}

KRT_FileLoader::~KRT_FileLoader() = default;

void KRT_FileLoader::SetCBFunction(DownloadCB callback) {
    m_cCallback = std::move(callback);
}

void KRT_FileLoader::SetCurrentStation(uint32_t station) {
    m_uiStation = station;
}

void KRT_FileLoader::SetCurrentRenderWindowHandle(int window) {
    m_iWindow = window;
}

void KRT_FileLoader::SetUsername(const std::wstring& name) {
    m_sUsername = name;
}

void KRT_FileLoader::SetPassword(const std::wstring& password) {
    m_sPassword = password;
}

void KRT_FileLoader::SetTotalReadToken(uint32_t count) {
    m_uiTotalReadToken = count;
}

void KRT_FileLoader::SetDownloadSlot(uint32_t slot) {
    m_uiDownloadSlot = slot;
}

void KRT_FileLoader::Abort() {
    m_bAbort = true;
}

void KRT_FileLoader::ClearAbort() {
    m_bAbort = false;
}

int KRT_FileLoader::GetReadToken(const unsigned char* data, size_t length, bool first) {
    return m_cReadToken.Count(data, length, first);
}

int KRT_FileLoader::CheckZipFile(const std::wstring&, std::wstring&, std::wstring&) {
    return 0;
}

int KRT_FileLoader::Refuse(const std::wstring& url) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitError(kLogBadUrl, L"FileLoader", url.c_str());
    Post(kLogBadUrl, url);
    return RESULT_FAILED;
}

int KRT_FileLoader::LoadFile(const std::wstring& url, std::wstring& localPath,
                             const std::wstring& request) {
    KrtLog(kLogInfo, L"FileLoader", L"Start D/L %s", url.c_str());
    m_loaded = KRT_SourceFile();
    // Narrow texts end at a NUL: the address would name something shorter than it shows.
    if (url.find(L'\0') != std::wstring::npos)
        return Refuse(url);
    std::wstring rest;
    int result = RESULT_FAILED;
    switch (KRTPlatform::ResolvePath(url, rest)) {
    case KRTPlatform::RESOLVED_HTTP:
        m_iMode = MODE_HTTP;
        result = LoadHttp(url, rest, localPath, request);
        break;
    case KRTPlatform::RESOLVED_LOCAL_FILE:
        m_iMode = MODE_LOCAL;
        result = LoadLocal(url, rest, localPath);
        break;
    case KRTPlatform::RESOLVED_FTP:
        // FTP is never spoken on this platform.
        m_iMode = MODE_FTP;
        return Refuse(url);
    default: // a stream address, or nothing that exists
        return Refuse(url);
    }
    if (result != RESULT_DONE)
        return result;
    KrtLog(kLogInfo, L"FileLoader", L"Finish D/L %s", url.c_str());
    return RESULT_DONE;
}

int KRT_FileLoader::LoadLocal(const std::wstring& url, const std::wstring& source,
                              std::wstring& localPath) {
    // The address may name any file ("..", links, "file://", absolute paths): only the
    // real path of what was opened decides, and what was opened is what is read.
    auto opened = KRT_LocalSourceFolders::Open(source);
    if (!opened)
        return Refuse(url);
    localPath = Wide(opened->realPath);
    m_loaded = KRT_SourceFile{std::move(opened->file), localPath};
    return RESULT_DONE;
}

KRT_SourceFile KRT_FileLoader::TakeLoadedFile() {
    return std::exchange(m_loaded, KRT_SourceFile());
}

int KRT_FileLoader::LoadHttp(const std::wstring& url, const std::wstring& rest,
                             std::wstring& localPath, const std::wstring& request) {
    const size_t slash = rest.find(L'/');
    const std::wstring host = rest.substr(0, slash);
    const std::wstring path = slash == std::wstring::npos ? std::wstring() : rest.substr(slash + 1);

    // The download is named after the whole address: two addresses that end in the same
    // file name never share a file, and the name is a plain decimal name whatever the
    // address holds.
    const std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    if (folder.empty()) {
        KrtLog(kLogWrite, L"FileLoader", L"No cache folder for %s", url.c_str());
        Post(kLogWrite, url);
        return RESULT_FAILED;
    }
    Hash hash;
    hash.AddText(url);
    const std::wstring slot =
        m_uiDownloadSlot == 0 ? std::wstring() : L"_" + std::to_wstring(m_uiDownloadSlot);
    const std::wstring fileName = hash.GetFinalHashString() + slot + L".del";
    const std::wstring localFile = folder + fileName;
    localPath = localFile;

    std::string query;
    if (!request.empty()) {
        const std::string text = UtfConverter::ToUtf8(request);
        if (text.empty())
            return Refuse(url);
        query = "idx=$" + text + "$";
    }
    const int result =
        Download(url, host, path, query, UtfConverter::ToUtf8(localFile), localPath);
    if (result == RESULT_DONE)
        KeepDownloadsWithinBound(folder, fileName);
    return result;
}

void KRT_FileLoader::HandCallbackOver() {
    if (m_cCallback)
        m_cHttp.SetCBFunction([callback = m_cCallback](uint32_t station, int window, int done,
                                                       int total, const wchar_t* text) {
            ForwardReport(callback, station, window, done, total, text);
        });
    else
        m_cHttp.SetCBFunction(nullptr);
    m_cHttp.SetCurrentStation(m_uiStation);
    m_cHttp.SetCurrentRenderWindowHandle(m_iWindow);
}

int KRT_FileLoader::Download(const std::wstring& url, const std::wstring& hostAndPort,
                             const std::wstring& path, const std::string& query,
                             const std::string& localFile, std::wstring& localPath) {
    if (hostAndPort.empty() || localFile.empty())
        return Refuse(url);
    std::string requestPath;
    if (!path.empty()) {
        const auto normalised = KRT_UrlPath::Normalise(path);
        if (!normalised)
            return Refuse(url);
        requestPath = *normalised;
    }
    const size_t colon = hostAndPort.find(L':');
    const std::string host = UtfConverter::ToUtf8(hostAndPort.substr(0, colon));
    const std::string port =
        colon == std::wstring::npos ? "80" : UtfConverter::ToUtf8(hostAndPort.substr(colon + 1));
    if (host.empty())
        return Refuse(url);

    HandCallbackOver();
    m_cHttp.m_uiLastErrorCode = 0;
    m_cHttp.m_uiLastStatus = 0;
    try {
        if (query.empty()) {
            m_cHttp.SyncDownload(host, port, requestPath, query, localFile, KRT_HttpLoader::kModeGet);
        } else {
            try {
                m_cHttp.SyncDownload(host, port, requestPath, query, localFile,
                                     KRT_HttpLoader::kModePost);
            } catch (const std::exception&) {
                // A server that cannot take the request as a form body gets it again by GET.
                m_cHttp.SyncDownload(host, port, requestPath, query, localFile,
                                     KRT_HttpLoader::kModeGet);
            }
        }
    } catch (const std::exception& failure) {
        const std::wstring text = Wide(failure.what());
        KrtLog(kLogException, L"LoadFile", L"Exception - %s", text.c_str());
        Post(kLogException, text);
        return RESULT_FAILED;
    }

    switch (m_cHttp.GetDownloadResult()) {
    case KRT_HttpLoader::RESULT_REDIRECT: {
        const std::wstring next = Wide(m_cHttp.GetNewRedirectedFileName());
        KrtLog(kLogRedirect, L"FileLoader", L"%s", next.c_str());
        localPath = next;
        return RESULT_REDIRECTED;
    }
    case KRT_HttpLoader::RESULT_DONE:
        localPath = Wide(m_cHttp.GetDownloadedFileName());
        m_loaded = KRT_SourceFile{m_cHttp.TakeDownloadedFile(), localPath};
        return RESULT_DONE;
    default:
        Post(m_cHttp.m_uiLastErrorCode, KRTPlatform::StringOfW(m_cHttp.m_uiLastStatus) +
                                            L"|http://" + hostAndPort + L"/" + path);
        return RESULT_FAILED;
    }
}
