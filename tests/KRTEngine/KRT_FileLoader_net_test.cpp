// The file loader's downloads against Python's http.server on 127.0.0.1
// (loopback_http_server.py): where a download goes, what is asked of the server, redirects,
// failures, aborts and progress reports. hashlib and zlib judge bytes and file names.
#include "import/KRT_FileLoader.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRT_ASIONetwork.h"
#include "UtfConverter.h"
#include "runtime/KRT_ICallbackPoster.h"

#include "LoopbackServer.h"
#include "ServedFiles.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace KRT_FileLoader_net_test {

namespace {

namespace fs = std::filesystem;

// One progress report as the callback received it. The defaulted comparison lets whole sequences
// of reports be compared as vectors.
struct Call {
    int done;
    int total;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the numbers in failure messages
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "(" << call.done << ", " << call.total << ")";
}

// How the controller reads a report: "finished" when done >= total >= 0, not both 0.
bool ReadsFinished(const Call& call) {
    // The closing report (1, 0) reads as finished, since 1 >= 0 and 0 >= 0. The opening (0, 1)
    // does not, and with a negative total no count does.
    return call.done >= call.total && call.total >= 0 && !(call.done == 0 && call.total == 0);
}

struct Posted {
    int32_t code;
    std::wstring text;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& posted) {
    // The text is wide and the stream is narrow, so it is converted to UTF-8 first.
    return out << "(" << posted.code << ", " << UtfConverter::ToUtf8(posted.text) << ")";
}

// Stands in for the engine as receiver of status records. It installs itself for as long as it
// lives, so only one may exist at a time.
class RecordingPoster : public KRT_ICallbackPoster {
public:
    RecordingPoster() { Set(this); }
    ~RecordingPoster() override { Set(nullptr); }
    void PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) override {
        // The loader must post all its records under kind 1, so this is checked here once for all
        // tests and the kind is not kept.
        EXPECT_EQ(kind, 1u);
        records.push_back({code, text});
    }
    std::vector<Posted> records;
};

using quelm::test::ReadWholeFile;

std::wstring W(const std::string& text) {
    return UtfConverter::FromUtf8(text);
}

// The download name of an address by zlib: the complement of the CRC-32 of its characters
// as 4 little-endian bytes each, in decimal, and ".del".
std::wstring PythonDownloadName(const std::wstring& url) {
    // The address goes in through stdin, so it needs no quoting. The codec with the explicit byte
    // order adds no byte order mark, which would otherwise be hashed along with the characters.
    return W(quelm::test::RunPython("import sys, zlib\n"
                                    "data = sys.stdin.buffer.read().decode('utf-8').encode('utf-32-le')\n"
                                    "sys.stdout.write('%d.del' % (zlib.crc32(data) ^ 0xFFFFFFFF))\n",
                                    UtfConverter::ToUtf8(url)));
}

// The server and its files are shared by the whole suite, while the cache folder, the services and
// the loader are made anew for each test. A test therefore starts with no downloads, no records
// and no abort pending.
class FileLoaderNetTest : public ::testing::Test {
protected:
    static constexpr size_t kMidSize = quelm::test::ServedRandomFiles::kMidSize;
    static constexpr size_t kBigSize = quelm::test::ServedRandomFiles::kBigSize;

    static void SetUpTestSuite() { s_files = new quelm::test::ServedRandomFiles; }
    static void TearDownTestSuite() { delete s_files; }

    FileLoaderNetTest() {
        m_network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
        // Station and window are handed in here only to be recognised again in the callback, which
        // checks that the loader passes both through unchanged.
        m_loader.SetCurrentStation(7);
        m_loader.SetCurrentRenderWindowHandle(3);
        m_loader.SetCBFunction([this](uint32_t station, int window, int done, int total, const wchar_t*) {
            EXPECT_EQ(station, 7u);
            EXPECT_EQ(window, 3);
            m_calls.push_back({done, total});
            // Zero means no abort. Because the size is compared for equality, the abort comes at
            // exactly the given report, counted from the start of the current Load.
            if (m_abortAfterCalls && m_calls.size() == m_abortAfterCalls)
                m_loader.Abort();
        });
    }

    static std::wstring Url(const std::string& path) { return W(s_files->server().Url(path)); }
    static std::wstring HostAndPort() { return L"127.0.0.1:" + W(s_files->server().PortText()); }
    static fs::path Source(const std::string& name) { return s_files->root() / name; }
    fs::path Cached(const std::wstring& name) const { return m_cache.path() / name; }

