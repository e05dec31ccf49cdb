/*
 * Downloads one http address into a local file, over a socket that the network singleton keeps
 * under the loader's id. SyncDownload and ASyncDownload fill an Exchange and hand it to Run, which
 * connects, sends the request, reads the header and then goes by the status to a failure,
 * FollowRedirect or ReceiveBody. The outcome lies in members that Run resets at its start, so one
 * loader serves one download at a time. Refusals end in Fail with a result code, while connection
 * faults leave Run as exceptions. A redirect is only recorded: the caller has to start the next
 * download.
 */
#include "net/KRT_HttpLoader.h"

#include "KRTCacheFile.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRT_ASIONetwork.h"
#include "KRT_ProxyEntry.h"
#include "net/KRT_DownloadPace.h"
#include "net/KRT_HttpAddress.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace http = boost::beast::http;
using error_code = boost::system::error_code;

namespace http_loader {

// Bytes asked of the socket per read.
constexpr size_t kReadSize = 65536;

constexpr unsigned int kLogInfo = 200;
constexpr unsigned int kLogBadUrl = 201;
constexpr unsigned int kLogWrite = 204;
constexpr unsigned int kLogData = 205;
constexpr unsigned int kLogAbort = 206;
constexpr unsigned int kLogException = 211;
constexpr unsigned int kLogInvalid = 215;
constexpr unsigned int kLogServerError = 216;
constexpr unsigned int kLogClientError = 217;
constexpr unsigned int kLogRedirect = 218;
constexpr unsigned int kLogUnsupported = 219;
constexpr unsigned int kLogTooSlow = 220;

std::wstring Wide(const std::string& text) {
    return KRTPlatform::ForceToWideChar(text);
}

int ClampToInt(uint64_t value) {
    // The limit is applied before the cast, so 3000000000 bytes are reported as 2147483647 and not
    // as a negative number.
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

// A fault of the reply itself (as opposed to the connection carrying it).
bool IsReplyFault(const error_code& ec) {
    // The bad_version code serves only to get at Beast's http error category. Two codes of that
    // category are left out because they mean that the connection ended early; ReadReplyHeader
    // throws for those and returns RESULT_INVALID for the rest.
    return ec.category() == http::make_error_code(http::error::bad_version).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

uint64_t MaxDownloadSize() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return config ? config->m_ui64MaxDownloadSize.load() : KRTConfig::kDefaultMaxDownloadSize;
}

// The pace the body must keep, by the settings of the moment it starts.
KRT_DownloadPace BodyPace() {
    // The clock starts here, so the time spent on connecting and on the header does not count
    // against the pace.
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return KRT_DownloadPace(
        config ? config->m_uiMinDownloadRate.load() : KRTConfig::kDefaultMinDownloadRate,
        config ? config->m_uiDownloadRateWindow.load() : KRTConfig::kDefaultDownloadRateWindow,
        KRT_DownloadPace::Clock::now());
}

// Closes the loader's socket however the exchange ends: every request says
// "Connection: close".
struct SocketCloser {
    uint32_t id;
    // Runs on a return and on an exception alike. The singleton is looked up again because it may
    // be gone by then.
    ~SocketCloser() {
        if (KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr())
            network->CloseSocket(id);
    }
};

} // namespace http_loader

using namespace http_loader;

struct KRT_HttpLoader::Exchange {
    // The caller's parts as given; Run derives the request from them and leaves them unchanged.
    std::string host;
    std::string port;
    std::string path;
    std::string query;
    std::string localFile;
    http::verb method = http::verb::get;
    const char* userAgent = "TovKRT-Client";
    bool useProxy = true;
    // Worked out by Run: the path and query as requested, and the whole address.
    std::string target;
    std::string url;
};

struct KRT_HttpLoader::Reply {
    // Holds what the parser has not taken yet: a read and a header's worth. Only a chunk line
    // (a chunk's size and extensions) or a trailer field that never ends would need more,
    // and without this bound it would grow for as long as the server sends it.
    boost::beast::flat_buffer buffer{kReadBufferLimit};
    http::response_parser<http::buffer_body> parser;
};

// The id stays the loader's own until its destructor gives it back, and each download of this
// loader uses the socket under it.
KRT_HttpLoader::KRT_HttpLoader()
    : m_uiConnectionId(KRT_ASIONetwork::getSingleton().RequestId()) {}

KRT_HttpLoader::~KRT_HttpLoader() {
    if (KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr())
        network->ReleaseId(m_uiConnectionId);
}

void KRT_HttpLoader::SetCBFunction(DownloadCB callback) {
    // An empty callback is replaced by DummyCB, so Report can call m_cCallback without a test.
    m_cCallback = callback ? std::move(callback) : DownloadCB(DummyCB);
}

void KRT_HttpLoader::SetCurrentStation(uint32_t station) {
    m_uiStation = station;
}

void KRT_HttpLoader::SetCurrentRenderWindowHandle(int window) {
    m_iWindow = window;
}

void KRT_HttpLoader::SetAbortFlagPtr(const std::atomic<bool>* flag) {
    // Only the pointer is kept: the flag must outlive the downloads that poll it. Null means that
    // a download cannot be aborted.
    m_pAbort = flag;
}

bool KRT_HttpLoader::IsAborted() const {
    return m_pAbort && m_pAbort->load();
}

void KRT_HttpLoader::Report(int a, int b, const wchar_t* text) const {
    m_cCallback(m_uiStation, m_iWindow, a, b, text);
}

// Returns false in every case, so a caller can record the failure and leave in one statement. A
// status of 0 stands for a failure without a usable reply.
bool KRT_HttpLoader::Fail(int result, uint32_t code, uint32_t status) {
    m_iResult = result;
    m_uiLastErrorCode = code;
    m_uiLastStatus = status;
    return false;
}

bool KRT_HttpLoader::Abort() {
    KrtLog(kLogAbort, L"HttpLoader", L"%s", Wide(m_sLocalFile).c_str());
    return Fail(RESULT_ABORTED, kLogAbort, 0);
}

bool KRT_HttpLoader::SyncDownload(const std::string& host, const std::string& port,
                                  const std::string& path, const std::string& query,
                                  const std::string& localFile, int mode) {
    // An unknown mode returns before Run, so the result members still show the download before it.
    if (mode != kModeGet && mode != kModePost)
        return false;
    Exchange exchange;
    exchange.host = host;
    exchange.port = port;
    exchange.path = path;
    exchange.query = query;
    exchange.localFile = localFile;
    exchange.method = mode == kModePost ? http::verb::post : http::verb::get;
    return Run(exchange);
}

// Runs the whole download on the calling thread. With a host given it returns true even when the
// download failed or threw, so the outcome has to be taken from the result members; after an
// exception the result is still the RESULT_NONE set by Run.
bool KRT_HttpLoader::ASyncDownload(const std::string& host, const std::string& port,
                                   const std::string& path, const std::string& localFile) {
    Exchange exchange;
    exchange.host = host;
    exchange.port = port;
    exchange.path = path;
    exchange.localFile = localFile;
    exchange.userAgent = "TovKRT-Client (Mac OSX)";
    exchange.useProxy = false;
    if (host.empty())
        return Run(exchange);
    try {
        Run(exchange);
    } catch (const std::exception& failure) {
        KrtLog(kLogException, L"HttpLoader", L"Exception - %s", Wide(failure.what()).c_str());
    }
    return true;
}

// Reached from two places: ReadReplyHeader, when the announced length is over the limit, and
// ReceiveBody, when a body without such a length grows past it.
bool KRT_HttpLoader::TooLarge(const Exchange& exchange, uint32_t status) {
    KrtLog(kLogData, L"HttpLoader", L"%s: larger than the download limit",
           Wide(exchange.url).c_str());
    return Fail(RESULT_INVALID, kLogData, status);
}

bool KRT_HttpLoader::TooSlow(const Exchange& exchange) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    KrtLog(kLogTooSlow, L"HttpLoader", L"%s: slower than %u bytes a second",
           Wide(exchange.url).c_str(),
           config ? config->m_uiMinDownloadRate.load() : KRTConfig::kDefaultMinDownloadRate);
    // The status is fixed because a body is received only after a 200.
    return Fail(RESULT_INVALID, kLogTooSlow, 200);
}

