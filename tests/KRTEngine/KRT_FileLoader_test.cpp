// The file loader's local sources and refusals, in temporary folders: only regular files
// whose real path lies in the cache folder, the bundle folder or a folder the host allows
// are handed on, whatever links, "..", "file://" or overlong names the address holds.
#include "import/KRT_FileLoader.h"

#include "KRTError.h"
#include "KRT_ASIONetwork.h"
#include "import/KRT_LocalSourceFolders.h"
#include "runtime/KRT_ICallbackPoster.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KRT_FileLoader_test {

namespace {

namespace fs = std::filesystem;

struct Posted {
    uint32_t kind;
    int32_t code;
    std::wstring text;
};

class RecordingPoster : public KRT_ICallbackPoster {
public:
    RecordingPoster() { Set(this); }
    ~RecordingPoster() override { Set(nullptr); }
    void PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) override {
        records.push_back({kind, code, text});
    }
    std::vector<Posted> records;
};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// QUELM_BUNDLE_DIR names a temporary folder while it lives.
class ScopedBundleDir : public quelm::test::TempDir {
public:
    ScopedBundleDir() { setenv("QUELM_BUNDLE_DIR", str().c_str(), 1); }
    ~ScopedBundleDir() { unsetenv("QUELM_BUNDLE_DIR"); }
};

class FileLoaderLocalTest : public ::testing::Test {
protected:
    FileLoaderLocalTest() {
        WriteFile(m_cache.path() / "scene.krt", "in the cache");
        fs::create_directories(m_cache.path() / "archives");
        WriteFile(m_cache.path() / "archives" / "clip.bin", "an archive");
        WriteFile(m_bundle.path() / "indicator.krt", "in the bundle");
        WriteFile(m_outside.path() / "secret.txt", "never to be read");
        fs::create_directories(m_outside.path() / "sub");
        WriteFile(m_outside.path() / "sub" / "other.krt", "outside too");
    }

    // The result of loading url; localPath and the posted records are kept.
    int Load(const std::wstring& url) {
        m_local.clear();
        m_poster.records.clear();
        return m_loader.LoadFile(url, m_local, L"");
    }

    static std::wstring W(const fs::path& path) { return path.wstring(); }
    static std::wstring Real(const fs::path& path) { return fs::canonical(path).wstring(); }

    void ExpectRefused(const std::wstring& url) {
        EXPECT_EQ(Load(url), KRT_FileLoader::RESULT_FAILED) << fs::path(url).string();
        ASSERT_EQ(m_poster.records.size(), 1u) << fs::path(url).string();
        EXPECT_EQ(m_poster.records[0].kind, 1u);
        EXPECT_EQ(m_poster.records[0].code, 201);
        EXPECT_EQ(m_poster.records[0].text, url);
    }

    quelm::test::ScopedCacheDir m_cache;
    ScopedBundleDir m_bundle;
    quelm::test::TempDir m_outside;
    KRTError m_error;
    KRT_ASIONetwork m_network;
    RecordingPoster m_poster;
    KRT_FileLoader m_loader;
    std::wstring m_local;
};