    int Load(const std::wstring& url, const std::wstring& request = L"") {
        // Reports, records and the local name are emptied first, so the checks after a Load see
        // that download alone, also where a test loads several times.
        m_calls.clear();
        m_poster.records.clear();
        m_local.clear();
        return m_loader.LoadFile(url, m_local, request);
    }

    // Loads url and every address it redirects to, as the loader's callers do.
    int Follow(std::wstring url, int* redirects) {
        *redirects = 0;
        // The bound lies well above the ten redirects the loader allows. Should the loader ever
        // stop counting, the result is -1 and a failed check, not a test that hangs.
        for (int i = 0; i < 50; ++i) {
            const int result = Load(url);
            if (result != KRT_FileLoader::RESULT_REDIRECTED)
                return result;
            ++*redirects;
            url = m_local;
        }
        return -1;
    }

    // The echo addresses answer with a JSON description of the request as the server received it.
    // It is saved like any other download, so it is read back from m_local.
    nlohmann::json Echo() const { return nlohmann::json::parse(ReadWholeFile(m_local)); }

    // Counts the loader's own files by their ending; other files a test puts into the folder, such
    // as curl's copy, do not disturb the number.
    size_t DownloadsInCache() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(m_cache.path()))
            count += entry.path().extension() == ".del";
        return count;
    }

    static quelm::test::ServedRandomFiles* s_files;

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The cache folder is therefore there before anything else and removed last, and the
    // loader goes before the poster, the network and the settings.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    KRTConfig m_config;
    KRT_ASIONetwork m_network;
    RecordingPoster m_poster;
    KRT_FileLoader m_loader;
    size_t m_abortAfterCalls = 0;
    std::vector<Call> m_calls;
    std::wstring m_local;
};

quelm::test::ServedRandomFiles* FileLoaderNetTest::s_files = nullptr;

TEST_F(FileLoaderNetTest, DownloadsIntoTheCacheUnderTheHashOfTheWholeAddress) {
    const std::wstring url = Url("/files/big.bin");
    ASSERT_EQ(Load(url), KRT_FileLoader::RESULT_DONE);
    // The name covers the whole address including the port, which is known only once the server
    // runs, so it is computed on the spot.
    EXPECT_EQ(m_local, Cached(PythonDownloadName(url)).wstring());
    // curl fetches the same address as a second client; hashlib judges the three files.
    const std::string byCurl = (m_cache.path() / "curl.bin").string();
    ASSERT_EQ(quelm::test::RunCommand("curl -s -S --max-time 30 -o '" + byCurl + "' '" +
                                      s_files->server().Url("/files/big.bin") + "'"),
              0);
    // The order is the loader's file, the served original, curl's copy. The third tells a fault of
    // the server from one of the loader: if curl's copy differs too, the server sent something
    // else.
    const auto hashes = quelm::test::Sha256OfFiles(
        {fs::path(m_local).string(), Source("big.bin").string(), byCurl});
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], hashes[2]);
    EXPECT_TRUE(m_poster.records.empty());
}

TEST_F(FileLoaderNetTest, AddressesEndingInOneNameKeepTheirOwnFiles) {
    ASSERT_EQ(Load(Url("/echo/one/file.krt")), KRT_FileLoader::RESULT_DONE);
    const std::wstring first = m_local;
    EXPECT_EQ(Echo()["target"], "/echo/one/file.krt");
    ASSERT_EQ(Load(Url("/echo/two/file.krt")), KRT_FileLoader::RESULT_DONE);
    EXPECT_NE(m_local, first);
    EXPECT_EQ(Echo()["target"], "/echo/two/file.krt");
    // Points Echo back at the first download, to show that the second did not overwrite it.
    m_local = first;
    EXPECT_EQ(Echo()["target"], "/echo/one/file.krt");
    // Whatever the address holds, the download is a plain name in the cache folder.
    for (const char* path : {"/echo/../../../../tmp/x.krt", "/echo/%2e%2e/%2E%2E/x", "/echo/"}) {
        ASSERT_EQ(Load(Url(path)), KRT_FileLoader::RESULT_DONE) << path;
        // Dot segments, plain or escaped, must not lead out of the folder. They cannot, as only
        // the hash of the address goes into the name.
        EXPECT_EQ(fs::path(m_local).parent_path(), m_cache.path()) << path;
        EXPECT_EQ(fs::path(m_local).filename().wstring(), PythonDownloadName(Url(path))) << path;
    }
}