bool KRT_HttpLoader::Run(Exchange& exchange) {
    m_ui64Received = 0;
    m_ui64ContentLength = 0;
    m_iResult = RESULT_NONE;
    m_sLocalFile = exchange.localFile;
    m_downloaded.Reset();
    m_sRedirect.clear();
    // The count is taken and set back to 0 in one step; only FollowRedirect raises it again. A
    // chain is thus counted across calls, and any other outcome lets the next download start from
    // zero.
    const int hops = std::exchange(m_iRedirectHops, 0);
    // Without a host the result stays RESULT_NONE and nothing is logged.
    if (exchange.host.empty())
        return false;

    // One "/" before the path, whatever the caller's path starts with.
    const size_t first = exchange.path.find_first_not_of('/');
    // "//a/b" is kept as "a/b" and requested as "/a/b"; an empty path or one of slashes alone is
    // requested as "/".
    m_sRequestPath = first == std::string::npos ? std::string() : exchange.path.substr(first);
    m_sPort = exchange.port;
    const bool post = exchange.method == http::verb::post;
    exchange.target = "/" + m_sRequestPath;
    // A POST carries its query as the body instead, so that query is not part of the address
    // checked below.
    if (!post && !exchange.query.empty())
        exchange.target += "?" + exchange.query;
    exchange.url = "http://" + exchange.host + ":" + exchange.port + exchange.target;
    // Checked before connecting, since these texts go into the request line and the Host field as
    // they are.
    if (exchange.port.empty() || !KRT_HttpAddress::CanStandInRequest(exchange.host) ||
        !KRT_HttpAddress::CanStandInRequest(exchange.port) ||
        !KRT_HttpAddress::CanStandInRequest(exchange.target)) {
        KrtLog(kLogBadUrl, L"HttpLoader", L"%s", Wide(exchange.url).c_str());
        return Fail(RESULT_INVALID, kLogBadUrl, 0);
    }
    if (IsAborted())
        return Abort();

    // An empty entry means a direct connection, which is also what a download with useProxy off
    // gets.
    const KRT_ProxyEntry proxy =
        exchange.useProxy ? KRT_ProxyEntry::FirstOf(KRTPlatform::GetProxyServer(exchange.url))
                          : KRT_ProxyEntry();
    KRT_ASIONetwork& network = KRT_ASIONetwork::getSingleton();
    // Set up before Connect, so a failed connection is closed as well.
    const SocketCloser closer{m_uiConnectionId};
    error_code ec =
        network.Connect(m_uiConnectionId, proxy.IsEmpty() ? exchange.host : proxy.m_sHost,
                        proxy.IsEmpty() ? exchange.port : proxy.m_sPort, false);
    if (ec)
        throw boost::system::system_error(ec, "connect to " + exchange.host + ":" + exchange.port);

    // A direct request names the path (and a GET its query: the fallback of a refused POST
    // must still carry the request); through a proxy it names the whole address.
    const std::string requestTarget = proxy.IsEmpty() ? exchange.target : exchange.url;
    http::request<http::string_body> request{exchange.method, requestTarget, 11};
    // The port is named only when it is not the default of http: "h" for port 80, "h:8080" for
    // 8080.
    request.set(http::field::host,
                exchange.port == "80" ? exchange.host : exchange.host + ":" + exchange.port);
    request.set(http::field::user_agent, exchange.userAgent);
    if (post) {
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        // Beast does not add the length by itself when a request is written, and without it the
        // server could not tell where the body ends.
        request.set(http::field::content_length, std::to_string(exchange.query.size()));
        request.body() = exchange.query;
    }
    request.set(http::field::accept, "*/*");
    request.set(http::field::connection, "close");

    auto* const socket = network.GetSocketPtr(m_uiConnectionId);
    ec = network.RunWithTimeOut(
        m_uiConnectionId,
        [&](const KRT_ASIONetwork::Completion& done) { http::async_write(*socket, request, done); },
        nullptr, KRT_ASIONetwork::TimeOutAction::CloseSocket, m_pAbort);
    if (ec) {
        // An abort during the wait shows up as an error of the operation, so the flag is asked
        // before the error is taken for a connection fault.
        if (IsAborted())
            return Abort();
        throw boost::system::system_error(ec, "send to " + exchange.host + ":" + exchange.port);
    }

    Reply reply;
    if (!ReadReplyHeader(exchange, reply))
        return false;
    const unsigned int status = reply.parser.get().result_int();
    // The tests run from the highest class down, so each needs only its lower bound. What passes
    // them all is below 300, and of that only 200 is accepted: a 204 or 206 ends as unsupported.
    if (status >= 500) {
        KrtLog(kLogServerError, L"HttpLoader", L"Response code : %u", status);
        return Fail(RESULT_SERVER_ERROR, kLogServerError, status);
    }
    if (status >= 400) {
        KrtLog(kLogClientError, L"HttpLoader", L"Response code : %u", status);
        return Fail(RESULT_CLIENT_ERROR, kLogClientError, status);
    }
    if (status >= 300)
        return FollowRedirect(exchange, reply, hops);
    if (status != 200) {
        KrtLog(kLogUnsupported, L"HttpLoader", L"Response code : %u", status);
        return Fail(RESULT_INVALID, kLogUnsupported, status);
    }
    return ReceiveBody(exchange, reply);
}

