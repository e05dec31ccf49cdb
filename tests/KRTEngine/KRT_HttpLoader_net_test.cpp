// The HTTP loader against Python's http.server on 127.0.0.1 (loopback_http_server.py),
// with curl as a second client of the same files and hashlib as the judge of the bytes.
#include "net/KRT_HttpLoader.h"

#include "KRTCacheFile.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRT_ASIONetwork.h"
#include "net/KRT_HttpAddress.h"

#include "LoopbackServer.h"
#include "ServedFiles.h"
#include "TempDir.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace KRT_HttpLoader_net_test {

namespace {

namespace fs = std::filesystem;

// One progress callback as the loader made it. (0, 1) with empty text marks the start and (1, 0)
// with empty text the end; in between, a is the number of bytes so far, b the total or 0 if
// unknown, and text the local file name.
struct Call {
    int a;
    int b;
    std::wstring text;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a Call when a comparison fails. The text is reduced to a mark because a narrow
// stream has no operator for a wide string.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "(" << call.a << ", " << call.b << ", " << (call.text.empty() ? "\"\"" : "file") << ")";
}

using quelm::test::ReadWholeFile;

// Gives each test a fresh loader, network, abort flag and cache directory, while the served files
// and their server are shared by the whole suite. Tests set limits or flags first, download
// through Get or Follow, then look at the result code, the recorded calls and the local file.
class HttpLoaderTest : public ::testing::Test {
protected:
    static constexpr size_t kMidSize = quelm::test::ServedRandomFiles::kMidSize;
    static constexpr size_t kBigSize = quelm::test::ServedRandomFiles::kBigSize;

    // gtest calls this once before the suite's first test, and the matching teardown once after
    // the last, so tests must leave the served files unchanged.
    static void SetUpTestSuite() { s_files = new quelm::test::ServedRandomFiles; }
    static void TearDownTestSuite() { delete s_files; }

    // The body runs after all members are built, so the address of m_abort and the captured this
    // are already good here.
    HttpLoaderTest() {
        m_network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
        m_loader.SetAbortFlagPtr(&m_abort);
        // Station 7 and window 3 are only marks: the callback below checks that the loader passes
        // both back unchanged.
        m_loader.SetCurrentStation(7);
        m_loader.SetCurrentRenderWindowHandle(3);
        m_loader.SetCBFunction([this](uint32_t station, int window, int a, int b, const wchar_t* text) {
            EXPECT_EQ(station, 7u);
            EXPECT_EQ(window, 3);
            // Copies the text into a std::wstring, so the record does not depend on the loader's
            // buffer. The pointer must not be null, which is why start and end calls need to pass
            // an empty string.
            m_calls.push_back({a, b, text});
            // Zero switches this off. With 2, the start call is the first and the first progress
            // report the second, so the flag is raised from inside that report.
            if (m_abortAfterCalls && m_calls.size() == m_abortAfterCalls)
                m_abort = true;
        });
    }

    std::string Local(const std::string& name = "download.del") const { return m_cache.str() + "/" + name; }
    static std::string Port() { return s_files->server().PortText(); }
    // The file on disk that the server hands out, used as the reference for the downloaded bytes.
    static std::string Source(const std::string& name) { return (s_files->root() / name).string(); }

    // Clears the record first, so m_calls describes this download alone. The abort flag, the local
    // file and the loader's own state carry over from earlier calls in the same test.
    bool Get(const std::string& path, const std::string& query = "") {
        m_calls.clear();
        return m_loader.SyncDownload("127.0.0.1", Port(), path, query, Local(), KRT_HttpLoader::kModeGet);
    }

