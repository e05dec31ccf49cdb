// The engine's ids against Python's zlib: the running hash is the complement of zlib's CRC-32.
#include "PythonOracle.h"
#include "TempDir.h"

#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace KRT_EngineIds_test {

using quelm::test::RunPython;

namespace {

// Checks the engine's id generators against fixed values and against the same hashes computed by a
// Python script. An id is one hash over a byte string: numbers enter as four little-endian bytes,
// names as four such bytes for each character, joined in the order the generator uses.
class KRT_EngineIds : public ::testing::Test {
protected:
    // Declared before m_engine, so it is constructed first and destroyed last, and outlives the
    // engine.
    quelm::test::ScopedCacheDir m_cache;
    KRT_Engine m_engine;
};

TEST_F(KRT_EngineIds, WorkedValues) {
    struct Case {
        const char* what;
        uint32_t got;
        uint32_t expected;
    };
    // The empty name feeds no bytes, so the CRC is 0 and its complement 0xFFFFFFFF. A name that is
    // empty or just an underscore adds nothing to an object id, which then equals the internal id
    // of the same two numbers.
    const Case cases[] = {
        {"station abc", m_engine.GenerateStationIDbyStationName(L"abc"), 0x8C80E6DCu},
        {"station of the empty name", m_engine.GenerateStationIDbyStationName(L""), 0xFFFFFFFFu},
        {"internal (1, 2)", m_engine.GenerateInternalId(1, 2), 0xFC7EE883u},
        {"object (1, 2, empty)", m_engine.GeneratePlayableObjectID(1, 2, L""), 0xFC7EE883u},
        {"object (1, 2, _)", m_engine.GeneratePlayableObjectID(1, 2, L"_"), 0xFC7EE883u},
        {"object (1, 2, abc)", m_engine.GeneratePlayableObjectID(1, 2, L"abc"), 0x1A47A51Bu},
        {"location (abc, 5)", m_engine.GenerateLocationID(L"abc", 5), 0x29BE0D41u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(KRT_EngineIds, MatchZlib) {
    const std::wstring name = L"Sta\u00e9tion \u4e2d\U0001F600 \"/\\";
    const std::string script =
        "import zlib\n"
        "def h(data):\n"
        "    return zlib.crc32(data) ^ 0xFFFFFFFF\n"
        "def u32(v):\n"
        "    return (v & 0xFFFFFFFF).to_bytes(4, 'little')\n"
        "def text(s):\n"
        "    return b''.join(u32(ord(c)) for c in s)\n"
        "name = 'Sta\\u00e9tion \\u4e2d\\U0001F600 \"/\\\\'\n"
        "print(h(text(name)))\n"
        "print(h(u32(0xDEADBEEF) + u32(42) + text(name)))\n"
        "print(h(text(name) + u32(-7)))\n"
        "print(h(u32(-12) + u32(0xFFFFFFFF)))\n"
        "print(h(text('abc')) - (1 << 32))\n";
    std::istringstream expected(RunPython(script));
    uint32_t station = 0, object = 0, location = 0, internal = 0;
    int64_t signedClientId = 0;
    expected >> station >> object >> location >> internal >> signedClientId;
    // Fails if the script printed fewer than five readable numbers; otherwise the ids would be
    // compared with values that were never read.
    ASSERT_TRUE(expected);
    EXPECT_EQ(m_engine.GenerateStationIDbyStationName(name), station);
    EXPECT_EQ(m_engine.GeneratePlayableObjectID(0xDEADBEEFu, 42, name), object);
    EXPECT_EQ(m_engine.GenerateLocationID(name, -7), location);
    EXPECT_EQ(m_engine.GenerateInternalId(-12, 0xFFFFFFFFu), internal);
    // The client id of a viewport-video clip: the same hash read as a signed int.
    EXPECT_EQ(signedClientId, -1937709348);
    // 0x8C80E6DC is 2357257948, and less 2^32 that is -1937709348.
    EXPECT_EQ(static_cast<int32_t>(m_engine.GenerateStationIDbyStationName(L"abc")), signedClientId);
}

} // namespace

} // namespace KRT_EngineIds_test