// True with the header read; false when the download ended here with its result.
bool KRT_HttpLoader::ReadReplyHeader(const Exchange& exchange, Reply& reply) {
    KRT_ASIONetwork& network = KRT_ASIONetwork::getSingleton();
    auto* const socket = network.GetSocketPtr(m_uiConnectionId);
    // Beast reads as much as the buffer has room for: without room reserved, 512 bytes.
    reply.buffer.reserve(kReadSize);
    // Both limits have to be set before the read: the parser compares the announced length with
    // the body limit as soon as the header is complete.
    reply.parser.header_limit(kMaxHeader);
    reply.parser.body_limit(MaxDownloadSize());
    const error_code ec = network.RunWithTimeOut(
        m_uiConnectionId,
        [&](const KRT_ASIONetwork::Completion& done) {
            http::async_read_header(*socket, reply.buffer, reply.parser, done);
        },
        nullptr, KRT_ASIONetwork::TimeOutAction::CloseSocket, m_pAbort);
    if (!ec)
        return true;
    if (IsAborted())
        return Abort();
    // Tested before IsReplyFault, which would also match this code and report the reply as
    // malformed.
    if (ec == http::error::body_limit)
        return TooLarge(exchange, reply.parser.get().result_int());
    if (IsReplyFault(ec)) {
        KrtLog(kLogInvalid, L"HttpLoader", L"");
        return Fail(RESULT_INVALID, kLogInvalid, 0);
    }
    throw boost::system::system_error(ec, "reply from " + exchange.host + ":" + exchange.port);
}

