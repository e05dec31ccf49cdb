/*
 * Writes KRT_DeviceCapData records to a file in a scratch folder and compares the result byte for
 * byte with the expected text. The default record gives kDefaultText, and the test with changed
 * fields patches a copy of that text, so a change to the file layout has to be made there once.
 * The other tests cover the overwrite flag, the permissions of the new file and paths that cannot
 * be created.
 */
#include "KRT_DeviceCapData.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace KRT_DeviceCapData_test {

namespace {

// The comparison is exact, so the tabs, the order of the fields and the absence of a line end
// after the closing tag all count.
const char kDefaultText[] = "<DC>\n"
                            "\t<COLORDEPTH>32</COLORDEPTH>\n"
                            "\t<TIMESTEP>2</TIMESTEP>\n"
                            "\t<TEXTURESIZE>4096</TEXTURESIZE>\n"
                            "\t<ONLYSNAP>0</ONLYSNAP>\n"
                            "\t<IMAGECOMPRESS>1</IMAGECOMPRESS>\n"
                            "\t<PVR>0</PVR>\n"
                            "\t<MIPMAP>1</MIPMAP>\n"
                            "\t<SHADER>0</SHADER>\n"
                            "\t<ADD_RENDER>1</ADD_RENDER>\n"
                            "\t<STENCIL>1</STENCIL>\n"
                            "\t<SCISSOR>1</SCISSOR>\n"
                            "\t<LINEAR_MAP>1</LINEAR_MAP>\n"
                            "\t<SPHERE_MAP>1</SPHERE_MAP>\n"
                            "\t<VIDEO>1</VIDEO>\n"
                            "\t<AUDIO>1</AUDIO>\n"
                            "</DC>";

class KRTDeviceCapDataTest : public ::testing::Test {
protected:
    std::string Read() const {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::wstring WidePath() const { return m_path.wstring(); }

    // Must stay declared before m_path: members are initialised in declaration order, and m_path
    // is built from m_cache.path().
    quelm::test::ScopedCacheDir m_cache;
    std::filesystem::path m_path = m_cache.path() / "devicecap.xml";
};

TEST_F(KRTDeviceCapDataTest, DefaultRecordWritesTheExactText) {
    // The mask is fixed so that the 0644 expected below does not depend on the environment the
    // tests run in. It applies to the whole process and is put back right after the write.
    const mode_t previous = umask(022);
    KRT_DeviceCapData().WriteToFile(WidePath().c_str(), true);
    umask(previous);
    EXPECT_EQ(Read(), kDefaultText);

    struct stat status {};
    ASSERT_EQ(stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(KRTDeviceCapDataTest, OverwriteDecidesWhetherAnExistingFileIsReplaced) {
    std::ofstream(m_path, std::ios::binary) << "keep me";
    KRT_DeviceCapData().WriteToFile(WidePath().c_str(), false);
    EXPECT_EQ(Read(), "keep me");
    KRT_DeviceCapData().WriteToFile(WidePath().c_str(), true);
    EXPECT_EQ(Read(), kDefaultText);

    std::filesystem::remove(m_path);
    // With the file gone, false no longer holds the write back: the flag matters only when a file
    // already exists.
    KRT_DeviceCapData().WriteToFile(WidePath().c_str(), false);
    EXPECT_EQ(Read(), kDefaultText);
}

TEST_F(KRTDeviceCapDataTest, FieldsAreWrittenAsSignedDecimalsInTableOrder) {
    KRT_DeviceCapData record;
    record.m_iColorDepth = -16;
    record.m_iTextureSize = 8192;
    // The lowest 32-bit int, written as a subtraction because 2147483648 itself does not fit in an
    // int.
    record.m_iAudio = -2147483647 - 1;
    record.m_iCompressedTexture = 77; // not part of the file
    record.m_iVideoMemory = 99;       // not part of the file
    record.WriteToFile(WidePath().c_str(), true);
    std::string expected = kDefaultText;
    expected.replace(expected.find(">32<"), 4, ">-16<");
    expected.replace(expected.find(">4096<"), 6, ">8192<");
    // The tag is part of the search because ">1<" alone would first match IMAGECOMPRESS. The count
    // 9 is the length of "<AUDIO>1<".
    expected.replace(expected.find("<AUDIO>1<"), 9, "<AUDIO>-2147483648<");
    EXPECT_EQ(Read(), expected);
}

TEST_F(KRTDeviceCapDataTest, UncreatableFileIsSkipped) {
    const std::wstring path = (m_cache.path() / "missing" / "devicecap.xml").wstring();
    KRT_DeviceCapData().WriteToFile(path.c_str(), true);
    KRT_DeviceCapData().WriteToFile(L"", true);
    // An empty folder shows that neither the file nor its parent "missing" was created on the way.
    EXPECT_TRUE(std::filesystem::is_empty(m_cache.path()));
}

} // namespace

} // namespace KRT_DeviceCapData_test
