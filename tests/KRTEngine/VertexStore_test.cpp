/*
 * Checks the vertex store against hand-written index lists, a plain map and Python. The tests
 * drive it through one protocol: BeginExport, then BeginMesh, the Add calls and EndMesh for a
 * mesh, then the getters, which are read before EndExport where the vertices matter. Adding a
 * vertex looks up a key hashed from its rounded attributes, reuses the index of an equal vertex or
 * appends a new one, and the mode of the open mesh decides how the indices become triangles. The
 * FindIndex methods run that lookup on their own, so merging can be tested without a mesh. Line
 * loops take another path, into separate outline arrays without indices.
 */
#include "PythonOracle.h"
#include "scene/VertexStore.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace VertexStore_test {

namespace {

using Triangles = std::vector<uint16_t>;

// Adds distinct vertices (x = 0, 1, 2, ...) as one mesh of the mode.
VertexStore StoreWithMesh(int mode, const std::vector<float>& xs) {
    // The x values used here lie at least 1 apart, so rounding to one decimal cannot merge two of
    // them. Since new values appear in ascending order from 0, the index of a vertex equals its x,
    // and the expected lists can be read straight from the input.
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(mode);
    for (float x : xs)
        EXPECT_TRUE(store.AddVertex(x, 0, 0));
    store.EndMesh();
    return store;
}

// Strip step i takes vertices i, i+1 and i+2, with the first two swapped when i is odd to keep the
// winding: 0 1 2 3 gives 0 1 2, then 2 1 3. A fan joins its first vertex to each following pair.
TEST(VertexStore, StripsFansAndListsBecomeTriangleLists) {
    struct Case {
        const char* name;
        int mode;
        std::vector<float> xs; // equal values repeat a vertex
        Triangles expected;
    };
    // In "joined strips" steps 2 to 5 each hold two equal neighbours (2 3 3, 3 3 4, 3 4 4, 4 4 5)
    // and yield nothing. They still count, so 4 5 6 is step 6, an even one, and comes out
    // unswapped. A dropped list triangle, by contrast, takes its three vertices with it: 0 1 1
    // vanishes and 2 3 4 stays.
    const Case cases[] = {
        {"strip", VertexStore::TRIANGLE_STRIP, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"fan", VertexStore::TRIANGLE_FAN, {0, 1, 2, 3}, {0, 1, 2, 0, 2, 3}},
        {"list", VertexStore::TRIANGLES, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        // A repeated vertex joining two strips: the degenerate steps produce nothing but
        // still flip the winding.
        {"joined strips",
         VertexStore::TRIANGLE_STRIP,
         {0, 1, 2, 3, 3, 4, 4, 5, 6},
         {0, 1, 2, 2, 1, 3, 4, 5, 6}},
        // A triangle whose first and third index are equal is kept.
        {"strip a-b-a", VertexStore::TRIANGLE_STRIP, {0, 1, 0}, {0, 1, 0}},
        {"fan repeat", VertexStore::TRIANGLE_FAN, {0, 1, 1, 2}, {0, 1, 2}},
        {"list degenerate", VertexStore::TRIANGLES, {0, 1, 1, 2, 3, 4}, {2, 3, 4}},
        {"too short", VertexStore::TRIANGLE_STRIP, {0, 1}, {}},
        {"points", 0, {0, 1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, because the expectations below are the same lines
        // for the whole table.
        SCOPED_TRACE(c.name);
        const VertexStore store = StoreWithMesh(c.mode, c.xs);
        EXPECT_EQ(store.GetIndices(), c.expected);
        EXPECT_EQ(store.GetIndicesCount(), static_cast<int>(c.expected.size()));
    }
}

// Two strip vertices are too few for a triangle. If they carried over into the fan, vertex 0 would
// become its centre and extra triangles would appear. Vertex numbering does run on across meshes,
// which is why the fan starts at index 2.
TEST(VertexStore, EachMeshStartsItsOwnPrimitive) {
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::TRIANGLE_STRIP);
    store.AddVertex(0, 0, 0);
    store.AddVertex(1, 0, 0);
    store.EndMesh();
    store.BeginMesh(VertexStore::TRIANGLE_FAN);
    store.AddVertex(2, 0, 0);
    store.AddVertex(3, 0, 0);
    store.AddVertex(4, 0, 0);
    store.EndMesh();
    EXPECT_EQ(store.GetIndices(), (Triangles{2, 3, 4}));
}

// Rounding is floor(v * 10 + 0.5) / 10, so halves go up: 0.04 gives floor(0.9) = 0, 0.05 gives
// 0.1, -0.04 gives floor(0.1) = 0 and -0.06 gives floor(-0.1) / 10 = -0.1.
TEST(VertexStore, MergesVerticesThatRoundAlikeKeepingTheFirst) {
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::TRIANGLES);
    EXPECT_EQ(store.FindIndexVextex(0.04f, 0, 0), 0);
    EXPECT_EQ(store.FindIndexVextex(0.01f, 0, 0), 0);
    EXPECT_EQ(store.FindIndexVextex(0.05f, 0, 0), 1);
    EXPECT_EQ(store.FindIndexVextex(-0.04f, 0, 0), 0);
    EXPECT_EQ(store.FindIndexVextex(-0.06f, 0, 0), 2);
    // Rounding serves the comparison alone. The arrays keep the unrounded values of the first
    // vertex that got the index, so 0.01 and -0.04 leave no trace.
    EXPECT_EQ(store.GetVertices(), (std::vector<float>{0.04f, 0, 0, 0.05f, 0, 0, -0.06f, 0, 0}));

    // Colours are compared exactly; the other attributes after rounding.
    EXPECT_EQ(store.FindIndexVertexColor(0, 0, 0, 0xFF0000FFu), 3);
    EXPECT_EQ(store.FindIndexVertexColor(0, 0, 0, 0xFF0000FEu), 4);
    EXPECT_EQ(store.FindIndexVertexColor(0.02f, 0, 0, 0xFF0000FFu), 3);
    EXPECT_EQ(store.FindIndexVertexNormalTexcoordColor(1, 2, 3, 0, 0, 1, 0.5f, 0.5f, 7), 5);
    // 0.54 rounds to 0.5 and merges with the vertex above; 0.56 rounds to 0.6 and does not.
    EXPECT_EQ(store.FindIndexVertexNormalTexcoordColor(1, 2, 3, 0, 0, 1, 0.5f, 0.54f, 7), 5);
    EXPECT_EQ(store.FindIndexVertexNormalTexcoordColor(1, 2, 3, 0, 0, 1, 0.5f, 0.56f, 7), 6);
    // A vertex without an attribute adds nothing to that attribute's array. The three
    // position-only vertices have no colour, so the first colour belongs to vertex 3, and array
    // positions match vertex indices only when the whole export uses one attribute set.
    EXPECT_EQ(store.GetColors(), (std::vector<uint32_t>{0xFF0000FFu, 0xFF0000FEu, 7, 7}));
    EXPECT_EQ(store.GetNormalCount(), 2);
    EXPECT_EQ(store.GetTexCoords(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.56f}));

    // Indices are local to one export.
    store.EndExport();
    store.BeginExport();
    EXPECT_EQ(store.FindIndexVextex(0.05f, 0, 0), 0);
}

// The same position with different attribute sets stays apart, even where the hashed
// words coincide (a colour whose bits equal a rounded float).
TEST(VertexStore, DifferentAttributeSetsNeverMerge) {
    VertexStore store;
    store.BeginExport();
    // Rounding leaves 0 and 1 unchanged, so position plus normal (0, 0, 1) and position plus
    // texture coordinate plus this colour both hash five zero words followed by the bits of 1.0f.
    const uint32_t oneBits = std::bit_cast<uint32_t>(1.0f);
    EXPECT_EQ(store.FindIndexVertexNormal(0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(store.FindIndexVertexTexcoordColor(0, 0, 0, 0, 0, oneBits), 1);
    EXPECT_EQ(store.FindIndexVextex(0, 0, 0), 2);
    // Proves that the collision is real: the indices above differ although the keys are equal, so
    // the lookup has to tell attribute sets apart by more than the key.
    EXPECT_EQ(VertexStore::CalculateKey(std::array<float, 6>{0, 0, 0, 0, 0, 1}.data(), 6, nullptr),
              VertexStore::CalculateKey(std::array<float, 5>{0, 0, 0, 0, 0}.data(), 5, &oneBits));
}

// Two different vertices whose keys collide: the colour word of the second is forged so
// that its CRC-32 equals the first one's. They must stay two vertices.
TEST(VertexStore, VerticesWithCollidingKeysStayApart) {
    // CRC-32 can be run backwards. The polynomial has its top bit set, so the top bit after a
    // shift step tells whether the polynomial was xored in, and the step can be undone. Undoing 32
    // steps from the wanted key gives the register before the shifts; xoring that with the
    // register after b's position gives the colour word needed.
    const std::string forged = quelm::test::RunPython(R"(
import struct, zlib
POLY = 0xEDB88320
def register(data):  # the running hash: CRC-32 without the final inversion
    return zlib.crc32(data) ^ 0xFFFFFFFF
def unshift(reg):  # undoes the 32 shift steps of one 4-byte word
    for _ in range(32):
        reg = (((reg ^ POLY) << 1) | 1) & 0xFFFFFFFF if reg & 0x80000000 else (reg << 1) & 0xFFFFFFFF
    return reg
a = struct.pack('<3fI', 0.0, 0.0, 0.0, 0xFF112233)
prefix = struct.pack('<3f', 1.0, 2.0, 0.0)
# One word is xored into the register, then shifted 32 times.
word = unshift(register(a)) ^ register(prefix)
b = prefix + struct.pack('<I', word)
assert a != b and register(a) == register(b)
print(word, register(a))
)");
    std::istringstream in(forged);
    uint32_t word = 0, key = 0;
    in >> word >> key;
    // Stops here if Python's output did not hold two numbers, since the checks below would then
    // compare against zeros.
    ASSERT_TRUE(in);

    const float a[3] = {0, 0, 0};
    const float b[3] = {1, 2, 0};
    const uint32_t colorA = 0xFF112233u;
    // Both keys must match before the store is tried; without a true collision the rest would
    // prove nothing. The positions are whole numbers, which rounding leaves alone, so Python can
    // hash them unrounded.
    ASSERT_EQ(VertexStore::CalculateKey(a, 3, &colorA), key);
    ASSERT_EQ(VertexStore::CalculateKey(b, 3, &word), key);

    VertexStore store;
    store.BeginExport();
    EXPECT_EQ(store.FindIndexVertexColor(0, 0, 0, colorA), 0);
    EXPECT_EQ(store.FindIndexVertexColor(1, 2, 0, word), 1);
    // Looks both vertices up again: with two entries under one key, the search must go past the
    // entry that differs and still find the right one.
    EXPECT_EQ(store.FindIndexVertexColor(1, 2, 0, word), 1);
    EXPECT_EQ(store.FindIndexVertexColor(0, 0, 0, colorA), 0);
    EXPECT_EQ(store.GetVerticesCount(), 2);
}

// Indices are equal exactly when the rounded attributes are: checked against a plain map
// over many vertices with repeats, enough to grow the lookup table several times.
TEST(VertexStore, IndicesFollowRoundedAttributes) {
    // A fixed seed repeats the same vertices from run to run, so a reported vertex number can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coarse(-40, 40);
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::TRIANGLES);
    // Maps rounded attributes to the index expected from the order of first appearance. At most 41
    // x values, 41 y values and 7 u values remain after rounding, 11767 combinations, so neither
    // the 16-bit cast nor the store's vertex limit comes into play.
    std::map<std::array<float, 5>, uint16_t> reference;
    for (int i = 0; i < 20000; ++i) {
        // Steps of 0.05 hit the rounding boundaries; 0.25 apart in u keeps repeats frequent.
        const float x = coarse(random) * 0.05f, y = coarse(random) * 0.05f;
        // The remainder keeps the sign of the dividend, so u runs from -0.75 to 0.75 in seven
        // steps.
        const float u = (coarse(random) % 4) * 0.25f, v = 0.0f;
        // Uses the store's own rounding, so this test judges merging and table growth; the
        // rounding itself is compared with Python in the key test.
        const std::array<float, 5> rounded = {
            VertexStore::RoundToOneDecimal(x), VertexStore::RoundToOneDecimal(y), 0.0f,
            VertexStore::RoundToOneDecimal(u), VertexStore::RoundToOneDecimal(v)};
        // The size is taken before the insertion, so a new combination gets the next free index.
        // For a known one emplace changes nothing and returns the existing entry.
        const auto [it, inserted] =
            reference.emplace(rounded, static_cast<uint16_t>(reference.size()));
        ASSERT_EQ(store.FindIndexVertexTexCoord(x, y, 0, u, v), it->second) << "vertex " << i;
    }
    EXPECT_EQ(store.GetVerticesCount(), static_cast<int>(reference.size()));
}

TEST(VertexStore, KeysAreTheRunningHashOfRoundedLittleEndianFloats) {
    struct Case {
        std::vector<float> floats;
        bool hasColor;
        uint32_t color;
    };
    // Covers halves on either side of zero, a negative zero, which must hash as plain zero after
    // rounding, and extremes: 3e38 * 10 exceeds the float range and stays infinite through the
    // remaining steps, while -1e30 * 10 still fits.
    const std::vector<Case> cases = {
        {{0.04f, 0.05f, -0.05f}, false, 0},
        {{1.25f, -3.75f, 100.049f, 0, 0, 1}, false, 0},
        {{0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f}, true, 0x80FF00FFu},
        {{12345.67f, -0.0f, 1e-8f, 0.5f, 0.5f}, true, 0xFFFFFFFFu},
        {{-1e30f, 3e38f, 0.95f}, false, 0},
    };
    std::string input;
    std::vector<uint32_t> ours;
    for (const Case& c : cases) {
        // A null colour leaves the colour word out of the hash altogether, which differs from
        // hashing a colour of 0.
        ours.push_back(VertexStore::CalculateKey(c.floats.data(), static_cast<int>(c.floats.size()),
                                                 c.hasColor ? &c.color : nullptr));
        // One line per case: float count, colour flag, colour, then the raw bytes of the floats in
        // hex, so no decimal conversion can alter a value.
        input += std::to_string(c.floats.size()) + " " + std::to_string(c.hasColor) + " " +
                 std::to_string(c.color) + " " +
                 quelm::test::ToHex(c.floats.data(), c.floats.size() * 4) + "\n";
    }
    // Single-precision rounding emulated through float32 round trips: each operation done
    // in double and rounded once to float32 is exactly the float32 operation.
    const std::string out = quelm::test::RunPython(R"(
import math, struct, sys, zlib
def f32(x):
    if abs(x) >= 2.0**128 - 2.0**103:  # rounds past the largest float32
        return math.copysign(math.inf, x)
    return struct.unpack('<f', struct.pack('<f', x))[0]
def round1(v):
    t = f32(f32(v * 10) + 0.5)
    if not math.isinf(t):
        t = float(math.floor(t))
    return f32(t / 10)
for line in sys.stdin:
    n, has_color, color, hexdata = line.split()
    floats = struct.unpack('<%df' % int(n), bytes.fromhex(hexdata))
    data = b''.join(struct.pack('<f', round1(v)) for v in floats)
    if int(has_color):
        data += struct.pack('<I', int(color))
    print(zlib.crc32(data) ^ 0xFFFFFFFF)
)",
                                                   input);
    std::istringstream in(out);
    for (size_t i = 0; i < cases.size(); ++i) {
        uint32_t expected = 0;
        in >> expected;
        EXPECT_EQ(ours[i], expected) << "case " << i;
    }
}

// The values include the limits of binary16: 65504 is its largest finite number, 6.1035156e-05
// (2^-14) its smallest normal one and 5.9604645e-08 (2^-24) its smallest subnormal one. They reach
// the getters intact because the arrays hold unrounded input.
TEST(VertexStore, HalfPrecisionCopiesMatchPythonBinary16) {
    // Values exactly representable in binary16, so rounding modes cannot differ.
    const std::vector<float> values = {0.5f,     -2.0f, 1024.0f,        0.25f,
                                       65504.0f, -0.0f, 6.1035156e-05f, 5.9604645e-08f,
                                       -3.5f,    0.0f,  1.0f,           -65504.0f};
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::TRIANGLES);
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        store.AddVertexNormalTexCoord(values[i], values[i + 1], values[i + 2], values[i + 2],
                                      values[i], values[i + 1], values[i + 1], values[i]);
    store.EndMesh();
    // A line loop fills the outline arrays. The values are rotated by one place, so third values
    // such as 1024 and -65504, which the 2D copy of the first mesh drops, pass through the 2D
    // outline copy.
    store.BeginMesh(VertexStore::LINE_LOOP);
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        store.AddVertexNormalTexCoord(values[i + 1], values[i + 2], values[i], values[i],
                                      values[i + 2], values[i + 1], values[i + 2], values[i + 1]);
    store.EndMesh();