TEST_F(FileLoaderLocalTest, SourcesInTheCacheAndBundleFoldersAreUsedByTheirRealPath) {
    const fs::path scene = m_cache.path() / "scene.krt";
    // A linked folder that stays inside the cache folder is followed; what counts is the
    // folder the file is found in.
    fs::create_directory_symlink(m_cache.path() / "archives", m_cache.path() / "more");
    const struct {
        std::wstring url;
        fs::path file;
    } cases[] = {
        {W(scene), scene},
        {L"scene.krt", scene}, // a bare name is looked up in the cache folder
        {L"file://" + W(scene), scene},
        {W(m_cache.path() / "archives" / ".." / "scene.krt"), scene},
        {W(m_cache.path() / "more" / "clip.bin"), m_cache.path() / "archives" / "clip.bin"},
        {W(m_bundle.path() / "indicator.krt"), m_bundle.path() / "indicator.krt"},
        {L"file://" + W(m_bundle.path() / "indicator.krt"), m_bundle.path() / "indicator.krt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.url), KRT_FileLoader::RESULT_DONE) << fs::path(c.url).string();
        EXPECT_EQ(m_local, Real(c.file));
        EXPECT_TRUE(m_poster.records.empty());
    }
}

TEST_F(FileLoaderLocalTest, SourcesOutsideTheAllowedFoldersAreRefused) {
    const fs::path secret = m_outside.path() / "secret.txt";
    fs::create_symlink(secret, m_cache.path() / "escape.krt");
    fs::create_symlink(m_cache.path() / "scene.krt", m_cache.path() / "link.krt");
    fs::create_directory_symlink(m_outside.path(), m_cache.path() / "door");
    fs::create_symlink(m_outside.path() / "sub" / "other.krt", m_bundle.path() / "bundled.krt");
    // A name made of the cache folder's own prefix is not inside it.
    const fs::path sibling = m_cache.path().string() + "-sibling";
    fs::create_directory(sibling);
    WriteFile(sibling / "scene.krt", "beside the cache");
    ASSERT_EQ(mkfifo((m_cache.path() / "pipe.krt").c_str(), 0600), 0);

    std::wstring upward = W(m_cache.path());
    for (const auto& part : fs::relative(secret, m_cache.path()))
        upward += L"/" + part.wstring();

    const std::wstring refused[] = {
        W(secret),
        L"file://" + W(secret),
        L"file:///" + W(secret).substr(1),
        upward,                                          // up and out with ".."
        W(m_cache.path() / "escape.krt"),                // a link out of the cache folder
        W(m_cache.path() / "link.krt"),                  // any link there, skipped (107)
        W(m_cache.path() / "door" / "secret.txt"),       // a linked folder out of it
        L"door/sub/other.krt",                           // the same through a bare name
        W(m_bundle.path() / "bundled.krt"),              // a link out of the bundle folder
        W(sibling / "scene.krt"),
        W(m_cache.path()),                               // a folder is no source
        W(m_cache.path() / "pipe.krt"),                  // nor a FIFO: it would wait for a writer
        L"/etc/passwd",
        L"/dev/zero",
        W(m_cache.path() / "missing.krt"),
        W(m_cache.path()) + L"/scene.krt" + std::wstring(1, L'\0') + L"/../../etc/passwd",
        W(m_cache.path()) + L"/" + std::wstring(5000, L'a') + L".krt",
        W(m_cache.path()) + L"/" + std::wstring(300, L'a') + L"/../scene.krt",
        L"",
    };
    for (const std::wstring& url : refused)
        ExpectRefused(url);
    fs::remove(sibling / "scene.krt");
    fs::remove(sibling);
}

TEST_F(FileLoaderLocalTest, TheLoadedFileIsTheOneJudgedWhateverItsNameLeadsToLater) {
    // The source's folder is exchanged for a link to an outside folder after the load: the
    // file handed on is still the one that was judged, and its path the one to show.
    const fs::path folder = m_cache.path() / "archives" / "show";
    fs::create_directory(folder);
    WriteFile(folder / "a.krt", "inside");
    fs::create_directories(m_outside.path() / "show");
    WriteFile(m_outside.path() / "show" / "a.krt", "outside");
    ASSERT_EQ(Load(W(folder / "a.krt")), KRT_FileLoader::RESULT_DONE);
    fs::rename(folder, m_cache.path() / "archives" / "parked");
    fs::create_directory_symlink(m_outside.path() / "show", folder);
    const KRT_SourceFile loaded = m_loader.TakeLoadedFile();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.shownPath, m_local);
    char bytes[16] = {};
    EXPECT_EQ(::pread(loaded.file.Get(), bytes, sizeof bytes, 0), 6);
    EXPECT_EQ(std::string(bytes), "inside");
    // Taken once; a refused load hands on nothing.
    EXPECT_FALSE(m_loader.TakeLoadedFile());
    ExpectRefused(W(folder / "a.krt"));
    EXPECT_FALSE(m_loader.TakeLoadedFile());
}

TEST_F(FileLoaderLocalTest, OtherSchemesAreRefused) {
    for (const wchar_t* url : {L"mms://127.0.0.1/stream", L"ftp://127.0.0.1/scene.krt",
                               L"https://127.0.0.1/scene.krt", L"HTTP//127.0.0.1/x"})
        ExpectRefused(url);
}

TEST_F(FileLoaderLocalTest, HostCanAllowAFolderOfItsOwn) {
    const fs::path other = m_outside.path() / "sub" / "other.krt";
    ExpectRefused(W(other));
    EXPECT_FALSE(KRT_LocalSourceFolders::AllowFolder(W(m_outside.path() / "none")));
    EXPECT_FALSE(KRT_LocalSourceFolders::AllowFolder(W(other))); // a file is no folder
    ASSERT_TRUE(KRT_LocalSourceFolders::AllowFolder(W(m_outside.path() / "sub")));
    EXPECT_EQ(Load(W(other)), KRT_FileLoader::RESULT_DONE);
    EXPECT_EQ(m_local, Real(other));
    // Its parent stays closed.
    ExpectRefused(W(m_outside.path() / "secret.txt"));
    ExpectRefused(W(m_outside.path() / "sub" / ".." / "secret.txt"));
}

TEST_F(FileLoaderLocalTest, AbortDoesNotTouchLocalSourcesAndStaysSet) {
    m_loader.Abort();
    EXPECT_EQ(Load(W(m_cache.path() / "scene.krt")), KRT_FileLoader::RESULT_DONE);
    m_loader.ClearAbort();
    EXPECT_EQ(Load(L"scene.krt"), KRT_FileLoader::RESULT_DONE);
}

TEST_F(FileLoaderLocalTest, CheckZipFileAnswersZero) {
    std::wstring first, second;
    EXPECT_EQ(m_loader.CheckZipFile(W(m_cache.path() / "scene.krt"), first, second), 0);
}

} // namespace

} // namespace KRT_FileLoader_test
