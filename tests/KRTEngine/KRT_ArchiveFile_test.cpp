/*
 * Checks how files carried in a package reach the cache's archives folder: which names are
 * accepted, what lands on disk and what remains after a failure. Most tests build an
 * ArchiveFolder, pass a Source to WriteArchiveFile as its read callback, then compare the returned
 * path, the files on disk and the read sizes the Source recorded. An empty path means the archive
 * was refused or failed, and an empty list of reads shows that the refusal came before any package
 * data was consumed. The size limit and the folder's bounds reach the writer through shared state,
 * not through arguments of the call.
 */
#include "import/KRT_ArchiveFile.h"

#include "KRTConfig.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "import/MemMappedManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace KRT_ArchiveFile_test {

namespace {

namespace fs = std::filesystem;

// A package stream of known bytes that records the size of every read asked of it.
struct Source {
    // The amount available is independent of the size announced to Write, so a smaller value here
    // plays a package that is cut short.
    explicit Source(uint64_t available) : left(available) {}
    // The request is recorded before it is served, so a read that yields nothing still appears in
    // reads. Once the stream runs dry the result is smaller than count, and finally 0.
    uint32_t operator()(uint8_t* buffer, uint32_t count) {
        reads.push_back(count);
        // The minimum is taken in 64 bits and cannot exceed count, so narrowing it back to 32 bits
        // loses nothing.
        const uint32_t given = static_cast<uint32_t>(std::min<uint64_t>(count, left));
        for (uint32_t i = 0; i < given; ++i)
            buffer[i] = Byte(position + i);
        // The position carries over between calls, so the pattern runs on across pieces instead of
        // starting again with each read.
        position += given;
        left -= given;
        return given;
    }
    // The product alone repeats every 256 bytes. The shifted term varies it from one 512-byte
    // block to the next: byte 0 is 0, while byte 512 is 0 + 1 = 1.
    static uint8_t Byte(uint64_t at) { return static_cast<uint8_t>(at * 131 + (at >> 9)); }
    // The callback holds a pointer to this Source, not a copy: the reads are recorded here, and
    // the Source must outlive the callback.
    KRT_ArchiveFile::ReadFunction Function() {
        return [this](uint8_t* buffer, uint32_t count) { return (*this)(buffer, count); };
    }
    uint64_t left;
    uint64_t position = 0;
    std::vector<uint32_t> reads;
};

// A cache folder with its "archives/" folder.
struct ArchiveFolder {
    // The members are initialised before this body runs, so the cache folder is known by the time
    // its subfolder is made.
    ArchiveFolder() { fs::create_directory(Folder()); }
    // Must stay declared before folder, whose initialiser calls dir.path().
    quelm::test::ScopedCacheDir dir;
    // Ends in a slash, so a test gets the expected path by appending the file name.
    std::wstring folder = dir.path().wstring() + L"/archives/";
    fs::path Folder() const { return dir.path() / "archives"; }