    // Downloads url the way the file loader's callers do: a redirect hands over the next
    // address, which is loaded in turn, until something else than a redirect comes back.
    bool Follow(std::string url, int* redirects) {
        *redirects = 0;
        // The bound keeps a loader that fails to stop a loop from hanging the test. It lies well
        // above the ten redirects allowed, so the loader's own refusal is what should end a chain.
        for (int i = 0; i < 50; ++i) {
            const auto address = KRT_HttpAddress::Parse(url);
            // ASSERT_TRUE cannot be used in a function that returns a value, hence the separate
            // return before address is dereferenced.
            EXPECT_TRUE(address) << url;
            if (!address)
                return false;
            // The target starts with "/", which substr(1) takes off. It already contains the
            // query, so the query argument stays empty; passing it as well would send it twice.
            const bool ok = m_loader.SyncDownload(address->GetHost(), address->GetPort(),
                                                  address->GetTarget().substr(1), "", Local(), 0);
            // A redirect also returns true, so only the result code tells a finished file from an
            // address still to be loaded.
            if (m_loader.GetDownloadResult() != KRT_HttpLoader::RESULT_REDIRECT)
                return ok;
            ++*redirects;
            url = m_loader.GetNewRedirectedFileName();
        }
        return false;
    }

    void ExpectNoFile() const {
        EXPECT_FALSE(fs::exists(Local()));
        ExpectNothingUnfinished();
    }

    // No body that broke off leaves its file under a name of its own either.
    void ExpectNothingUnfinished() const {
        // Looks through the whole cache directory, because an unfinished body is stored under a
        // name other than the requested one.
        for (const auto& entry : fs::directory_iterator(fs::path(Local()).parent_path()))
            EXPECT_FALSE(KRTCacheFile::IsUnfinishedName(entry.path().filename().string()))
                << entry.path();
    }

    static quelm::test::ServedRandomFiles* s_files;

    // Members are destroyed in reverse order, so the cache directory, error and network objects
    // outlive the loader. The loader is never handed m_network, yet the time-out set there governs
    // its reads, as the time-out test shows.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    KRT_ASIONetwork m_network;
    KRT_HttpLoader m_loader;
    // Atomic because one test raises it from a second thread while the loader is reading.
    std::atomic<bool> m_abort{false};
    // Number of callbacks after which the fixture's callback raises m_abort; 0 means never.
    size_t m_abortAfterCalls = 0;
    std::vector<Call> m_calls;
};

quelm::test::ServedRandomFiles* HttpLoaderTest::s_files = nullptr;

TEST_F(HttpLoaderTest, DownloadsTheSameBytesAsCurl) {
    ASSERT_TRUE(Get("files/big.bin"));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE);
    EXPECT_EQ(m_loader.GetDownloadedFileName(), Local());

