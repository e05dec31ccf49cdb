/*
 * Checks how KRTObjectLoader turns the four kinds of geometry record into KRT_Geometry objects,
 * and how it refuses malformed ones. A test describes a mesh as a StoredMesh, Encode lays it out
 * as record bytes, Read runs the loader method named by a Kind on them, and Values copies the
 * resulting arrays out for comparison. Other tests write bytes by hand, take them from Python, or
 * get them from the package writer, so that the loader is not measured against Encode alone. The
 * refusal tests also watch the logged error code and a marker in the cache, because some malformed
 * records empty the cache and others must not.
 */
#include "import/KRTObjectLoader.h"

#include "CacheMarker.h"
#include "PythonOracle.h"
#include "RecordPayload.h"
#include "TempDir.h"
#include "WriterRecord.h"

#include "KRTError.h"
#include "math/KRT_HalfPrecision.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace KRTObjectLoaderGeometry_test {

namespace {

using quelm::test::CacheMarker;
using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using GeometryReader = std::shared_ptr<KRT_Geometry> (KRTObjectLoader::*)(BinReader*);

// One row of the table the tests loop over: which loader method reads the record, how its bytes
// are laid out, and which token the finished geometry must carry.
struct Kind {
    const char* name;
    // A pointer to member, so one test body can drive four different loader methods.
    GeometryReader read;
    // Two stored components per vertex and outline vertex instead of three; normals have three
    // either way.
    bool is2d;
    // Vertices, texture coordinates and normals, outline ones included, take 2 bytes per component
    // instead of 4. Indices, colours and mesh counts are stored the same for both.
    bool half;
    // Precision is not visible after loading: a half record reports the same token as its
    // full-precision counterpart.
    KRT_TOKEN reported;
};

// The order matters. Tests pick rows by position (0 for plain 3D, 2 for 3D halves, 3 for 2D
// halves), and the package writer test pairs payload k with row k.
const Kind kKinds[] = {
    {"GEOMETRY_FGL", &KRTObjectLoader::LoadGeometry, false, false, GEOMETRY_FGL},
    {"GEOMETRY2D_FGL", &KRTObjectLoader::LoadGeometry2D, true, false, GEOMETRY2D_FGL},
    {"GEOMETRY_FGL_HALF", &KRTObjectLoader::LoadGeometryHalf, false, true, GEOMETRY_FGL},
    {"GEOMETRY2D_FGL_HALF", &KRTObjectLoader::LoadGeometry2DHalf, true, true, GEOMETRY2D_FGL},
};

// A mesh as stored: vertices with two or three components by kind, everything else as in
// memory. Counts are derived from the arrays unless a lie is asked for.
struct StoredMesh {
    bool animated = false;
    bool transparent = false;
    // Three per triangle; the loader refuses a count that is not a multiple of three and an index
    // that reaches the vertex count.
    std::vector<uint16_t> indices;
    // Flat components, so the number of vertices is the size divided by 2 or 3 depending on the
    // kind the mesh is encoded for. Encoding a 2D mesh as a 3D kind would give a wrong count.
    std::vector<float> vertices;
    std::vector<float> texCoords;
    std::vector<float> normals;
    // One word per colour, holding the R, G, B, A bytes in memory order.
    std::vector<uint32_t> colors;
    std::vector<float> outlineVertices;
    std::vector<float> outlineTexCoords;
    std::vector<float> outlineNormals;
    std::vector<uint32_t> outlineColors;
    std::vector<int32_t> meshCounts;
};

// Gives the block for a float array: 12 values become 24 bytes as halves or 48 as floats. The
// conversion to half rounds, so a mesh that is compared after loading has to use values a half can
// hold exactly.
std::vector<uint8_t> FloatBytes(const std::vector<float>& values, bool half) {
    RecordPayload bytes;
    for (float v : values) {
        if (half)
            bytes.U16(KRT_HalfPrecision::half_from_float(v));
        else
            bytes.F32(v);
    }
    return bytes.bytes();
}

// Copies the elements in the machine's own byte order. The guard keeps memcpy away from the data
// pointer of an empty vector, which may be null.
template <typename T> std::vector<uint8_t> RawBytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Count then, when it is not zero, the block.
void Array(RecordPayload& p, size_t count, const std::vector<uint8_t>& block) {
    // The count is in elements (triangle corners, vertices, colours), whereas the length that
    // Block writes after it is in bytes. The loader compares the two, which is what several
    // refusal cases play on. A zero count has no length field after it at all.
    p.I32(static_cast<int32_t>(count));
    if (count != 0)
        p.Block(block);
}

// Lays out two flag bytes and then ten arrays in a fixed order. The handwritten records in the
// tests repeat this order by counting zeros, so a change here has to be carried over to them and
// to the offsets used in LyingRecordsAreRefused.
RecordPayload Encode(const StoredMesh& m, const Kind& kind) {
    const size_t vc = kind.is2d ? 2 : 3;
    RecordPayload p;
    p.Bool(m.animated).Bool(m.transparent);
    Array(p, m.indices.size(), RawBytes(m.indices));
    Array(p, m.vertices.size() / vc, FloatBytes(m.vertices, kind.half));
    Array(p, m.texCoords.size() / 2, FloatBytes(m.texCoords, kind.half));
    Array(p, m.normals.size() / 3, FloatBytes(m.normals, kind.half));
    Array(p, m.colors.size(), RawBytes(m.colors));
    Array(p, m.outlineVertices.size() / vc, FloatBytes(m.outlineVertices, kind.half));
    Array(p, m.outlineTexCoords.size() / 2, FloatBytes(m.outlineTexCoords, kind.half));
    Array(p, m.outlineNormals.size() / 3, FloatBytes(m.outlineNormals, kind.half));
    Array(p, m.outlineColors.size(), RawBytes(m.outlineColors));
    Array(p, m.meshCounts.size(), RawBytes(m.meshCounts));
    return p;
}

// Uses a fresh loader and reader for each record, so nothing carries over from one case to the
// next. Both are gone when the geometry is returned, so the checks also depend on the geometry not
// needing them any more. A null result means the record was refused.
std::shared_ptr<KRT_Geometry> Read(const Kind& kind, const std::vector<uint8_t>& bytes) {
    KRTObjectLoader loader;
    PayloadReader reader(bytes);
    return (loader.*kind.read)(reader.get());
}

// Copies count * components elements into a vector that can be compared whole. A null pointer
// gives an empty vector, so a missing array shows up as a failed comparison instead of a crash.
// The count must not exceed what the pointer really holds, as it cannot be checked here.
template <typename T> std::vector<T> Values(const T* data, int count, int components) {
    if (!data)
        return {};
    return std::vector<T>(data, data + static_cast<size_t>(count) * components);
}

// Turns stored 2D vertices into what the loader should return: {2, 1.5} becomes {2, 1.5, 0}. 3D
// input passes through unchanged.
std::vector<float> With3D(const std::vector<float>& stored, bool is2d) {
    if (!is2d)
        return stored;
    std::vector<float> out;
    // Written as i + 1 < size and not i < size - 1, because the size is unsigned and the
    // subtraction would wrap around for an empty vector.
    for (size_t i = 0; i + 1 < stored.size(); i += 2)
        out.insert(out.end(), {stored[i], stored[i + 1], 0.0f});
    return out;
}

// Every value is exact in half precision.
StoredMesh Square(bool is2d) {
    StoredMesh m;
    m.animated = true;
    m.transparent = true;
    m.indices = {0, 1, 2, 2, 3, 0};
    // Four corners of a 2 by 1.5 rectangle. The 3D form has z from -1 to 0.5, so that the bounding
    // box check covers all three axes.
    m.vertices = is2d ? std::vector<float>{0, 0, 2, 0, 2, 1.5f, 0, 1.5f}
                      : std::vector<float>{0, 0, -1, 2, 0, -1, 2, 1.5f, 0.5f, 0, 1.5f, -1};
    m.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0.5f, 1, 0, 0, -1};
    m.colors = {0xFF0000FFu, 0x80FF00FFu, 0xFF00FF00u, 0x00000000u};
    m.outlineVertices = is2d ? std::vector<float>{0, 0, 2, 0, 2, 1.5f}
                             : std::vector<float>{0, 0, 0, 2, 0, 0, 2, 1.5f, 0};
    m.outlineTexCoords = {0, 0, 1, 0, 1, 1};
    m.outlineNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.outlineColors = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    m.meshCounts = {3};
    return m;
}