TEST_F(FileLoaderNetTest, LoadersOfOtherSlotsKeepTheirDownloadsOfAnAddressApart) {
    // Import workers download side by side, each with its own loader: two of them fetching
    // one address at once must not write into one file.
    const std::wstring url = Url("/files/mid.bin");
    KRT_FileLoader other;
    other.SetDownloadSlot(3);
    std::wstring otherLocal;
    ASSERT_EQ(other.LoadFile(url, otherLocal, L""), KRT_FileLoader::RESULT_DONE);
    ASSERT_EQ(Load(url), KRT_FileLoader::RESULT_DONE);
    const std::wstring name = PythonDownloadName(url);
    EXPECT_EQ(m_local, Cached(name).wstring());
    // The slot goes between hash and ending: the last 4 characters, ".del", are cut off, so
    // "123.del" becomes "123_3.del" for slot 3. The fixture's loader was given no slot and has no
    // such suffix.
    EXPECT_EQ(otherLocal, Cached(name.substr(0, name.size() - 4) + L"_3.del").wstring());
    EXPECT_EQ(ReadWholeFile(fs::path(otherLocal).string()), ReadWholeFile(Source("mid.bin").string()));
    EXPECT_EQ(DownloadsInCache(), 2u);
}

TEST_F(FileLoaderNetTest, AnotherPlayersDownloadOfTheSameAddressLeavesTheWholeFileAlone) {
    // Two players on one cache folder number their workers alike, so their loaders of one
    // slot download an address under one name: what one has downloaded stays whole while
    // the other's download of it is still coming, until the other's takes its place whole.
    const std::wstring url = Url("/slow/mid.bin?piece=50000&delay=0.2");
    const std::string whole = ReadWholeFile(Source("mid.bin").string());
    ASSERT_EQ(Load(url), KRT_FileLoader::RESULT_DONE);
    ASSERT_EQ(ReadWholeFile(fs::path(m_local).string()), whole);

    KRT_FileLoader other; // the same slot as this one's
    std::atomic<bool> coming{false};
    other.SetCBFunction([&](uint32_t, int, int done, int total, const wchar_t*) {
        // True only in the middle of a transfer: the opening report (0, 1) fails the first half,
        // the closing one (1, 0) the second.
        if (done > 0 && done < total)
            coming = true;
    });
    std::wstring otherLocal;
    std::atomic<int> otherResult{-1};
    std::thread second([&] { otherResult = other.LoadFile(url, otherLocal, L""); });
    // Waits up to 30 seconds, 3000 looks of 10 ms each, and stops early if the download ends, so a
    // failure does not use up the whole time.
    for (int look = 0; look < 3000 && !coming && otherResult == -1; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // EXPECT and not ASSERT between start and join: leaving the test here would destroy a running
    // thread and terminate the process.
    EXPECT_TRUE(coming.load());
    EXPECT_EQ(ReadWholeFile(fs::path(m_local).string()), whole) << "while the other's comes";
    // otherLocal is a plain string written by the second thread, so it may be read only after the
    // join.
    second.join();
    EXPECT_EQ(otherResult.load(), KRT_FileLoader::RESULT_DONE);
    EXPECT_EQ(otherLocal, m_local);
    EXPECT_EQ(ReadWholeFile(fs::path(m_local).string()), whole);
}

TEST_F(FileLoaderNetTest, HostPortAndPathReachTheServer) {
    ASSERT_EQ(Load(L"http://" + HostAndPort() + L"/echo/dir/file.krt"), KRT_FileLoader::RESULT_DONE);
    const nlohmann::json echo = Echo();
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["target"], "/echo/dir/file.krt");
    // Without this flag a request that carried no Host field at all would pass, as the check in
    // the loop would never run.
    bool hostSeen = false;
    for (const auto& field : echo["headers"])
        if (field[0] == "Host") {
            EXPECT_EQ(field[1], UtfConverter::ToUtf8(HostAndPort()));
            hostSeen = true;
        }
    EXPECT_TRUE(hostSeen);

    // The path goes out escaped as UTF-8; escapes that name a separator stay escaped.
    ASSERT_EQ(Load(Url("/echo/a b/\u00e9t\u00e9%2Fx%41")), KRT_FileLoader::RESULT_DONE);
    // The space becomes %20 and each e with an acute accent its two UTF-8 bytes, %C3%A9. The
    // escaped slash stays %2F, because as a plain slash it would split the path, while the
    // needless escape %41 becomes the letter A.
    EXPECT_EQ(Echo()["target"], "/echo/a%20b/%C3%A9t%C3%A9%2FxA");
}