    const std::string byCurl = Local("curl.bin");
    // Curl writes to a name of its own, so both copies exist side by side when they are hashed.
    // The time limit keeps a stuck transfer from blocking the test.
    ASSERT_EQ(quelm::test::RunCommand("curl -s -S --max-time 30 -o '" + byCurl + "' '" +
                                      s_files->server().Url("/files/big.bin") + "'"),
              0);
    // The hashes come back in the order of the list: source, loader, curl. Comparing curl's copy
    // too shows whether a mismatch lies with the server or with the loader.
    const auto hashes = quelm::test::Sha256OfFiles({Source("big.bin"), Local(), byCurl});
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], hashes[0]);
    // The mask picks the owner's execute bit and all bits of group and others, which must be off.
    // Mode 0600 passes, 0644 does not; the owner's read and write bits are not looked at.
    EXPECT_EQ(fs::status(Local()).permissions() & (fs::perms::owner_exec | fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(HttpLoaderTest, ReportsStartProgressByPiecesAndEnd) {
    ASSERT_TRUE(Get("files/mid.bin"));
    const std::string local = Local();
    // Widens character by character, which is right only for a plain ASCII path.
    const std::wstring file(local.begin(), local.end());
    const int total = static_cast<int>(kMidSize);
    // Reports come at each 102400 bytes and once more at the end, so this exact list holds only
    // while kMidSize is above 204800 and at most 307200.
    EXPECT_EQ(m_calls, (std::vector<Call>{{0, 1, L""},
                                          {102400, total, file},
                                          {204800, total, file},
                                          {total, total, file},
                                          {1, 0, L""}}));
}

TEST_F(HttpLoaderTest, EveryKindOfBodyArrivesWhole) {
    struct Case {
        const char* path;
        bool knownLength;
    };
    for (const Case& c : {Case{"files/big.bin", true}, Case{"chunked/big.bin", false},
                          Case{"nolength/big.bin", false}, Case{"lowercase/big.bin", true}}) {
        ASSERT_TRUE(Get(c.path)) << c.path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE) << c.path;
        EXPECT_EQ(fs::file_size(Local()), kBigSize) << c.path;
        EXPECT_EQ(ReadWholeFile(Local()), ReadWholeFile(Source("big.bin"))) << c.path;
        // Progress counts up by whole pieces but for the last; "finished" is only ever the
        // end call, also while the total is unknown (0).
        ASSERT_GE(m_calls.size(), 3u);
        // Index 0 is the start call and the last index the end call, so the loop covers just the
        // progress reports between them.
        for (size_t i = 1; i + 1 < m_calls.size(); ++i) {
            EXPECT_EQ(m_calls[i].b, c.knownLength ? static_cast<int>(kBigSize) : 0) << c.path;
            // Leaves out the final progress report, which may cover less than a whole piece.
            // Report 1 must stand at one piece, report 2 at two, and so on.
            if (i + 2 < m_calls.size()) {
                EXPECT_EQ(m_calls[i].a, static_cast<int>(i * KRT_HttpLoader::kProgressPiece)) << c.path;
            }
        }
        // The call before the end call has to account for the complete body, even when the server
        // never announced a length.
        EXPECT_EQ(m_calls[m_calls.size() - 2].a, static_cast<int>(kBigSize)) << c.path;
        EXPECT_EQ(m_calls.back(), (Call{1, 0, L""})) << c.path;
    }
}

TEST_F(HttpLoaderTest, EmptyBodyIsAnEmptyFile) {
    // Puts content under the name beforehand, so that a loader which merely left the file alone
    // would fail the size check. The temporary stream closes at the end of this statement, before
    // the download starts.
    std::ofstream(Local()) << "old content";
    ASSERT_TRUE(Get("empty"));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE);
    ASSERT_TRUE(fs::exists(Local()));
    EXPECT_EQ(fs::file_size(Local()), 0u);
    // No bytes means no progress report, but the start and end calls still come as a pair.
    EXPECT_EQ(m_calls, (std::vector<Call>{{0, 1, L""}, {1, 0, L""}}));
}

TEST_F(HttpLoaderTest, StatusesOtherThan200And3xxFailWithTheirResult) {
    struct Case {
        const char* path;
        int result;
        uint32_t code;
        uint32_t status;
    };
    // Codes depend on the class of the status: 4xx gives 217, 5xx gives 216, and another one such
    // as 204 gives 219 even though it counts as a success in HTTP. The last two rows end with code
    // 215 and status 0, as no usable status was obtained.
    for (const Case& c : {
             Case{"status/404", KRT_HttpLoader::RESULT_CLIENT_ERROR, 217, 404},
             Case{"status/400", KRT_HttpLoader::RESULT_CLIENT_ERROR, 217, 400},
             Case{"status/500", KRT_HttpLoader::RESULT_SERVER_ERROR, 216, 500},
             Case{"status/503", KRT_HttpLoader::RESULT_SERVER_ERROR, 216, 503},
             Case{"status/204", KRT_HttpLoader::RESULT_INVALID, 219, 204},
             Case{"badstatus", KRT_HttpLoader::RESULT_INVALID, 215, 0},
             Case{"bighead", KRT_HttpLoader::RESULT_INVALID, 215, 0},
         }) {
        EXPECT_FALSE(Get(c.path)) << c.path;
        EXPECT_EQ(m_loader.GetDownloadResult(), c.result) << c.path;
        EXPECT_EQ(m_loader.m_uiLastErrorCode, c.code) << c.path;
        EXPECT_EQ(m_loader.m_uiLastStatus, c.status) << c.path;
        // The start call comes only once a response is accepted, so a refused status must leave no
        // calls, not even an end call.
        EXPECT_TRUE(m_calls.empty()) << c.path;
        ExpectNoFile();
    }
}