// Gives each test its own cache directory and error log. The directory is declared first, so it is
// set up before the log and torn down after it.
class GeometryRecord : public testing::Test {
protected:
    quelm::test::ScopedCacheDir m_cacheDir;
    KRTError m_log;
};

TEST_F(GeometryRecord, AllCountsZeroGiveAnEmptyGeometryWithOnlyTheFlags) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        RecordPayload p;
        p.Bool(true).Bool(true);
        // One zero count for each of the ten arrays, with no block lengths, since a zero count is
        // not followed by one.
        for (int i = 0; i < 10; ++i)
            p.I32(0);
        const auto geometry = Read(kind, p.bytes());
        ASSERT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry->IsAnimated());
        EXPECT_TRUE(geometry->GetTransparent());
        EXPECT_EQ(geometry->GetIs2d(), kind.is2d);
        EXPECT_EQ(geometry->GetObjectToken(), kind.reported);
        // With no vertices there is nothing to enclose, and the loader leaves the box null instead
        // of making an empty one.
        EXPECT_EQ(geometry->GetBoundingBoxPointer(), nullptr);
        EXPECT_EQ(geometry->GetVertexPointer(), nullptr);
        EXPECT_EQ(geometry->GetIndexPointer(), nullptr);
        EXPECT_EQ(geometry->GetOutlineVertexPointer(), nullptr);
        EXPECT_EQ(geometry->GetMeshCountPointer(), nullptr);
        EXPECT_EQ(geometry->GetVertexCount() + geometry->GetIndexCount() +
                      geometry->GetColorCount() + geometry->GetMeshCount(),
                  0);
    }
}