bool KRT_HttpLoader::FollowRedirect(const Exchange& exchange, Reply& reply, int hops) {
    const unsigned int status = reply.parser.get().result_int();
    std::string location;
    const auto [first, last] = reply.parser.get().equal_range(http::field::location);
    for (auto field = first; field != last; ++field)
        location = std::string(field->value()); // the last one counts
    // The location may be relative, so it is resolved against the address just requested: "c"
    // after "/a/b" leads to "/a/c". A missing location, another scheme such as https or an invalid
    // address leaves next empty.
    const auto current = KRT_HttpAddress::FromParts(exchange.host, exchange.port, exchange.target);
    const auto next = location.empty() ? std::nullopt : current.Resolve(location);
    if (!next) {
        KrtLog(kLogRedirect, L"HttpLoader", L"Redirect refused: [%s]", Wide(location).c_str());
        return Fail(RESULT_INVALID, kLogRedirect, status);
    }
    // The count holds the redirects already taken: with a limit of 5, the counts 0 to 4 pass and
    // the sixth redirect is refused.
    if (hops >= kMaxRedirects) {
        KrtLog(kLogRedirect, L"HttpLoader", L"More than %d redirects: %s", kMaxRedirects,
               Wide(next->ToString()).c_str());
        return Fail(RESULT_INVALID, kLogRedirect, status);
    }
    m_iRedirectHops = hops + 1;
    m_sRedirect = next->ToString();
    m_iResult = RESULT_REDIRECT;
    // True here means that m_sRedirect holds the next address, not that a file was written;
    // RESULT_REDIRECT tells it from RESULT_DONE.
    return true;
}