TEST_F(HttpLoaderTest, RedirectHandsOverTheAbsoluteAddressAndWritesNothing) {
    const std::string origin = "http://127.0.0.1:" + Port();
    struct Case {
        std::string path;
        std::string target;
    };
    // The address handed over is always complete. For the second row, ".." leaves the directory
    // /redirect/ and gives /files/small.bin. The fourth loses its default port 80, and of two
    // locations the later one wins.
    for (const Case& c : {
             Case{"redirect/302?to=" + origin + "/files/small.bin", origin + "/files/small.bin"},
             Case{"redirect/301?to=../files/small.bin", origin + "/files/small.bin"},
             Case{"redirect/307?to=%2Fchunked%2Fsmall.bin", origin + "/chunked/small.bin"},
             Case{"redirect/302?to=http%3A%2F%2Felsewhere%3A80%2Fx", "http://elsewhere/x"},
             Case{"two-locations?first=%2Ffirst&second=%2Fsecond", origin + "/second"},
         }) {
        // A redirect counts as success for the return value; the caller has to ask for the result
        // code to notice that no file was written.
        EXPECT_TRUE(Get(c.path)) << c.path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_REDIRECT) << c.path;
        EXPECT_EQ(m_loader.GetNewRedirectedFileName(), c.target) << c.path;
        EXPECT_TRUE(m_calls.empty());
        ExpectNoFile();
    }
}

TEST_F(HttpLoaderTest, RedirectOutsidePlainHttpIsRefused) {
    // Three targets use another scheme, and the last path asks for a bare 302 without naming any
    // target. All four end in the same refusal.
    for (const char* path : {"redirect/302?to=https%3A%2F%2F127.0.0.1%2Fx",
                             "redirect/302?to=file%3A%2F%2F%2Fetc%2Fpasswd",
                             "redirect/301?to=ftp%3A%2F%2Fhost%2Ff", "status/302"}) {
        EXPECT_FALSE(Get(path)) << path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_INVALID) << path;
        EXPECT_EQ(m_loader.m_uiLastErrorCode, 218u) << path;
        // The refused address must not be handed over, or a caller could go on and load it.
        EXPECT_EQ(m_loader.GetNewRedirectedFileName(), "") << path;
    }
}

TEST_F(HttpLoaderTest, RedirectChainsEndAfterTenRedirects) {
    int redirects = 0;
    // Follow passes no count along, so the loader itself has to remember the length of the chain
    // from one download to the next.
    EXPECT_TRUE(Follow(s_files->server().Url("/chain/5/mid.bin"), &redirects));
    EXPECT_EQ(redirects, 5);
    EXPECT_EQ(ReadWholeFile(Local()), ReadWholeFile(Source("mid.bin")));

    EXPECT_TRUE(Follow(s_files->server().Url("/chain/10/small.bin"), &redirects));
    EXPECT_EQ(redirects, 10);
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE);

    // The eleventh redirect is answered with a refusal instead of a new address. Follow counts
    // only redirects it is told to take, so its count stays at 10 for both the long chain and the
    // endless one.
    for (const char* path : {"/chain/11/small.bin", "/loop"}) {
        EXPECT_FALSE(Follow(s_files->server().Url(path), &redirects)) << path;
        EXPECT_EQ(redirects, 10) << path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_INVALID) << path;
        EXPECT_EQ(m_loader.m_uiLastErrorCode, 218u) << path;
    }
    // A refused chain is over: the next download starts a chain of its own.
    EXPECT_TRUE(Follow(s_files->server().Url("/chain/1/small.bin"), &redirects));
    EXPECT_EQ(redirects, 1);
}