// Every array lands where the table puts it; 2D vertices and outline vertices come back with
// z = 0; halves are widened; the index order is kept with the DirectX switch off.
TEST_F(GeometryRecord, EveryFieldOfEveryKind) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const StoredMesh m = Square(kind.is2d);
        const auto geometry = Read(kind, Encode(m, kind).bytes());
        ASSERT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry->IsAnimated());
        EXPECT_TRUE(geometry->GetTransparent());
        EXPECT_EQ(geometry->GetIs2d(), kind.is2d);
        EXPECT_EQ(geometry->GetObjectToken(), kind.reported);

        EXPECT_EQ(geometry->GetIndexCount(), 6);
        EXPECT_EQ(Values(geometry->GetIndexPointer(), 6, 1), m.indices);
        EXPECT_EQ(geometry->GetVertexCount(), 4);
        EXPECT_EQ(Values(geometry->GetVertexPointer(), 4, 3), With3D(m.vertices, kind.is2d));
        EXPECT_EQ(geometry->GetTexCoordCount(), 4);
        EXPECT_EQ(Values(geometry->GetTexCoordPointer(), 4, 2), m.texCoords);
        EXPECT_EQ(geometry->GetNormalCount(), 4);
        EXPECT_EQ(Values(geometry->GetNormalPointer(), 4, 3), m.normals);
        EXPECT_EQ(geometry->GetColorCount(), 4);
        EXPECT_EQ(Values(geometry->GetColorPointer(), 4, 1), m.colors);
        EXPECT_EQ(geometry->GetOutlineVertexCount(), 3);
        // Three even for the 2D kinds, because the outline is widened with z = 0 just like the
        // main vertices.
        EXPECT_EQ(geometry->GetOutlineVertexComponents(), 3);
        EXPECT_EQ(Values(geometry->GetOutlineVertexPointer(), 3, 3),
                  With3D(m.outlineVertices, kind.is2d));
        EXPECT_EQ(geometry->GetOutlineTexCoordCount(), 3);
        EXPECT_EQ(Values(geometry->GetOutlineTexCoordPointer(), 3, 2), m.outlineTexCoords);
        EXPECT_EQ(geometry->GetOutlineNormalCount(), 3);
        EXPECT_EQ(Values(geometry->GetOutlineNormalPointer(), 3, 3), m.outlineNormals);
        EXPECT_EQ(geometry->GetOutlineColorCount(), 3);
        EXPECT_EQ(Values(geometry->GetOutlineColorPointer(), 3, 1), m.outlineColors);
        EXPECT_EQ(geometry->GetMeshCount(), 1);
        EXPECT_EQ(Values(geometry->GetMeshCountPointer(), 1, 1), std::vector<int>{3});
        // The main arrays have 4 entries and the outline arrays 3, so the consistency check must
        // compare each group within itself.
        EXPECT_TRUE(geometry->AreArraysConsistent());

        // The box spans the vertices only, not the outline.
        const KRT_BoundingBox* box = geometry->GetBoundingBoxPointer();
        ASSERT_NE(box, nullptr);
        // Starts from an inverted range, so that the first corner replaces both ends. The box is
        // kept as triangles, hence its extent is recovered from their corners.
        KRT_Vector3D low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
        for (const KRT_Triangle& t : box->triangles) {
            for (const KRT_Vector3D& c : {t.c0, t.c1, t.c2}) {
                for (unsigned long a = 0; a < 3; ++a) {
                    low[a] = std::fmin(low[a], c[a]);
                    high[a] = std::fmax(high[a], c[a]);
                }
            }
        }
        // For the 3D square the corners run from (0, 0, -1) to (2, 1.5, 0.5); for the 2D one the
        // box is flat at z = 0.
        EXPECT_EQ(low, KRT_Vector3D(0, 0, kind.is2d ? 0.0f : -1.0f));
        EXPECT_EQ(high, KRT_Vector3D(2, 1.5f, kind.is2d ? 0.0f : 0.5f));
    }
}