TEST_F(FileLoaderNetTest, RequestGoesAsAFormBodyAndEmptyRequestAsAPlainGet) {
    ASSERT_EQ(Load(Url("/echo/scene.krt"), L"1a2b$1-3,7"), KRT_FileLoader::RESULT_DONE);
    nlohmann::json echo = Echo();
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["target"], "/echo/scene.krt");
    // The request is set between two dollar signs after "idx=", and its own dollar sign goes out
    // as it stands.
    EXPECT_EQ(echo["body"], "idx=$1a2b$1-3,7$");

    ASSERT_EQ(Load(Url("/echo/scene.krt")), KRT_FileLoader::RESULT_DONE);
    echo = Echo();
    EXPECT_EQ(echo["method"], "GET");
    EXPECT_EQ(echo["target"], "/echo/scene.krt");
    EXPECT_EQ(echo["body"], "");
}

TEST_F(FileLoaderNetTest, PostThatBreaksOffIsRetriedByGet) {
    ASSERT_EQ(Load(Url("/getonly/mid.bin"), L"RequestFullKrtFile"), KRT_FileLoader::RESULT_DONE);
    EXPECT_EQ(ReadWholeFile(m_local), ReadWholeFile(Source("mid.bin")));
    // The broken first attempt leaves no record: what counts is the outcome of the whole load, and
    // that succeeded.
    EXPECT_TRUE(m_poster.records.empty());
}

TEST_F(FileLoaderNetTest, GetThatFollowsABrokenPostStillCarriesTheRequest) {
    ASSERT_EQ(Load(Url("/getonly-echo/scene.krt"), L"1a2b$1-3,7"), KRT_FileLoader::RESULT_DONE);
    const nlohmann::json echo = Echo();
    EXPECT_EQ(echo["method"], "GET");
    // A GET has no body here, so the same "idx=" text moves into the query. Without it the server
    // could not tell which part was asked for.
    EXPECT_EQ(echo["target"], "/getonly-echo/scene.krt?idx=$1a2b$1-3,7$");
    EXPECT_EQ(echo["body"], "");
    EXPECT_TRUE(m_poster.records.empty());
}

TEST_F(FileLoaderNetTest, HttpErrorsFailWithTheirRecordAndNoRetry) {
    const struct {
        const char* path;
        int32_t code;
        const wchar_t* status;
    } cases[] = {
        {"/status/404", 217, L"404"},
        {"/status/500", 216, L"500"},
        {"/status/204", 219, L"204"},
        {"/badstatus", 215, L"0"},
    };
    for (const auto& c : cases) {
        // Both forms are tried, a plain GET and a POST. An HTTP status is an answer and not a
        // broken connection, so the POST must not be repeated as a GET.
        for (const wchar_t* request : {L"", L"RequestFullKrtFile"}) {
            EXPECT_EQ(Load(Url(c.path), request), KRT_FileLoader::RESULT_FAILED) << c.path;
            const std::wstring path = W(c.path).substr(1);
            // Comparing the whole vector also fixes the number of records at one for each load. A
            // 204 counts as a failure too, as it brings no content, and a malformed status line is
            // recorded with status 0.
            EXPECT_EQ(m_poster.records,
                      (std::vector<Posted>{{c.code, std::wstring(c.status) + L"|http://" +
                                                        HostAndPort() + L"/" + path}}))
                << c.path;
            EXPECT_FALSE(fs::exists(m_local)) << c.path;
        }
    }
    EXPECT_EQ(DownloadsInCache(), 0u);
}