TEST_F(HttpLoaderTest, GetRequestNamesThePathOnceItsQueryAndTheHostWithItsPort) {
    // No, one or two leading slashes must all lead to the same single slash in the request line.
    for (const char* path : {"echo/a", "/echo/a", "//echo/a"}) {
        ASSERT_TRUE(Get(path, "idx=$1$")) << path;
        const auto request = nlohmann::json::parse(ReadWholeFile(Local()));
        EXPECT_EQ(request["request_line"], "GET /echo/a?idx=$1$ HTTP/1.1") << path;
        // Overwrites the local file, which is why the first request was parsed into a variable
        // before. Without a query the request line must not end in a stray "?".
        ASSERT_TRUE(Get(path)) << path;
        EXPECT_EQ(nlohmann::json::parse(ReadWholeFile(Local()))["request_line"],
                  "GET /echo/a HTTP/1.1")
            << path;
        // Built with json::array because a plain list of string pairs would become a JSON object,
        // which would not compare equal to an array. This way the order of the headers is checked
        // too.
        const auto headers = nlohmann::json::array({{"Host", "127.0.0.1:" + Port()},
                                                    {"User-Agent", "TovKRT-Client"},
                                                    {"Accept", "*/*"},
                                                    {"Connection", "close"}});
        EXPECT_EQ(request["headers"], headers);
    }
}

TEST_F(HttpLoaderTest, PostSendsTheQueryAsAFormBody) {
    ASSERT_TRUE(m_loader.SyncDownload("127.0.0.1", Port(), "echo/index", "idx=$12;34$", Local(),
                                      KRT_HttpLoader::kModePost));
    const auto request = nlohmann::json::parse(ReadWholeFile(Local()));
    EXPECT_EQ(request["request_line"], "POST /echo/index HTTP/1.1");
    EXPECT_EQ(request["body"], "idx=$12;34$");
    // The query moves from the request line into the body, and Content-Length counts its bytes:
    // "idx=$12;34$" has 11.
    const auto headers = nlohmann::json::array({{"Host", "127.0.0.1:" + Port()},
                                                {"User-Agent", "TovKRT-Client"},
                                                {"Content-Type", "application/x-www-form-urlencoded"},
                                                {"Content-Length", "11"},
                                                {"Accept", "*/*"},
                                                {"Connection", "close"}});
    EXPECT_EQ(request["headers"], headers);
}

TEST_F(HttpLoaderTest, BodyThatBreaksOffIsAFailureAndLeavesNoFile) {
    for (const char* path : {"truncated/mid.bin", "chunked-truncated/x"}) {
        // A body that breaks off leaves by an exception, unlike a refused status, which returns
        // false.
        EXPECT_THROW(Get(path), boost::system::system_error) << path;
        EXPECT_NE(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE) << path;
        ExpectNoFile();
        // The end call is made even when an exception leaves the loader, so a progress display can
        // close.
        EXPECT_EQ(m_calls.back(), (Call{1, 0, L""})) << path;
    }
}

TEST_F(HttpLoaderTest, AChunkLineLongerThanTheReadBufferBreaksTheDownloadOff) {
    // The bytes of a chunk's size line or of a trailer field wait in the read buffer until
    // the line ends: a server that never ends one would have them grow for as long as it
    // sends. A line of ordinary length is read as any other.
    const std::string limit = std::to_string(KRT_HttpLoader::kReadBufferLimit);
    for (const std::string part : {"extension", "trailer"}) {
        ASSERT_TRUE(Get("long-chunk-line?part=" + part + "&size=1000")) << part;
        EXPECT_EQ(ReadWholeFile(Local()), "hello") << part;
        EXPECT_THROW(Get("long-chunk-line?part=" + part + "&size=" + limit), boost::system::system_error)
            << part;
        EXPECT_NE(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE) << part;
        // The body that broke off never touched the name: the earlier whole one stays.
        EXPECT_EQ(ReadWholeFile(Local()), "hello") << part;
        // ExpectNoFile would be wrong here, since the whole file from the first download is
        // supposed to remain.
        ExpectNothingUnfinished();
    }
}