TEST_F(GeometryRecord, HalfBitPatternsFromTheEdgeCases) {
    RecordPayload p;
    // Two flags and a zero index count. With the vertex array below and the eight zeros after it,
    // this makes up the ten arrays.
    p.Bool(false).Bool(false).I32(0);
    // One vertex of three halves: 1.0, -2.0, +infinity.
    p.I32(1).I32(6).U16(0x3C00).U16(0xC000).U16(0x7C00);
    for (int i = 0; i < 8; ++i)
        p.I32(0);
    // Row 2 is the 3D half kind, which fits the three components per vertex written above.
    const auto geometry = Read(kKinds[2], p.bytes());
    ASSERT_NE(geometry, nullptr);
    const float* v = geometry->GetVertexPointer();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], std::numeric_limits<float>::infinity());
}

// Python packs the halves and says what they are; the record must give exactly that.
TEST_F(GeometryRecord, HalfRecordAgainstPythonStruct) {
    // The samples include 65504, the largest finite half, 6.0e-8 and 1e-5, which are subnormal as
    // halves, and negative zero. Python sends back the packed halves and their widened floats as
    // two hex strings separated by a space.
    const std::string script = R"(
import struct, sys
xs = [0.1, -3.75, 65504.0, 6.0e-8, -0.0, 1e-5, 2.5e-3, 123.456, -7.0]
halves = struct.pack('<%de' % len(xs), *xs)
floats = struct.pack('<%df' % len(xs), *struct.unpack('<%de' % len(xs), halves))
sys.stdout.write(halves.hex() + ' ' + floats.hex())
)";
    const std::string out = quelm::test::RunPython(script);
    const std::string halves = quelm::test::FromHex(out.substr(0, out.find(' ')));
    const std::string floats = quelm::test::FromHex(out.substr(out.find(' ') + 1));
    // Nine halves of 2 bytes. The record below states 18 as its block length, so a different size
    // would test something else.
    ASSERT_EQ(halves.size(), 18u);
    // The nine halves as the three vertices and again as the three normals.
    RecordPayload p;
    p.Bool(false).Bool(false).I32(0);
    // Three vertices of three halves each are 9 x 2 = 18 bytes, the length that has to match the
    // count.
    p.I32(3).I32(18).Bytes(halves);
    // No texture coordinates; they sit between the vertices and the normals.
    p.I32(0);
    p.I32(3).I32(18).Bytes(halves);
    // The six remaining arrays: colours, the four outline arrays and the mesh counts.
    for (int i = 0; i < 6; ++i)
        p.I32(0);
    const auto geometry = Read(kKinds[2], p.bytes());
    ASSERT_NE(geometry, nullptr);
    std::vector<float> expected(9);
    // Nine floats of 4 bytes each.
    std::memcpy(expected.data(), floats.data(), 36);
    // Both arrays are checked because they were filled from the same halves and must be widened
    // alike.
    for (const float* got : {geometry->GetVertexPointer(), geometry->GetNormalPointer()}) {
        ASSERT_NE(got, nullptr);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i])) << i;
    }
}