    // Eight hex digits make one float, hence the division by 8; the struct format "e" is binary16.
    const std::string script = R"(
import struct, sys
for line in sys.stdin:
    floats = struct.unpack('<%df' % (len(line.strip()) // 8), bytes.fromhex(line.strip()))
    print(struct.pack('<%de' % len(floats), *floats).hex())
)";
    struct Pair {
        const char* name;
        std::vector<float> floats;
        std::vector<uint16_t> halves;
    };
    const Pair pairs[] = {
        {"vertices", store.GetVertices(), store.GetHalfPrecisionVertices()},
        {"vertices 2D", store.GetVertices2D(), store.GetHalfPrecisionVertices2D()},
        {"normals", store.GetNormals(), store.GetHalfPrecisionNormals()},
        {"texcoords", store.GetTexCoords(), store.GetHalfPrecisionTexCoords()},
        {"outline vertices", store.GetOutlineVertices(), store.GetHalfPrecisionOutlineVertices()},
        {"outline vertices 2D", store.GetOutlineVertices2D(),
         store.GetHalfPrecisionOutlineVertices2D()},
        {"outline normals", store.GetOutlineNormals(), store.GetHalfPrecisionOutlineNormals()},
        {"outline texcoords", store.GetOutlineTexCoords(),
         store.GetHalfPrecisionOutlineTexCoords()},
    };
    std::string input;
    for (const Pair& p : pairs) {
        // An empty array would send a blank line, which the extraction below skips, so every later
        // result would be compared with the wrong pair.
        ASSERT_FALSE(p.floats.empty()) << p.name;
        input += quelm::test::ToHex(p.floats.data(), p.floats.size() * 4) + "\n";
    }
    std::istringstream out(quelm::test::RunPython(script, input));
    for (const Pair& p : pairs) {
        std::string expected;
        out >> expected;
        EXPECT_EQ(quelm::test::ToHex(p.halves.data(), p.halves.size() * 2), expected) << p.name;
    }
    EXPECT_EQ(store.GetVertices2D().size(), store.GetVertices().size() / 3 * 2);
}

// EndMesh returns the number of outline vertices the mesh added, so a triangle mesh reports 0 just
// as an empty loop does, and neither gets an entry in the mesh counts.
TEST(VertexStore, LineLoopsAreCollectedAsOutlinesPerMesh) {
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::LINE_LOOP);
    store.AddVertexColor(0, 0, 0, 1);
    store.AddVertexColor(1, 0, 0, 2);
    store.AddVertexColor(0, 0, 0, 1); // outlines are not merged
    EXPECT_EQ(store.EndMesh(), 3);
    store.BeginMesh(VertexStore::LINE_LOOP);
    EXPECT_EQ(store.EndMesh(), 0); // no entry for an empty mesh
    store.BeginMesh(VertexStore::TRIANGLES);
    store.AddVertex(5, 5, 0);
    EXPECT_EQ(store.EndMesh(), 0);