TEST_F(HttpLoaderTest, SilentServerEndsAtTheTimeOut) {
    m_network.SetTimeout(200);
    for (const char* path : {"stall", "silent"}) {
        // Written as try and catch because the error code matters, not just the type. ADD_FAILURE
        // is reached only if the download returns normally.
        try {
            Get(path);
            ADD_FAILURE() << path << " did not fail";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::asio::error::timed_out) << path;
        }
        EXPECT_NE(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE) << path;
        ExpectNoFile();
    }
}

TEST_F(HttpLoaderTest, AbortMidTransferIsNeverSuccess) {
    m_abortAfterCalls = 2; // the first progress report sets the flag
    // At 20000 bytes a piece, the first report at 102400 bytes falls into the sixth piece. The
    // file is more than twice that long, so the abort strikes while data is still due.
    EXPECT_FALSE(Get("slow/mid.bin?piece=20000&delay=0.01"));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_ABORTED);
    EXPECT_EQ(m_loader.m_uiLastErrorCode, 206u);
    // An abort reports no HTTP status, although the body had already begun to arrive.
    EXPECT_EQ(m_loader.m_uiLastStatus, 0u);
    EXPECT_EQ(m_calls.back(), (Call{1, 0, L""}));
    ExpectNoFile();
    EXPECT_TRUE(m_abort); // the loader never clears it

    // A set flag stops the next download before it connects.
    EXPECT_FALSE(Get("files/small.bin"));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_ABORTED);
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(HttpLoaderTest, AbortFromAnotherThreadEndsAWaitingRead) {
    m_network.SetTimeout(30000); // far beyond the test's own time-out
    std::atomic<bool> started{false};
    // Replaces the fixture's callback, so m_calls stays empty in this test. The lambda refers to
    // the local started and is good only while this test body runs.
    m_loader.SetCBFunction([&](uint32_t, int, int a, int b, const wchar_t*) {
        if (a == 0 && b == 1)
            started = true;
    });
    // Waits for the start call before raising the flag, so that the abort meets a loader already
    // reading the body and not one that has yet to connect.
    std::thread aborter([&] {
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_abort = true;
    });
    // Must not be a fatal assertion: returning before the join would destroy a running
    // std::thread, which ends the whole program.
    EXPECT_FALSE(Get("stall")); // waits for 990 bytes that never come
    aborter.join();
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_ABORTED);
    ExpectNoFile();
}

TEST_F(HttpLoaderTest, NullAbortFlagIsAllowed) {
    // Undoes the pointer set by the fixture, so the loader has to run without any flag to look at.
    m_loader.SetAbortFlagPtr(nullptr);
    EXPECT_TRUE(Get("files/small.bin"));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE);
}

TEST_F(HttpLoaderTest, BodyOverTheDownloadLimitIsRefused) {
    KRTConfig config;
    // The config object is not passed to the loader, yet its limit applies to the downloads below,
    // so it has to be set before them.
    config.SetMaxDownloadSize(100000);
    // The first body is one byte over the limit. The chunked one gives no total in advance, so its
    // bytes have to be counted as they arrive.
    for (const char* path : {"huge?size=100001", "huge-chunked?size=300000"}) {
        EXPECT_FALSE(Get(path)) << path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_INVALID) << path;
        EXPECT_EQ(m_loader.m_uiLastErrorCode, 205u) << path;
        ExpectNoFile();
    }
    // The limit itself is still allowed; only a larger body is refused.
    EXPECT_TRUE(Get("huge?size=100000"));
    EXPECT_EQ(fs::file_size(Local()), 100000u);
}