// What the loader makes of records that lie. Each refusal logs and fails only its record;
// the cache is emptied only when a block is longer than what is left of the payload.
TEST_F(GeometryRecord, LyingRecordsAreRefused) {
    const Kind& kind = kKinds[0];
    const RecordPayload good = Encode(Square(false), kind);
    // Returns a copy of the good record with one 32-bit field overwritten, so each case differs
    // from a loadable record in a single value.
    const auto withInt = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> bytes = good.bytes();
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // Offsets in the good record: flags 0-1, index count 2, index length 6, indices 10-21,
    // vertex count 22, vertex length 26, vertices 30-77, texture-coordinate count 78, length
    // 82, ... normal count 118, normal length 122.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Whether the read is expected to empty the cache. Take the good record's 12-byte index
        // block: a stated length of 10 merely disagrees with the count of 6 and leaves the cache
        // alone, while 1 << 20 runs past the payload and empties it. Cutting at 130 leaves 4 of
        // the 48 normal bytes, which start at 126, so that block crosses the end as well.
        bool purges;
    } const cases[] = {
        {"ends inside a flag", good.Cut(1), false},
        {"ends inside the index count", good.Cut(4), false},
        {"ends inside a block length", good.Cut(8), false},
        {"negative index count", withInt(2, -3), false},
        {"index count not whole triangles", withInt(2, 4), false},
        {"index block shorter than its count", withInt(6, 10), false},
        {"index block longer than its count", withInt(2, 3), false},
        {"negative block length", withInt(6, -12), false},
        {"vertex count larger than its block", withInt(22, 5), false},
        {"negative vertex count", withInt(22, -4), false},
        {"block crosses the end of the payload", withInt(6, 1 << 20), true},
        {"cut inside the normal block", good.Cut(130), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since a case that empties the cache takes the marker with it.
        CacheMarker cache;
        // Without this a marker that was never there would look like a purge.
        ASSERT_TRUE(cache.Usable());
        // The result is thrown away on purpose: the same 102 is expected in each case, so a code
        // left from the previous one would hide a read that logged nothing.
        m_log.GetLastErrorID();
        EXPECT_EQ(Read(kind, c.bytes), nullptr);
        EXPECT_EQ(m_log.GetLastErrorID(), 102u);
        EXPECT_EQ(cache.MarkerKept(), !c.purges);
    }
    // The control for the cases above: if the unmodified record did not load either, their
    // refusals would prove nothing.
    ASSERT_NE(Read(kind, good.bytes()), nullptr) << "the offsets above are those of a good record";
}

TEST_F(GeometryRecord, IndicesUpToTheLastVertexAreAccepted) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        StoredMesh m;
        // Three vertices, so 2 is the highest index allowed.
        m.indices = {0, 1, 2, 2, 1, 0};
        m.vertices = kind.is2d ? std::vector<float>{0, 0, 1, 0, 0, 1}
                               : std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0};
        const auto geometry = Read(kind, Encode(m, kind).bytes());
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->GetIndexCount(), 6);
        // An index equal to the vertex count is the first one out of range, so this pins the limit
        // to the exact value.
        m.indices.back() = 3;
        EXPECT_EQ(Read(kind, Encode(m, kind).bytes()), nullptr);
    }
}