    std::wstring Write(const std::string& name, uint32_t size, Source& source) {
        return KRT_ArchiveFile::WriteArchiveFile(folder, name, size, source.Function());
    }
    // Every path below the cache folder.
    std::set<std::string> Tree() const {
        // The walk starts one level above "archives/", so a file that a name like "../escape" put
        // into the cache folder would show up too.
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            paths.insert(entry.path().string());
        return paths;
    }
};

// A file that cannot be opened gives an empty vector, not an error, so callers compare sizes or
// contents.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// lstat reports on a link itself instead of its target. The mask drops the file type and keeps the
// permission bits; a failed call leaves the zeroed status, so the result is 0.
mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(KRTArchiveFile, HostileNamesNeverCreateAFile) {
    ArchiveFolder archives;
    ASSERT_FALSE(archives.folder.empty());
    // Taken once the archive folder exists, so any later difference comes from a write.
    const std::set<std::string> before = archives.Tree();
    // Names with a NUL are built with an explicit length. Without it "evil\0.txt" would end at
    // "evil", which holds nothing to refuse.
    const std::string names[] = {
        "",
        ".",
        "..",
        ".hidden",
        "../escape",
        "../../escape",
        "a/b",
        "/tmp/escape",
        "archives/../x",
        "..\\escape",
        "a\\b",
        "a..b",
        "x/..",
        std::string("evil\0.txt", 9),
        std::string("\0", 1),
        std::string(256, 'a'),
        "\xff\xfe",
        "\xc0\xae\xc0\xae\xc0\xaf" "escape", // overlong "../"
        "\xed\xa0\x80",                       // a surrogate
        "caf\xc3",                            // cut short
    };
    for (const std::string& name : names) {
        // The source holds all 100 announced bytes, so a shortage of data cannot be what makes the
        // write fail.
        Source source(100);
        EXPECT_EQ(archives.Write(name, 100, source), L"") << name;
        EXPECT_TRUE(source.reads.empty()) << name;
        EXPECT_EQ(archives.Tree(), before) << name;
        EXPECT_EQ(KRT_ArchiveFile::PlainFileName(name), L"") << name;
    }
}

TEST(KRTArchiveFile, ArchiveNamesAndClipNamesPassOneCheck) {
    // Python's codec gives the UTF-8 bytes of each wide name; the package name check
    // (bytes) and the clip name check (wide) must agree on every one.
    const std::wstring e_acute(1, L'\u00e9');
    // The length limit counts UTF-8 bytes, not characters. An e acute takes two, so 127 of them
    // and an x make 255 and pass, while 128 make 256 and fail.
    const struct {
        std::wstring name;
        bool plain;
    } cases[] = {
        {L"clip.mov", true},
        {L"a..b", false},
        {L".hidden", false},
        {L"dir/clip", false},
        {L"dir\\clip", false},
        {L"", false},
        {std::wstring(255, L'a'), true},
        {std::wstring(256, L'a'), false},
        {[&] { std::wstring n; for (int i = 0; i < 127; ++i) n += e_acute; return n + L"x"; }(),
         true}, // 255 bytes
        {[&] { std::wstring n; for (int i = 0; i < 128; ++i) n += e_acute; return n; }(),
         false}, // 256 bytes in 128 characters
        {std::wstring(63, L'a') + L"\U0001F600", true},
    };
    for (const auto& c : cases) {
        std::string codes;
        for (wchar_t character : c.name)
            codes += std::to_string(static_cast<uint32_t>(character)) + ",";
        // The name travels to Python as decimal code points and comes back as hex, so no text
        // encoding along the way can alter it. The script's filter drops the empty piece after the
        // last comma.
        const std::string utf8 = quelm::test::FromHex(quelm::test::RunPython(
            "import sys\n"
            "codes = [int(c) for c in sys.stdin.read().split(',') if c]\n"
            "sys.stdout.write(''.join(map(chr, codes)).encode('utf-8').hex())\n",
            codes));
        EXPECT_EQ(KRT_ArchiveFileName::IsPlain(c.name), c.plain) << utf8;
        EXPECT_EQ(KRT_ArchiveFile::PlainFileName(utf8), c.plain ? c.name : L"") << utf8;
    }
    // Characters UTF-8 cannot carry.
    EXPECT_FALSE(KRT_ArchiveFileName::IsPlain(std::wstring(L"a") + static_cast<wchar_t>(0xD800)));
    EXPECT_FALSE(KRT_ArchiveFileName::IsPlain(std::wstring(L"a") + static_cast<wchar_t>(0x110000)));
    // The length of 3 keeps the NUL and the b in the string; otherwise only "a" would be tested.
    EXPECT_FALSE(KRT_ArchiveFileName::IsPlain(std::wstring(L"a\0b", 3)));
    EXPECT_EQ(KRT_ArchiveFile::PlainFileName(std::string("clip\0", 5)), L"") << "a trailing NUL";
}

TEST(KRTArchiveFile, PlainNamesAreWrittenInsideTheArchiveFolder) {
    ArchiveFolder archives;
    const std::pair<std::string, std::wstring> names[] = {
        {"clip.mov", L"clip.mov"},
        {"caf\xc3\xa9 au lait.wav", L"caf\u00e9 au lait.wav"},
        {"a.b.c", L"a.b.c"},
        {"x.", L"x."},
        {std::string(255, 'n'), std::wstring(255, L'n')},
        {"\xf0\x9f\x8e\xac", L"\U0001F3AC"},
    };
    // The returned path is compared in wide characters, but the file is looked up by the name's
    // UTF-8 bytes, so both spellings must lead to the same file.
    for (const auto& [name, wide] : names) {
        Source source(10);
        const std::wstring path = archives.Write(name, 10, source);
        EXPECT_EQ(path, archives.folder + wide) << name;
        const fs::path onDisk = archives.Folder() / name;
        EXPECT_EQ(ReadAll(onDisk).size(), 10u) << name;
        EXPECT_EQ(ModeOf(onDisk), 0644u) << name;
    }
}

// One source serves all three refused writes, so the single check of its reads at the end covers
// the link, the pipe and the folder.
TEST(KRTArchiveFile, LinksAndSpecialFilesInTheArchiveFolderAreNotFollowed) {
    ArchiveFolder archives;
    const fs::path outside = archives.dir.path() / "outside.txt";
    std::ofstream(outside) << "keep me";

    fs::create_symlink(outside, archives.Folder() / "link.mov");
    Source source(5);
    EXPECT_EQ(archives.Write("link.mov", 5, source), L"");
    // "keep me" has 7 bytes; writing the 5-byte archive through the link would have changed that.
    EXPECT_EQ(ReadAll(outside).size(), 7u);
    EXPECT_TRUE(fs::is_symlink(archives.Folder() / "link.mov"));

    // A pipe under the name must not block the import.
    ASSERT_EQ(::mkfifo((archives.Folder() / "pipe.mov").c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, and there is none here, so such a
    // wait would hang the test.
    EXPECT_EQ(archives.Write("pipe.mov", 5, source), L"");

    fs::create_directory(archives.Folder() / "folder.mov");
    EXPECT_EQ(archives.Write("folder.mov", 5, source), L"");
    EXPECT_TRUE(source.reads.empty());
}

TEST(KRTArchiveFile, AnArchiveFolderThatIsALinkIsRefused) {
    ArchiveFolder archives;
    const fs::path elsewhere = archives.dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // The real folder has to go before a link can take its name; remove succeeds because the
    // folder is still empty.
    fs::remove(archives.Folder());
    fs::create_directory_symlink(elsewhere, archives.Folder());
    Source source(5);
    EXPECT_EQ(archives.Write("clip.mov", 5, source), L"");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // And no folder at all.
    EXPECT_EQ(KRT_ArchiveFile::WriteArchiveFile(L"", "clip.mov", 5, source.Function()), L"");
    EXPECT_EQ(KRT_ArchiveFile::WriteArchiveFile(L"relative", "clip.mov", 5, source.Function()),
              L"");
}

TEST(KRTArchiveFile, AnEmptyArchiveMakesAnEmptyFile) {
    ArchiveFolder archives;
    // The old content shows that an archive of size 0 still truncates an existing file, even
    // though no data is ever read for it.
    std::ofstream(archives.Folder() / "empty.bin") << "old content";
    Source source(0);
    EXPECT_EQ(archives.Write("empty.bin", 0, source), archives.folder + L"empty.bin");
    EXPECT_TRUE(source.reads.empty());
    EXPECT_EQ(fs::file_size(archives.Folder() / "empty.bin"), 0u);
}

TEST(KRTArchiveFile, DataIsCopiedInPiecesOfAtMostOneMebibyte) {
    ArchiveFolder archives;
    Source source(2500000);
    EXPECT_EQ(archives.Write("big.mov", 2500000, source), archives.folder + L"big.mov");
    // Two full pieces of 1048576 bytes leave 2500000 - 2097152 = 402848 for the last, which asks
    // for just the remainder.
    EXPECT_EQ(source.reads, (std::vector<uint32_t>{1048576, 1048576, 402848}));
    const std::vector<uint8_t> bytes = ReadAll(archives.Folder() / "big.mov");
    ASSERT_EQ(bytes.size(), 2500000u);
    // FAIL leaves the test at the first wrong byte, so a shifted copy does not report millions of
    // mismatches.
    for (uint64_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != Source::Byte(i))
            FAIL() << "byte " << i;
}

TEST(KRTArchiveFile, ANewerArchiveOverwritesTheOldOneAndIsNeverExecutable) {
    ArchiveFolder archives;
    const fs::path file = archives.Folder() / "tool.sh";
    // Longer than the new archive, so a write that did not truncate would leave a tail behind and
    // a size above 4. The mode has to be reset as well, because opening an existing file keeps its
    // permissions.
    std::ofstream(file) << "a much longer older content";
    ::chmod(file.c_str(), 0755);
    Source source(4);
    EXPECT_NE(archives.Write("tool.sh", 4, source), L"");
    EXPECT_EQ(fs::file_size(file), 4u);
    EXPECT_EQ(ModeOf(file), 0644u);
}

TEST(KRTArchiveFile, AShortReadFailsAndLeavesNoFile) {
    ArchiveFolder archives;
    Source source(1500000); // the package ends inside the second piece
    EXPECT_EQ(archives.Write("cut.mov", 2500000, source), L"");
    // The first read is served in full; the second asks for 1048576 bytes and gets the remaining
    // 451424. That short count ends the import: no third read follows, and the piece already
    // written is removed with the file.
    EXPECT_EQ(source.reads, (std::vector<uint32_t>{1048576, 1048576}));
    EXPECT_FALSE(fs::exists(archives.Folder() / "cut.mov"));
}

TEST(KRTArchiveFile, AFailedWriteFailsAndLeavesNoFile) {
    ArchiveFolder archives;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error instead, and that is the path under test.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limit.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
    Source source(200000);
    const std::wstring path = archives.Write("full.mov", 200000, source);
    // The limit applies to the whole process, so it is lifted before the checks and before any
    // later test writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(path, L"");
    EXPECT_FALSE(fs::exists(archives.Folder() / "full.mov"));
}

TEST(KRTArchiveFile, ArchivesAboveTheMaximumSizeAreRefusedBeforeReading) {
    ArchiveFolder archives;
    EXPECT_EQ(KRT_ArchiveFile::GetMaximumArchiveSize(),
              KRT_ArchiveFile::DEFAULT_MAXIMUM_ARCHIVE_SIZE);
    KRT_ArchiveFile::SetMaximumArchiveSize(1000);
    // Each source can supply its whole announced size, so only the limit separates the two: 1001
    // is refused, and exactly 1000 is still admitted.
    Source over(1001), at(1000);
    EXPECT_EQ(archives.Write("over.bin", 1001, over), L"");
    EXPECT_TRUE(over.reads.empty());
    EXPECT_FALSE(fs::exists(archives.Folder() / "over.bin"));
    EXPECT_NE(archives.Write("at.bin", 1000, at), L"");
    // 0 selects the default again. The limit outlives this test, so leaving it at 1000 would
    // affect later ones.
    KRT_ArchiveFile::SetMaximumArchiveSize(0);
    EXPECT_EQ(KRT_ArchiveFile::GetMaximumArchiveSize(),
              KRT_ArchiveFile::DEFAULT_MAXIMUM_ARCHIVE_SIZE);
    // The default admits what a plain package can hold at most.
    EXPECT_EQ(KRT_ArchiveFile::DEFAULT_MAXIMUM_ARCHIVE_SIZE,
              uint64_t{MemMappedManager::MAXIMUM_CACHE_SIZE} * 8 / 10);
}

// Packages may carry files under ever new names: the folder keeps to the settings' bound in
// files and in bytes, the files written longest ago going first and the newest staying.
TEST(KRTArchiveFile, TheArchiveFolderKeepsToItsBound) {
    ArchiveFolder archives;
    KRTConfig config;
    config.SetMaxArchiveFiles(4);
    config.SetMaxArchiveBytes(10000);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        Source source(1000);
        names.push_back("file" + std::to_string(i) + ".bin");
        ASSERT_NE(archives.Write(names.back(), 1000, source), L"");
        // Apart in time, so that the order of writing is the order of age.
        fs::last_write_time(archives.Folder() / names.back(),
                            fs::file_time_type::clock::now() - std::chrono::seconds(60 - i));
    }
    // Six files were written with room for four, so file0 and file1, the oldest, are gone. The
    // four left hold 4000 bytes, well below the byte bound of 10000.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(fs::exists(archives.Folder() / names[i]), i >= 2) << names[i];

    // Now the bytes decide: the new file's 2000 plus a single old file's 1000 would be 3000, above
    // 2500.
    config.SetMaxArchiveBytes(2500);
    Source big(2000);
    ASSERT_NE(archives.Write("big.bin", 2000, big), L"");
    // 2,000 bytes leave room for none of the others.
    for (const std::string& name : names)
        EXPECT_FALSE(fs::exists(archives.Folder() / name)) << name;
    EXPECT_EQ(fs::file_size(archives.Folder() / "big.bin"), 2000u);
}

TEST(KRTArchiveFile, ThePathPayloadIsFourLittleEndianBytesPerCharacter) {
    const std::wstring path = L"/c/archives/\u00e9\U0001F3AC.mov";
    // Each character becomes its code point in four bytes, lowest first: U+00E9 is e9 00 00 00 and
    // U+1F3AC is ac f3 01 00.
    const std::vector<uint8_t> payload = KRT_ArchiveFile::EncodePathPayload(path);
    std::string codes;
    for (const wchar_t c : path)
        codes += std::to_string(static_cast<uint32_t>(c)) + ",";
    const std::string expected = quelm::test::RunPython(
        "import struct, sys\n"
        "codes = [int(c) for c in sys.stdin.read().split(',') if c]\n"
        "sys.stdout.write(struct.pack('<%dI' % len(codes), *codes).hex())\n",
        codes);
    EXPECT_EQ(quelm::test::ToHex(payload.data(), payload.size()), expected);
    EXPECT_EQ(KRT_ArchiveFile::DecodePathPayload(payload.data(),
                                                 static_cast<uint32_t>(payload.size())),
              path);

    // Decoding yields an empty path for each of these payloads, the same result as for an empty
    // payload.
    const std::vector<std::vector<uint8_t>> refused = {
        {'/', 0, 0},                  // not whole characters
        {0, 0, 0, 0},                 // NUL
        {0x00, 0xD8, 0, 0},           // a surrogate
        {0x00, 0x00, 0x11, 0x00},     // past U+10FFFF
    };
    for (const auto& bytes : refused)
        EXPECT_EQ(KRT_ArchiveFile::DecodePathPayload(bytes.data(),
                                                     static_cast<uint32_t>(bytes.size())),
                  L"");
    EXPECT_EQ(KRT_ArchiveFile::DecodePathPayload(nullptr, 0), L"");
}

} // namespace

} // namespace KRT_ArchiveFile_test
