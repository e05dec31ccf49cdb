/*
 * Checks how client ids are made and kept on disk, with Python as an independent judge of the id's
 * form. The file test chains write and read through one path in a temporary folder, so its steps
 * depend on their order.
 */
#include "KRTClientId.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace KRTClientId_test {

namespace {

using quelm::test::RunPython;
using quelm::test::TempDir;

// Cuts each wide character to one char, which loses nothing for the hex digits and hyphens of an
// id.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(KRTClientId, AGeneratedIdIsAUuidTextAppendedToTheBuffer) {
    std::wstring text = L"id:";
    ASSERT_EQ(KRTClientId::GenerateClientID(text), 1);
    // The 3 is the length of "id:", so the size shows that the buffer was appended to, not
    // replaced.
    ASSERT_EQ(text.size(), 3 + KRTClientId::CLIENT_ID_LENGTH);
    const std::string id = Narrow(text.substr(3));
    // Python's uuid module reads it back to the same text.
    EXPECT_EQ(RunPython("import sys, uuid\nprint(uuid.UUID(sys.stdin.read()), end='')", id), id);

    std::wstring other;
    KRTClientId::GenerateClientID(other);
    EXPECT_NE(other, text.substr(3));
}

TEST(KRTClientId, AnIdWrittenToAFileReadsBackAndShortOrMissingFilesGiveNothing) {
    TempDir dir;
    const std::wstring path = (dir.path() / "client.id").wstring();
    std::wstring id;
    KRTClientId::GenerateClientID(id);
    ASSERT_EQ(KRTClientId::WriteClientIDtoFile(path, id + L"\ntrailing", id.size()), 1);
    std::wstring read = L"unchanged";
    ASSERT_EQ(KRTClientId::ReadClientIDFromFile(path, read), 1);
    EXPECT_EQ(read, id);

    // One character short of the 36 of a UUID text, so the read returns 0 and leaves its output as
    // it was.
    ASSERT_EQ(KRTClientId::WriteClientIDtoFile(path, id, 35), 1);
    read = L"unchanged";
    EXPECT_EQ(KRTClientId::ReadClientIDFromFile(path, read), 0);
    EXPECT_EQ(read, L"unchanged");
    EXPECT_EQ(KRTClientId::ReadClientIDFromFile((dir.path() / "missing").wstring(), read), 0);
    EXPECT_EQ(KRTClientId::WriteClientIDtoFile((dir.path() / "no/such/folder").wstring(), id, 36), 0);
}

} // namespace

} // namespace KRTClientId_test