// Not-a-number and infinite coordinates are data: they load, and neither the box, the
// container box nor picking against the box trips over them.
TEST_F(GeometryRecord, NonFiniteCoordinatesLoadAndStayHarmless) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers vertices made of nothing but NaN, a NaN on a different axis for each vertex,
    // infinities of both signs, and a mixture of them.
    const std::vector<std::vector<float>> vertexSets = {
        {nan, nan, nan, nan, nan, nan, nan, nan, nan},
        {nan, 1, 2, 3, nan, 4, 5, 6, nan},
        {-inf, 0, 0, inf, 1, 0, 0, 0, inf},
        {nan, -inf, 1, inf, nan, 1, 1, 1, 1},
    };
    for (const auto& vertices : vertexSets) {
        StoredMesh m;
        m.indices = {0, 1, 2};
        m.vertices = vertices;
        // Reusing the vertices as normals sends the same non-finite values through the normal
        // array.
        m.normals = vertices;
        const auto geometry = Read(kKinds[0], Encode(m, kKinds[0]).bytes());
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->GetVertexCount(), 3);
        EXPECT_TRUE(geometry->AreArraysConsistent());
        const KRT_BoundingBox* box = geometry->GetBoundingBoxPointer();
        // A box is expected even when all coordinates are NaN, unlike for a geometry without
        // vertices.
        ASSERT_NE(box, nullptr);
        for (const KRT_Triangle& t : box->triangles)
            for (const KRT_Vector3D& c : {t.c0, t.c1, t.c2})
                for (unsigned long a = 0; a < 3; ++a)
                    EXPECT_FALSE(std::isnan(c[a]));

        // Points straight down the z axis from z = 10.
        const KRT_Line ray{{0.5f, 0.5f, 10.0f}, {0.0f, 0.0f, -1.0f}};
        for (const KRT_Triangle& t : box->triangles) {
            float d = 0, u = 0, v = 0;
            // The outcome is ignored because a box with infinite corners has no meaningful hit;
            // the call just has to return.
            IsRayTriangleIntersect(ray, t, d, u, v);
        }
        auto container = std::make_shared<KRT_Container>();
        ASSERT_TRUE(container->SetDrawableObject(geometry));
        // CreateBoundingBox hands back a raw pointer, and the test takes ownership of it here.
        std::unique_ptr<KRT_BoundingBox> outer(CreateBoundingBox(container));
        ASSERT_NE(outer, nullptr);
    }
}

TEST_F(GeometryRecord, RefusalsAreLoggedWithTheField) {
    // The log has to go to the console, as the message is read back from captured standard output.
    m_log.SetConsoleOutput(true);
    StoredMesh m = Square(true);
    RecordPayload p = Encode(m, kKinds[3]);
    std::vector<uint8_t> bytes = p.bytes();
    // Offset 2 is the lowest byte of the count, right after the two flags. The block still holds
    // six indices, so the length disagrees too, yet the expected message names the triangle rule:
    // that check has to come first.
    bytes[2] = 5; // index count 5
    CaptureStdout();
    EXPECT_EQ(Read(kKinds[3], bytes), nullptr);
    const std::string out = GetCapturedStdout();
    // The log service keeps 12 characters of a module name.
    EXPECT_NE(out.find("[LoadGeometry] : Loading Error [The index count 5 is not whole triangles]"),
              std::string::npos)
        << out;
}