TEST_F(FileLoaderNetTest, BrokenTransfersAreExceptionsAndLeaveNoFile) {
    std::string gonePort;
    {
        quelm::test::TempDir empty;
        // A server that is started only to learn a port and stopped at the end of the block.
        // Connecting to that port afterwards should find nobody listening.
        quelm::test::LoopbackHttpServer gone(empty.str());
        gonePort = gone.PortText();
    }
    for (const std::wstring& url : {Url("/truncated/big.bin"), Url("/chunked-truncated/x"),
                                    L"http://127.0.0.1:" + W(gonePort) + L"/files/small.bin"}) {
        // The request makes these loads start as a POST, so the GET that follows a broken POST
        // fails as well. Still only one record may come out of both attempts.
        EXPECT_EQ(Load(url, L"RequestFullKrtFile"), KRT_FileLoader::RESULT_FAILED);
        ASSERT_EQ(m_poster.records.size(), 1u);
        EXPECT_EQ(m_poster.records[0].code, 211);
        EXPECT_FALSE(m_poster.records[0].text.empty());
    }
    EXPECT_EQ(DownloadsInCache(), 0u);
}

TEST_F(FileLoaderNetTest, RedirectsHandTheNextAddressToTheCaller) {
    ASSERT_EQ(Load(Url("/redirect/302?to=/files/small.bin")), KRT_FileLoader::RESULT_REDIRECTED);
    // The server named only a path. The loader completes it with the host and port of the address
    // it asked, so the caller can load the result as it is.
    EXPECT_EQ(m_local, Url("/files/small.bin"));
    EXPECT_EQ(DownloadsInCache(), 0u);

    int redirects = 0;
    ASSERT_EQ(Follow(Url("/chain/5/mid.bin"), &redirects), KRT_FileLoader::RESULT_DONE);
    EXPECT_EQ(redirects, 5);
    EXPECT_EQ(ReadWholeFile(m_local), ReadWholeFile(Source("mid.bin")));

    // A loop ends after ten redirects in a row.
    EXPECT_EQ(Follow(Url("/loop"), &redirects), KRT_FileLoader::RESULT_FAILED);
    // The loader keeps the count across LoadFile calls: ten loads answer RESULT_REDIRECTED and the
    // eleventh fails. The five redirects of the chain above are not counted in, since the download
    // that ended them started the count afresh.
    EXPECT_EQ(redirects, 10);
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 218);
}

TEST_F(FileLoaderNetTest, RedirectsOutOfPlainHttpAreRefused) {
    for (const char* target : {"file:///etc/passwd", "/etc/passwd%00", "ftp://127.0.0.1/x",
                               "https://127.0.0.1/x", "mms://127.0.0.1/x"}) {
        // The target travels inside a query, so everything in it is escaped, the slashes, colons
        // and percent signs too; otherwise the server would read a different target.
        const std::string location = quelm::test::RunPython(
            "import sys, urllib.parse\nsys.stdout.write(urllib.parse.quote(sys.stdin.read(), safe=''))\n",
            target);
        const int result = Load(Url("/redirect/302?to=" + location));
        if (result == KRT_FileLoader::RESULT_REDIRECTED) {
            // Only a path on the same server may come back.
            EXPECT_EQ(m_local.rfind(Url("/"), 0), 0u) << target;
            continue;
        }
        EXPECT_EQ(result, KRT_FileLoader::RESULT_FAILED) << target;
        ASSERT_EQ(m_poster.records.size(), 1u) << target;
        EXPECT_EQ(m_poster.records[0].code, 218) << target;
    }
}

TEST_F(FileLoaderNetTest, HostileAddressesAreRefusedBeforeConnecting) {
    // In order: an overlong address, an escape cut short, an escape that is not UTF-8, no host, a
    // zero character after the port, and a scheme other than http. The zero is added as a counted
    // string, because a literal would end at it.
    const std::wstring refused[] = {
        L"http://" + HostAndPort() + L"/files/" + std::wstring(5000, L'a'),
        L"http://" + HostAndPort() + L"/files/100%",
        L"http://" + HostAndPort() + L"/files/%ff",
        L"http:///files/small.bin",
        L"http://" + HostAndPort() + std::wstring(1, L'\0') + L"/x",
        L"ftp://" + HostAndPort() + L"/files/small.bin",
    };
    for (const std::wstring& url : refused) {
        EXPECT_EQ(Load(url), KRT_FileLoader::RESULT_FAILED);
        ASSERT_EQ(m_poster.records.size(), 1u);
        EXPECT_EQ(m_poster.records[0].code, 201);
        // Not even the opening report (0, 1) was made, so the refusal came before the download
        // began.
        EXPECT_TRUE(m_calls.empty());
    }
    // A header injected through the address never leaves.
    EXPECT_EQ(Load(L"http://" + HostAndPort() + L"/echo/x\r\nX-Evil: 1"), KRT_FileLoader::RESULT_DONE);
    const nlohmann::json echo = Echo();
    for (const auto& field : echo["headers"])
        EXPECT_NE(field[0], "X-Evil");
    // The line break goes out as %0D%0A inside the path, so what looked like a header stays part
    // of the request line.
    EXPECT_EQ(echo["target"], "/echo/x%0D%0AX-Evil:%201");
}