    EXPECT_EQ(store.GetMeshCountPointer(), (std::vector<int>{3}));
    EXPECT_EQ(store.GetIndicesCount(), 0);
    EXPECT_EQ(store.GetOutlineVerticesCount(), 3);
    EXPECT_EQ(store.GetOutlineColors(), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(store.GetOutlineVertices2D(), (std::vector<float>{0, 0, 1, 0, 0, 0}));

    // The outlines outlive EndExport so that they can be copied, and do not carry over
    // into the next export.
    EXPECT_FALSE(store.EndExport());
    // EndExport drops the ordinary vertices at once, so they have to be read before it.
    EXPECT_EQ(store.GetVerticesCount(), 0);
    EXPECT_EQ(store.GetOutlineVerticesCount(), 3);
    EXPECT_EQ(store.GetMeshCount(), 1);
    store.BeginExport();
    EXPECT_EQ(store.GetOutlineVerticesCount(), 0);
    EXPECT_EQ(store.GetOutlineColorCount(), 0);
    EXPECT_EQ(store.GetMeshCount(), 0);
    EXPECT_TRUE(store.GetOutlineVertices().empty());
}

TEST(VertexStore, ClearIndexDataEmptiesOnlyTheIndices) {
    VertexStore store = StoreWithMesh(VertexStore::TRIANGLES, {0, 1, 2});
    store.ClearIndexData(true);
    EXPECT_EQ(store.GetIndicesCount(), 0);
    EXPECT_EQ(store.GetVerticesCount(), 3);
}

// One export holds at most 65536 distinct vertices; the next one is refused instead of
// wrapping the 16-bit index, and the export stays refused until the next BeginExport.
TEST(VertexStore, TheVertexBeyondTheIndexRangeIsRefused) {
    VertexStore store;
    store.BeginExport();
    store.BeginMesh(VertexStore::TRIANGLES);
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 before reaching
    // 65536. The values stay distinct after rounding, so each takes a new index.
    for (uint32_t i = 0; i < VertexStore::MAX_VERTICES; ++i)
        ASSERT_TRUE(store.AddVertex(static_cast<float>(i), 0, 0)) << i;
    EXPECT_EQ(store.GetVerticesCount(), 65536);
    const Triangles before = store.GetIndices();
    // 65536 vertices make 21845 whole triangles, or 65535 indices. The last vertex, index 65535,
    // waits in an unfinished triangle, so the list ends with 65534.
    ASSERT_EQ(before.size(), 65535u);
    EXPECT_EQ(before.back(), 65534);

    // A new vertex would need index 65536, which wraps to 0 in 16 bits and would silently point at
    // the first vertex.
    EXPECT_FALSE(store.AddVertex(-1, 0, 0));
    EXPECT_TRUE(store.HasOverflowed());
    EXPECT_FALSE(store.AddVertex(0, 0, 0)); // even a known vertex: the mesh is broken
    EXPECT_EQ(store.FindIndexVextex(0, 0, 0), std::nullopt);
    EXPECT_EQ(store.GetVerticesCount(), 65536);
    EXPECT_EQ(store.GetIndices(), before);

    // Outlines are stored without indices, so the limit does not concern them and a line loop is
    // still accepted after the overflow.
    store.BeginMesh(VertexStore::LINE_LOOP);
    EXPECT_TRUE(store.AddVertex(0, 0, 0));
    EXPECT_EQ(store.EndMesh(), 1);

    store.EndExport();
    store.BeginExport();
    EXPECT_FALSE(store.HasOverflowed());
    EXPECT_EQ(store.FindIndexVextex(0, 0, 0), 0);
}

} // namespace

} // namespace VertexStore_test