bool KRT_HttpLoader::ReceiveBody(const Exchange& exchange, Reply& reply) {
    constexpr uint32_t kStatus = 200;
    const auto length = reply.parser.content_length();
    if (length)
        KrtLog(kLogInfo, L"HTTPLoader", L"%s Size : %llu", Wide(m_sRequestPath).c_str(),
               static_cast<unsigned long long>(*length));
    // 0 stands for an unknown length, as with a chunked body, and is passed on to the progress
    // reports as such.
    m_ui64ContentLength = length.value_or(0);

    // Written under a name of its own and put in place only once the whole body is in: two
    // processes (or workers) fetching one address at once never write into one file, and a
    // body that breaks off leaves nothing behind.
    KRTCacheFile::NewFile file(m_sLocalFile, 0600);
    const std::wstring wideFile = Wide(m_sLocalFile);
    if (!file.IsOpen()) {
        KrtLog(kLogWrite, L"HttpLoader", L"%s", wideFile.c_str());
        return Fail(RESULT_INVALID, kLogWrite, kStatus);
    }
    Report(0, 1, L"");
    // From here on every way out reports the end, so a progress display always closes.
    struct EndReport {
        const KRT_HttpLoader& loader;
        // The return value is worked out before this runs, so after a Fail or a finished download
        // the result members are already set when the callback gets (1, 0).
        ~EndReport() { loader.Report(1, 0, L""); }
    } const end{*this};

    KRT_ASIONetwork& network = KRT_ASIONetwork::getSingleton();
    auto* const socket = network.GetSocketPtr(m_uiConnectionId);
    std::vector<char> piece(kProgressPiece);
    size_t filled = 0;
    KRT_DownloadPace pace = BodyPace();
    // A body of length 0 is done with the header: the loop is skipped and the file is committed
    // empty.
    while (!reply.parser.is_done()) {
        if (IsAborted())
            return Abort();
        // The parser writes behind what the piece already holds and lowers size to the room left.
        // With a piece of 100 bytes and 30 filled, 70 are offered; if 20 remain, filled becomes 80
        // and the pace is credited with 50.
        reply.parser.get().body().data = piece.data() + filled;
        reply.parser.get().body().size = piece.size() - filled;
        error_code ec = network.RunWithTimeOut(
            m_uiConnectionId,
            [&](const KRT_ASIONetwork::Completion& done) {
                http::async_read_some(*socket, reply.buffer, reply.parser, done);
            },
            nullptr, KRT_ASIONetwork::TimeOutAction::CloseSocket, m_pAbort);
        const size_t before = filled;
        filled = piece.size() - reply.parser.get().body().size;
        // This code only says that the piece is full. It is emptied below, and the next turn
        // offers the whole piece again.
        if (ec == http::error::need_buffer)
            ec = {};
        // Judged only after a read that went well, so an abort or a broken connection is reported
        // as what it is and not as slowness.
        if (!ec && !pace.Add(filled - before, KRT_DownloadPace::Clock::now()))
            return TooSlow(exchange);
        if (ec) {
            if (IsAborted())
                return Abort();
            if (ec == http::error::body_limit)
                return TooLarge(exchange, kStatus);
            // A body that breaks off (shorter than its length, a chunk cut short, a
            // time-out) is a failed download, never a short file.
            throw boost::system::system_error(ec, "body from " + exchange.host + ":" + exchange.port);
        }
        // Small reads are gathered until the piece is full, which keeps file writes and progress
        // reports few; the end of the body flushes the rest. The first test avoids an empty write
        // when the last read brought no body bytes.
        if (filled > 0 && (filled == piece.size() || reply.parser.is_done())) {
            if (!file.Write(piece.data(), filled)) {
                KrtLog(kLogWrite, L"HttpLoader", L"%s", wideFile.c_str());
                return Fail(RESULT_INVALID, kLogWrite, kStatus);
            }
            m_ui64Received += filled;
            filled = 0;
            Report(ClampToInt(m_ui64Received), ClampToInt(m_ui64ContentLength), wideFile.c_str());
        }
    }
    // The one place where the file takes its final name. The returns and throws above skip it, and
    // m_downloaded is filled only here.
    if (!file.Commit(&m_downloaded)) {
        KrtLog(kLogWrite, L"HttpLoader", L"%s", wideFile.c_str());
        return Fail(RESULT_INVALID, kLogWrite, kStatus);
    }
    m_iResult = RESULT_DONE;
    return true;
}