TEST_F(HttpLoaderTest, ABodyBelowTheMinimumRateFailsWithTheTimeOutCode) {
    KRTConfig config;
    config.SetMinDownloadRate(2000);
    config.SetDownloadRateWindow(300);
    // The rows work out to about 500, 12500 and 200000 bytes a second against a floor of 2000, so
    // only the first one falls below it.
    const struct {
        const char* path;
        bool done;
    } cases[] = {
        {"slow/small.bin?piece=25&delay=0.05", false}, // 500 bytes a second, each read in time
        {"slow/small.bin?piece=250&delay=0.02", true}, // the floor is an average, not per read
        {"slow/mid.bin?piece=2000&delay=0.01", true},  // several windows, each well above it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.path), c.done) << c.path;
        if (c.done) {
            EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE) << c.path;
            continue;
        }
        // Too slow a body returns false with code 220, whereas a server that falls silent ends in
        // an exception.
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_INVALID) << c.path;
        EXPECT_EQ(m_loader.m_uiLastErrorCode, 220u) << c.path;
        // The response head was in order, so its status stays readable after the failure.
        EXPECT_EQ(m_loader.m_uiLastStatus, 200u) << c.path;
        EXPECT_EQ(m_calls.back(), (Call{1, 0, L""})) << "the progress display closes";
        ExpectNoFile();
    }
}

TEST_F(HttpLoaderTest, RequestsThatCannotBeSentAreRefused) {
    // An unknown mode or an empty host is turned down before a request is made, which leaves the
    // result at RESULT_NONE rather than RESULT_INVALID.
    EXPECT_FALSE(m_loader.SyncDownload("127.0.0.1", Port(), "files/small.bin", "", Local(), 2));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_NONE);
    EXPECT_FALSE(m_loader.SyncDownload("", Port(), "files/small.bin", "", Local(), 0));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_NONE);
    // A space would split the request line and a line break would add a header of its own, so both
    // are refused with code 201 instead of being sent.
    for (const char* path : {"files/a b", "files/x\r\nX-Evil: 1"}) {
        EXPECT_FALSE(Get(path)) << path;
        EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_INVALID);
        EXPECT_EQ(m_loader.m_uiLastErrorCode, 201u);
    }
    EXPECT_EQ(m_loader.GetNewHost(), "");
    EXPECT_EQ(m_loader.GetNewPath(), "");
}

TEST_F(HttpLoaderTest, ConnectionFailureThrowsAStandardException) {
    std::string port;
    {
        // Starts a server only to learn a port and stops it at the end of the block, so that
        // nothing should be listening there afterwards. The server is declared second and
        // therefore goes before its directory.
        quelm::test::TempDir empty;
        quelm::test::LoopbackHttpServer gone(empty.str());
        port = gone.PortText();
    }
    EXPECT_THROW(m_loader.SyncDownload("127.0.0.1", port, "x", "", Local(), 0), std::exception);
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_NONE);
}

TEST_F(HttpLoaderTest, AsyncDownloadReportsFailuresByResultOnly) {
    EXPECT_TRUE(m_loader.ASyncDownload("127.0.0.1", Port(), "files/mid.bin", Local()));
    // The result and the file are checked right after the call with no waiting, so despite its
    // name the download must be over when the call returns.
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_DONE);
    EXPECT_EQ(ReadWholeFile(Local()), ReadWholeFile(Source("mid.bin")));

    EXPECT_TRUE(m_loader.ASyncDownload("127.0.0.1", Port(), "echo/x", Local()));
    // Entry 1 of the header list is the User-Agent and its element 1 the value, which differs from
    // the one SyncDownload sends.
    EXPECT_EQ(nlohmann::json::parse(ReadWholeFile(Local()))["headers"][1][1], "TovKRT-Client (Mac OSX)");

    EXPECT_TRUE(m_loader.ASyncDownload("127.0.0.1", Port(), "status/404", Local()));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_CLIENT_ERROR);
    // The same broken body makes SyncDownload throw. Here the exception stays inside, the call
    // still returns true, and only RESULT_NONE shows the failure; false is left for a request with
    // no host.
    EXPECT_TRUE(m_loader.ASyncDownload("127.0.0.1", Port(), "truncated/mid.bin", Local()));
    EXPECT_EQ(m_loader.GetDownloadResult(), KRT_HttpLoader::RESULT_NONE);
    EXPECT_FALSE(m_loader.ASyncDownload("", Port(), "files/mid.bin", Local()));
}

} // namespace

} // namespace KRT_HttpLoader_net_test