// Records the package writer encodes from a description come back as described.
TEST_F(GeometryRecord, RecordsOfThePackageWriter) {
    // Builds one JSON description per kind, in table order. Leaving out "transparent" is
    // deliberate: the flag is expected to come back false.
    std::vector<std::string> descriptions;
    for (const Kind& kind : kKinds) {
        const std::string vertices = kind.is2d ? "[[0, 0], [2, 0], [0, 1.5]]"
                                               : "[[0, 0, -1], [2, 0, 0.5], [0, 1.5, 0]]";
        descriptions.push_back(std::string(R"({"kind": ")") + kind.name + R"(", "id": 1,
            "animated": true, "indices": [0, 2, 1], "vertices": )" + vertices + R"(,
            "texcoords": [[0, 0], [1, 0], [0, 1]],
            "normals": [[0, 0, 1], [0, 0, 1], [0, 0.5, -1]],
            "colors": [[255, 0, 0, 255], [0, 255, 0, 128], [1, 2, 3, 4]],
            "outline_vertices": )" + vertices + R"(, "meshes": [3]})");
    }
    const auto payloads = quelm::test::WriterPayloads(descriptions);
    // The loop below indexes the table by payload position, so a missing payload must stop the
    // test here.
    ASSERT_EQ(payloads.size(), std::size(kKinds));
    for (size_t k = 0; k < payloads.size(); ++k) {
        const Kind& kind = kKinds[k];
        SCOPED_TRACE(kind.name);
        const auto geometry = Read(kind, payloads[k]);
        ASSERT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry->IsAnimated());
        EXPECT_FALSE(geometry->GetTransparent());
        EXPECT_EQ(Values(geometry->GetIndexPointer(), geometry->GetIndexCount(), 1),
                  (std::vector<uint16_t>{0, 2, 1}));
        // The same list serves for the vertices and the outline, because both were written from
        // one string. The 2D kinds gain z = 0.
        const std::vector<float> expected =
            kind.is2d ? std::vector<float>{0, 0, 0, 2, 0, 0, 0, 1.5f, 0}
                      : std::vector<float>{0, 0, -1, 2, 0, 0.5f, 0, 1.5f, 0};
        EXPECT_EQ(Values(geometry->GetVertexPointer(), geometry->GetVertexCount(), 3), expected);
        EXPECT_EQ(Values(geometry->GetOutlineVertexPointer(), geometry->GetOutlineVertexCount(), 3),
                  expected);
        EXPECT_EQ(Values(geometry->GetTexCoordPointer(), geometry->GetTexCoordCount(), 2),
                  (std::vector<float>{0, 0, 1, 0, 0, 1}));
        EXPECT_EQ(Values(geometry->GetNormalPointer(), geometry->GetNormalCount(), 3),
                  (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0.5f, -1}));
        // Colours are R, G, B, A bytes in memory.
        const uint32_t* colors = geometry->GetColorPointer();
        // Must hold before the 12 bytes of three colours are read through the pointer below.
        ASSERT_EQ(geometry->GetColorCount(), 3);
        // Looked at as bytes, so the check is about the order in memory and does not depend on how
        // a 32-bit word is read.
        const auto* bytes = reinterpret_cast<const uint8_t*>(colors);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
                  (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 4}));
        EXPECT_EQ(Values(geometry->GetMeshCountPointer(), geometry->GetMeshCount(), 1),
                  std::vector<int>{3});
    }
}

// The writer's lying variants: each fails its record; only a block past the payload end
// empties the cache.
TEST_F(GeometryRecord, LyingRecordsOfThePackageWriter) {
    // A loadable triangle with colours, without the closing brace, so that each case can append
    // its own lie.
    const std::string base = R"("kind": "GEOMETRY_FGL", "id": 1, "indices": [0, 1, 2],
        "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "colors": [[1, 2, 3, 4], [1, 2, 3, 4],
        [1, 2, 3, 4]])";
    // The second "indices" entry repeats a key of the base, so that case relies on the later one
    // counting. The "normals_block_len" case gives no normals: what follows that length is the
    // colours (8 + 12 bytes) and five zero counts (20 bytes), 40 in all, so a claim of 48 crosses
    // the end. A colour length of 11 only disagrees with three colours of 4 bytes and leaves the
    // cache alone.
    const struct {
        const char* lie;
        bool purges;
    } cases[] = {
        {R"("vertices_count": 4)", false},
        {R"("vertices_count": -3)", false},
        {R"("indices_count": 4)", false},
        {R"("indices": [0, 1, 3])", false},
        {R"("colors_block_len": 11)", false},
        {R"("colors_block_len": -12)", false},
        {R"("normals_count": 3, "normals_block_len": 48)", true},
        {R"("vertices_block_len": 100000)", true},
    };
    std::vector<std::string> descriptions;
    for (const auto& c : cases)
        descriptions.push_back("{" + base + ", " + c.lie + "}");
    // All descriptions are encoded in one call, before any cache marker is made.
    const auto payloads = quelm::test::WriterPayloads(descriptions);
    // Payload i is matched with case i, so the counts have to agree before the loop.
    ASSERT_EQ(payloads.size(), std::size(cases));
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto& c = cases[i];
        const auto& bytes = payloads[i];
        SCOPED_TRACE(c.lie);
        CacheMarker cache;
        ASSERT_TRUE(cache.Usable());
        // Called for its effect on the stored code, so that the 102 checked below belongs to this
        // case.
        m_log.GetLastErrorID();
        EXPECT_EQ(Read(kKinds[0], bytes), nullptr);
        EXPECT_EQ(m_log.GetLastErrorID(), 102u);
        EXPECT_EQ(cache.MarkerKept(), !c.purges);
    }
}

} // namespace

} // namespace KRTObjectLoaderGeometry_test