TEST_F(FileLoaderNetTest, BodyOverTheDownloadLimitFails) {
    // The body of 300000 bytes comes chunked, without a length announced beforehand, so the loader
    // can notice the limit of 100000 only by counting what arrives.
    m_config.SetMaxDownloadSize(100000);
    EXPECT_EQ(Load(Url("/huge-chunked?size=300000")), KRT_FileLoader::RESULT_FAILED);
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 205);
    EXPECT_EQ(DownloadsInCache(), 0u);
}

// Every address downloads into a file of its own: a peer naming ever new addresses must not
// fill the disk. The settings' bound holds in files (the default) and in bytes, the downloads
// written longest ago going first and the newest always staying.
TEST_F(FileLoaderNetTest, TheCacheFolderKeepsBoundedDownloads) {
    const size_t maxFiles = KRTConfig::kDefaultMaxDownloadFiles;
    // A file another download worker wrote counts as well, and is the oldest here.
    const fs::path workersFile = m_cache.path() / "123456_2.del";
    // The temporary stream is closed at the end of the statement, so the file is complete and
    // older than every download that follows.
    std::ofstream(workersFile) << "earlier";
    std::wstring newest;
    // A different query makes a different address and so a file of its own. With the worker's file
    // that is maxFiles + 41 files, of which the 41 oldest have to go.
    for (size_t i = 0; i < maxFiles + 40; ++i) {
        ASSERT_EQ(Load(Url("/files/small.bin?n=" + std::to_string(i))), KRT_FileLoader::RESULT_DONE)
            << i;
        newest = m_local;
    }
    EXPECT_EQ(DownloadsInCache(), maxFiles);
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_FALSE(fs::exists(Cached(PythonDownloadName(Url("/files/small.bin?n=0")))));
    EXPECT_FALSE(fs::exists(workersFile));
    EXPECT_TRUE(m_poster.records.empty());

    // From here the bytes are what binds. The limit holds exactly three of the mid-sized files.
    m_config.SetMaxDownloadBytes(3 * kMidSize);
    std::vector<std::wstring> mids;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Load(Url("/files/mid.bin?n=" + std::to_string(i))), KRT_FileLoader::RESULT_DONE);
        mids.push_back(m_local);
    }
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(m_cache.path()))
        if (entry.path().extension() == ".del")
            bytes += entry.file_size();
    EXPECT_LE(bytes, 3 * kMidSize);
    // Of five downloads the first two are gone and 2, 3 and 4 remain. Those three use up the
    // limit, so all the small files from before must have gone too.
    for (size_t i = 0; i < mids.size(); ++i)
        EXPECT_EQ(fs::exists(mids[i]), i >= 2) << i;
    // The newest download alone past the bound still stays: it is what was asked for.
    m_config.SetMaxDownloadBytes(1);
    ASSERT_EQ(Load(Url("/files/big.bin?n=alone")), KRT_FileLoader::RESULT_DONE);
    EXPECT_EQ(DownloadsInCache(), 1u);
    EXPECT_EQ(fs::file_size(m_local), kBigSize);
}

TEST_F(FileLoaderNetTest, ProgressReadsFinishedOnlyAtTheEnd) {
    ASSERT_EQ(Load(Url("/files/mid.bin")), KRT_FileLoader::RESULT_DONE);
    const int total = static_cast<int>(kMidSize);
    // An opening (0, 1), a report at each further 102400 bytes, and (1, 0) as the close. The close
    // does not repeat the total, so the last count of bytes is never taken for the end.
    EXPECT_EQ(m_calls, (std::vector<Call>{{0, 1}, {102400, total}, {204800, total}, {1, 0}}));

    // Covers bodies with a length, without one, chunked and empty. Where the total is unknown, a
    // report in between must still not read as finished.
    for (const char* path : {"/chunked/big.bin", "/nolength/big.bin", "/files/big.bin", "/empty",
                             "/files/small.bin", "/chunked/small.bin"}) {
        ASSERT_EQ(Load(Url(path)), KRT_FileLoader::RESULT_DONE) << path;
        // At least two reports, so that the first and the last checked below are not the same one.
        ASSERT_GE(m_calls.size(), 2u) << path;
        EXPECT_EQ(m_calls.front(), (Call{0, 1})) << path;
        EXPECT_EQ(m_calls.back(), (Call{1, 0})) << path;
        // Leaves out the last report, the only one that may read as finished.
        for (size_t i = 0; i + 1 < m_calls.size(); ++i)
            EXPECT_FALSE(ReadsFinished(m_calls[i])) << path << " " << m_calls[i];
    }
}

TEST_F(FileLoaderNetTest, AbortStaysSetUntilClearedAndIsNeverSuccess) {
    m_abortAfterCalls = 2; // the first progress report aborts
    EXPECT_EQ(Load(Url("/slow/mid.bin?piece=20000&delay=0.01")), KRT_FileLoader::RESULT_FAILED);
    // An aborted download closes with the same report as a good one. "Finished" therefore says
    // only that it is over; success has to be read from the result.
    EXPECT_EQ(m_calls.back(), (Call{1, 0}));
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 206);
    EXPECT_EQ(DownloadsInCache(), 0u);

    // The next download of the same command (a redirect, the package after its index) is
    // stopped before it connects.
    m_abortAfterCalls = 0;
    EXPECT_EQ(Load(Url("/files/small.bin")), KRT_FileLoader::RESULT_FAILED);
    EXPECT_TRUE(m_calls.empty());
    ASSERT_EQ(m_poster.records.size(), 1u);
    EXPECT_EQ(m_poster.records[0].code, 206);

    // Only this call lifts the abort. Starting another download does not, or a command stopped
    // between two files would carry on with the second.
    m_loader.ClearAbort();
    EXPECT_EQ(Load(Url("/files/small.bin")), KRT_FileLoader::RESULT_DONE);
}

TEST_F(FileLoaderNetTest, AbortFromAnotherThreadEndsAWaitingDownload) {
    m_network.SetTimeout(30000); // far beyond the test's own time-out
    std::atomic<bool> started{false};
    // Replaces the fixture's callback, so m_calls stays empty in this test. The opening report (0,
    // 1) serves as the signal that the download is under way.
    m_loader.SetCBFunction([&](uint32_t, int, int done, int total, const wchar_t*) {
        if (done == 0 && total == 1)
            started = true;
    });
    std::thread aborter([&] {
        // Aborting earlier would only test the refusal before connecting, which the test above
        // covers. This one needs the loader to be waiting for the server.
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_loader.Abort();
    });
    // Blocks this thread, which is why the abort has to come from another one.
    EXPECT_EQ(Load(Url("/stall")), KRT_FileLoader::RESULT_FAILED);
    aborter.join();
    EXPECT_EQ(DownloadsInCache(), 0u);
}

TEST_F(FileLoaderNetTest, ReadTokenCountsADownloadedPackage) {
    // The package writer's minimal scene, served chunked and then counted in blocks; the
    // description's record list gives the number expected.
    const std::string output = quelm::test::RunPython(
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack import samples\n"
        "from kpack.package import Package\n"
        "p = Package(samples.minimal_scene())\n"
        "sys.stdout.write('%d %s' % (len(p.records), p.to_bytes().hex()))\n");
    // The script prints the record count, a blank and the package in hex; hex lets the binary data
    // pass through a text stream unharmed.
    const size_t blank = output.find(' ');
    const int records = std::stoi(output.substr(0, blank));
    const std::string package = quelm::test::FromHex(output.substr(blank + 1));
    // Written into the folder the server serves from, so that it can be downloaded. The temporary
    // stream closes before the request goes out.
    std::ofstream(Source("minimal.krt"), std::ios::binary) << package;
    ASSERT_EQ(Load(Url("/chunked/minimal.krt")), KRT_FileLoader::RESULT_DONE);
    const std::string bytes = ReadWholeFile(m_local);
    ASSERT_EQ(bytes, package);
    int count = 0;
    // Blocks of 33 bytes do not line up with the records, so a record may begin in one block and
    // end in the next and the loader has to remember where it was. The last argument is true for
    // the first block only and starts a new count; the final block may be shorter.
    for (size_t at = 0; at < bytes.size(); at += 33)
        count += m_loader.GetReadToken(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                                       std::min<size_t>(33, bytes.size() - at), at == 0);
    EXPECT_EQ(count, records);
}

} // namespace

} // namespace KRT_FileLoader_net_test
