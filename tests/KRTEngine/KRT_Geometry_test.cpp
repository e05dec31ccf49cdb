/*
 * Checks the geometry class without an OpenGL context: its defaults, the mesh builder, array
 * ownership, the consistency check and the release of buffer names. Vertices travel from
 * BeginExport through BeginMesh, the Add calls and EndMesh to EndExport, which installs the
 * collected arrays in the geometry. The Set calls install arrays directly and derive each count
 * from the array length. Tests with a table of cases build a new geometry per case, except the
 * draw stamp test, whose steps build on one another. The release queue test installs a
 * process-wide hook and has to take it out again.
 */
#include "KRTError.h"
#include "TempDir.h"
#include "render/KRT_GLReleaseQueue.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace KRT_Geometry_test {

namespace {

using Geometry = KRT_GeometryFGL;

TEST(KRTGeometry, FreshGeometryIsAnEmptyTwoDimensionalLeaf) {
    auto geometry = std::make_shared<Geometry>();
    EXPECT_EQ(geometry->GetObjectToken(), GEOMETRY2D_FGL);
    EXPECT_EQ(geometry->GetDrawableType(), KRT_Drawable::DRAWABLE_GEOMETRY);
    EXPECT_TRUE(geometry->IsLeaf());
    EXPECT_EQ(geometry->GetVBOVertex(), 0u);
    EXPECT_EQ(geometry->GetVBONormal(), 0u);
    EXPECT_EQ(geometry->GetVBOTexCoord(), 0u);
    EXPECT_EQ(geometry->GetVBOColor(), 0u);
    EXPECT_EQ(geometry->GetVertexPointer(), nullptr);
    EXPECT_EQ(geometry->GetIndexPointer(), nullptr);
    EXPECT_EQ(geometry->GetVertexCount(), 0);
    EXPECT_EQ(geometry->GetDrawMode(), 4);
    EXPECT_EQ(geometry->GetDataType(), 0x1406);
    EXPECT_EQ(geometry->GetIndexSize(), 0x1403);
    EXPECT_FALSE(geometry->GetTransparent());
    EXPECT_FALSE(geometry->IsReady());
    EXPECT_FALSE(geometry->HasAnimation());
    EXPECT_EQ(geometry->GetBoundingBoxPointer(), nullptr);

    // The animated flag alone decides the leaf answer here; HasAnimation stays false until it is
    // set separately.
    geometry->SetAnimated(true);
    EXPECT_FALSE(geometry->IsLeaf());
    // HasAnimation is not a plain non-zero test: 2 leaves it false and 1 makes it true.
    geometry->SetHasAnimation(2);
    EXPECT_FALSE(geometry->HasAnimation());
    geometry->SetHasAnimation(1);
    EXPECT_TRUE(geometry->HasAnimation());
}

TEST(KRTGeometry, AcceptVisitsAsGeometry) {
    struct Recorder : KRT_VisitorBase {
        std::shared_ptr<KRT_Geometry> seen;
        void VisitGeometry(std::shared_ptr<KRT_Geometry> g) override { seen = g; }
    } recorder;
    // The geometry lives in a shared_ptr because VisitGeometry receives one; comparing raw
    // pointers then proves that the visitor got this very object.
    auto geometry = std::make_shared<Geometry>();
    geometry->Accept(recorder);
    EXPECT_EQ(recorder.seen.get(), geometry.get());
}

TEST(KRTGeometry, BuilderTracksFlatnessAndTransparency) {
    struct Case {
        const char* name;
        float z;
        uint32_t color;
        bool withColor;
        // A single vertex with z other than zero is enough to turn the token from GEOMETRY2D_FGL
        // into GEOMETRY_FGL.
        KRT_TOKEN token;
        bool transparent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Flatness follows float comparison with zero: -0.0 equals 0.0 and stays flat, while NaN
    // equals nothing and counts as raised. Transparency looks at the top byte of the colour, so
    // 0xFE102030 is transparent and 0xFF102030 is not.
    const Case cases[] = {
        {"flat", 0.0f, 0, false, GEOMETRY2D_FGL, false},
        {"negative zero is flat", -0.0f, 0, false, GEOMETRY2D_FGL, false},
        {"raised", 0.001f, 0, false, GEOMETRY_FGL, false},
        {"not a number", nan, 0, false, GEOMETRY_FGL, false},
        {"opaque colour", 0.0f, 0xFF102030u, true, GEOMETRY2D_FGL, false},
        {"alpha FE", 0.0f, 0xFE102030u, true, GEOMETRY2D_FGL, true},
        {"alpha 0", 0.0f, 0x00FFFFFFu, true, GEOMETRY2D_FGL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry geometry;
        geometry.BeginExport();
        geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLES, 3);
        // The first two vertices are flat and colourless, so the third one alone decides the
        // outcome. The three differ in the Add call used, which shows that one mesh may mix them.
        geometry.AddVertex(0, 0, 0);
        geometry.AddVertexTexcoord(1, 0, 0, 0, 0);
        if (c.withColor)
            geometry.AddVertexColor(0, 1, c.z, c.color);
        else
            geometry.AddVertexNormal(0, 1, c.z, 0, 0, 1);
        geometry.EndMesh();
        // EndExport answers false for these completed exports too, so its result must not be read
        // as success. HasExportOverflowed is what tells a refused export.
        EXPECT_FALSE(geometry.EndExport());
        EXPECT_EQ(geometry.GetObjectToken(), c.token);
        EXPECT_EQ(geometry.GetTransparent(), c.transparent);
    }
}

// Filled shapes and line loops take separate paths: the fan becomes indexed triangles, the loop
// becomes outline vertices plus one entry in the mesh counts.
TEST(KRTGeometry, EndExportInstallsTheStoreResults) {
    Geometry geometry;
    geometry.BeginExport();
    geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLE_FAN, 4);
    geometry.AddVertexTexcoord(0, 0, 0, 0, 0);
    geometry.AddVertexTexcoord(1, 0, 0, 1, 0);
    geometry.AddVertexTexcoord(1, 1, 0, 1, 1);
    geometry.AddVertexTexcoord(0, 1, 0, 0, 1);
    geometry.EndMesh();
    geometry.BeginMesh(KRT_Geometry::GEOM_LINE_LOOP, 3);
    geometry.AddVertex(0, 0, 0);
    geometry.AddVertex(2, 0, 0);
    geometry.AddVertex(0, 2, 0);
    geometry.EndMesh();
    geometry.EndExport();

    // A fan of four corners becomes the triangles 0,1,2 and 0,2,3, hence six indices. The count
    // has to be asserted first because the next check reads six elements through the raw pointer.
    ASSERT_EQ(geometry.GetIndexCount(), 6);
    EXPECT_EQ(std::vector<uint16_t>(geometry.GetIndexPointer(), geometry.GetIndexPointer() + 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // The three loop vertices are not added here; the four are the fan corners alone.
    EXPECT_EQ(geometry.GetVertexCount(), 4);
    EXPECT_EQ(geometry.GetTexCoordCount(), 4);
    EXPECT_EQ(geometry.GetNormalCount(), 0);
    EXPECT_EQ(geometry.GetNormalPointer(), nullptr);
    // No colours: the colour array stays absent and its count unchanged.
    EXPECT_EQ(geometry.GetColorPointer(), nullptr);
    EXPECT_EQ(geometry.GetColorCount(), 0);
    // A flat geometry's outlines are kept as x, y pairs.
    EXPECT_EQ(geometry.GetOutlineVertexCount(), 3);
    EXPECT_EQ(geometry.GetOutlineVertexComponents(), 2);
    EXPECT_EQ(std::vector<float>(geometry.GetOutlineVertexPointer(),
                                 geometry.GetOutlineVertexPointer() + 6),
              (std::vector<float>{0, 0, 2, 0, 0, 2}));
    // There is one entry per line loop, holding its number of vertices. The fan leaves no entry.
    ASSERT_EQ(geometry.GetMeshCount(), 1);
    EXPECT_EQ(geometry.GetMeshCountPointer()[0], 3);
    EXPECT_TRUE(geometry.AreArraysConsistent());

    // A second export without outlines or texture coordinates: outlines do not pile up,
    // and the texture coordinates the export did not produce stay with their count.
    geometry.BeginExport();
    geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLES, 3);
    // All three vertices lie at z 1, so this export also has to turn the flat token of the first
    // one into GEOMETRY_FGL.
    geometry.AddVertexColor(0, 0, 1, 0xFF0000FFu);
    geometry.AddVertexColor(1, 0, 1, 0xFF00FF00u);
    geometry.AddVertexColor(0, 1, 1, 0xFFFF0000u);
    geometry.EndMesh();
    geometry.EndExport();
    EXPECT_EQ(geometry.GetIndexCount(), 3);
    EXPECT_EQ(geometry.GetVertexCount(), 3);
    EXPECT_EQ(geometry.GetColorCount(), 3);
    // The count still describes the four pairs of the first export although there are now three
    // vertices, so array lengths can differ after a repeated export.
    EXPECT_EQ(geometry.GetTexCoordCount(), 4);
    EXPECT_NE(geometry.GetTexCoordPointer(), nullptr);
    // Outlines behave differently from texture coordinates: an export without line loops removes
    // them and their mesh counts.
    EXPECT_EQ(geometry.GetOutlineVertexCount(), 0);
    EXPECT_EQ(geometry.GetOutlineVertexPointer(), nullptr);
    EXPECT_EQ(geometry.GetMeshCount(), 0);
    EXPECT_EQ(geometry.GetObjectToken(), GEOMETRY_FGL);
}

TEST(KRTGeometry, OutlinesOfARaisedGeometryKeepThreeComponents) {
    Geometry geometry;
    geometry.BeginExport();
    geometry.BeginMesh(KRT_Geometry::GEOM_LINE_LOOP, 2);
    geometry.AddVertexNormal(0, 0, 1, 0, 0, 1);
    geometry.AddVertexNormal(1, 0, 1, 0, 0, 1);
    geometry.EndMesh();
    geometry.EndExport();
    EXPECT_EQ(geometry.GetOutlineVertexComponents(), 3);
    EXPECT_EQ(geometry.GetOutlineVertexCount(), 2);
    EXPECT_EQ(geometry.GetOutlineNormalCount(), 2);
    // Element 5 is the z of the second vertex, 1 * 3 + 2. With x, y pairs the array would hold
    // only four floats.
    EXPECT_EQ(geometry.GetOutlineVertexPointer()[5], 1.0f);
}

// ClearIndexData takes the triangles so far; a later EndExport that has no new ones keeps
// them with their count rather than leaving a count over a missing array.
TEST(KRTGeometry, ClearedIndicesSurviveAnExportWithoutNewOnes) {
    Geometry geometry;
    geometry.BeginExport();
    geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLES, 3);
    geometry.AddVertex(0, 0, 0);
    geometry.AddVertex(1, 0, 0);
    geometry.AddVertex(0, 1, 0);
    geometry.EndMesh();
    // The call comes between EndMesh and EndExport, so the index count is already 3 before the
    // vertices are installed.
    geometry.ClearIndexData(false);
    EXPECT_EQ(geometry.GetIndexCount(), 3);
    geometry.EndExport();
    ASSERT_EQ(geometry.GetIndexCount(), 3);
    ASSERT_NE(geometry.GetIndexPointer(), nullptr);
    // Index 2 still refers to an existing vertex, because EndExport installs the three vertices
    // that the kept triangle was built from.
    EXPECT_EQ(geometry.GetIndexPointer()[2], 2);
    EXPECT_EQ(geometry.GetVertexCount(), 3);
}

TEST(KRTGeometry, CountsNeverExceedTheirArrays) {
    Geometry geometry;
    EXPECT_FALSE(geometry.SetVertexCount(4)); // no array yet
    EXPECT_EQ(geometry.GetVertexCount(), 0);

    // Twelve floats at three per vertex give a count of 4. A count may then be lowered freely, but
    // a value above the array length or below zero is refused and the old count stays.
    geometry.SetVertexPointer(std::vector<float>(12, 0.5f));
    EXPECT_EQ(geometry.GetVertexCount(), 4);
    EXPECT_FALSE(geometry.SetVertexCount(5));
    EXPECT_FALSE(geometry.SetVertexCount(-1));
    EXPECT_EQ(geometry.GetVertexCount(), 4);
    EXPECT_TRUE(geometry.SetVertexCount(2));
    EXPECT_EQ(geometry.GetVertexCount(), 2);

    // A partial element does not count.
    geometry.SetTexCoordPointer(std::vector<float>(7, 0.0f));
    // Seven floats hold three whole u, v pairs; the seventh is left over.
    EXPECT_EQ(geometry.GetTexCoordCount(), 3);
    geometry.SetMeshCountPointer({3, 4});
    EXPECT_EQ(geometry.GetMeshCount(), 2);
    // An empty array is treated as no array: the pointer becomes null rather than pointing at zero
    // elements.
    geometry.SetIndexPointer(std::vector<uint16_t>{});
    EXPECT_EQ(geometry.GetIndexPointer(), nullptr);
    EXPECT_EQ(geometry.GetIndexCount(), 0);
}

// A geometry channel installs its key-frame arrays shared: the geometry can use them
// after the channel let go, and removing them leaves no count behind.
TEST(KRTGeometry, SharedArraysStayValidAndCanBeRemoved) {
    Geometry geometry;
    geometry.SetAnimated(true);
    {
        // The inner scope drops the channel's reference, so the later reads work only if the
        // geometry holds a reference of its own.
        auto frame =
            std::make_shared<const std::vector<float>>(std::vector<float>{1, 2, 3, 4, 5, 6});
        geometry.SetVertexPointer(frame);
        // Equal addresses show that the shared array is used in place and not copied.
        EXPECT_EQ(geometry.GetVertexPointer(), frame->data());
    }
    EXPECT_EQ(geometry.GetVertexCount(), 2);
    EXPECT_EQ(geometry.GetVertexPointer()[5], 6.0f);
    geometry.SetVertexPointer(nullptr);
    EXPECT_EQ(geometry.GetVertexPointer(), nullptr);
    EXPECT_EQ(geometry.GetVertexCount(), 0);
}

TEST(KRTGeometry, ConsistencyCheckFindsReadsOutsideTheArrays) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the geometry passed in.
        void (*damage)(Geometry&);
        bool consistent;
    };
    const Case cases[] = {
        {"intact", [](Geometry&) {}, true},
        {"index past the vertices",
         [](Geometry& g) {
             // Three vertices allow the indices 0 to 2, so 3 reads one past the end.
             g.SetIndexPointer({0, 1, 3});
         },
         false},
        {"short normals", [](Geometry& g) { g.SetNormalPointer(std::vector<float>(6, 0)); }, false},
        {"short colours",
         [](Geometry& g) {
             g.SetColorPointer({1, 2});
         },
         false},
        {"short alpha colours", [](Geometry& g) { g.SetAlphaColorPointer({1}); }, false},
        {"vertex count lowered", [](Geometry& g) { g.SetVertexCount(2); }, false},
        {"index past the vertices beyond the count",
         [](Geometry& g) {
             // Only indices within the count are checked: the 7 is the fourth element and is not
             // reached while the count is 3.
             g.SetIndexPointer({0, 1, 2, 7});
             g.SetIndexCount(3);
         },
         true},
        {"count raised over an index past the vertices",
         [](Geometry& g) {
             g.SetIndexPointer({0, 1, 2, 7});
             g.SetIndexCount(3);
             // Raising the count is allowed because the array has four elements, but it brings the
             // 7 back into the range that is read.
             g.SetIndexCount(4);
         },
         false},
        {"meshes beyond the outline",
         [](Geometry& g) {
             // The mesh counts add up to 4, one more than the three outline vertices.
             g.SetMeshCountPointer({2, 2});
         },
         false},
        {"negative mesh",
         [](Geometry& g) {
             // The sum is 2 and would fit the outline, so each count has to be checked for being
             // negative by itself.
             g.SetMeshCountPointer({-1, 3});
         },
         false},
        {"short outline colours",
         [](Geometry& g) {
             g.SetOutlineColorPointer({1, 2});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry geometry;
        // The starting state is consistent: three vertices, normals, colours and indices, and one
        // outline mesh of three x, y pairs. Any false result therefore comes from the damage
        // applied below.
        geometry.SetVertexPointer(std::vector<float>(9, 0));
        geometry.SetNormalPointer(std::vector<float>(9, 0));
        geometry.SetColorPointer({1, 2, 3});
        geometry.SetIndexPointer({0, 1, 2});
        geometry.SetOutlineVertexPointer(std::vector<float>(6, 0), 2);
        geometry.SetMeshCountPointer({3});
        c.damage(geometry);
        EXPECT_EQ(geometry.AreArraysConsistent(), c.consistent);
    }
}

// Beyond 65536 distinct vertices the export is refused as a whole: the adds answer false,
// the geometry logs and keeps what it had instead of wrapping the 16-bit indices.
TEST(KRTGeometry, AnExportBeyondTheIndexRangeIsRefused) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    Geometry geometry;
    geometry.BeginExport();
    // The vertex count given here is 0, yet the adds below are accepted, so it does not limit the
    // mesh.
    geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLE_STRIP, 0);
    for (uint32_t i = 0; i < VertexStore::MAX_VERTICES; ++i)
        ASSERT_TRUE(geometry.AddVertex(static_cast<float>(i), static_cast<float>(i % 2), 0));
    // The x values so far run from 0 to 65535, so -5 is a new vertex that would need index 65536,
    // which 16 bits cannot hold.
    EXPECT_FALSE(geometry.AddVertex(-5, 0, 0));
    geometry.EndMesh();
    // Called for its effect, with the result dropped, so that the later read reports the error
    // raised by EndExport.
    log.GetLastErrorID();
    geometry.EndExport();
    EXPECT_TRUE(geometry.HasExportOverflowed());
    EXPECT_EQ(log.GetLastErrorID(), 101u);
    // The 65536 accepted vertices are discarded as well. This geometry had no arrays before, so
    // keeping what it had means staying empty.
    EXPECT_EQ(geometry.GetVertexCount(), 0);
    EXPECT_EQ(geometry.GetIndexCount(), 0);
    EXPECT_EQ(geometry.GetIndexPointer(), nullptr);

    // The next export starts clean.
    geometry.BeginExport();
    geometry.BeginMesh(KRT_Geometry::GEOM_TRIANGLES, 3);
    EXPECT_TRUE(geometry.AddVertex(0, 0, 0));
    EXPECT_TRUE(geometry.AddVertex(1, 0, 0));
    EXPECT_TRUE(geometry.AddVertex(0, 1, 0));
    geometry.EndMesh();
    geometry.EndExport();
    EXPECT_FALSE(geometry.HasExportOverflowed());
    EXPECT_EQ(geometry.GetIndexCount(), 3);
}

TEST(KRTGeometry, BindsOnlyTheRebuildFlag) {
    Geometry geometry;
    // Both outputs start non-null, so the null check on value proves that GetDataPointer really
    // wrote to it.
    void* value = &geometry;
    bool* changed = reinterpret_cast<bool*>(&geometry);
    geometry.GetDataPointer(150, value, changed);
    EXPECT_EQ(value, nullptr);
    ASSERT_NE(changed, nullptr);
    *changed = true;
    EXPECT_TRUE(geometry.IsNeedToRebuildGeometry());
}

TEST(KRTGeometry, UnreleasedBuffersGoToTheReleaseQueue) {
    // As a render device installs it.
    KRT_GLReleaseQueue& queue = KRT_GLReleaseQueue::Instance();
    KRT_IGLNameRelease::Set(&queue);
    queue.Open();
    // Drops names left in the shared queue, since the comparison below expects exactly three.
    queue.TakeAll();
    {
        // The inner scope ends before the queue closes, because the destructor is what hands over
        // the names. They are made-up numbers, so no OpenGL context is needed.
        Geometry geometry;
        geometry.SetVBOVertex(11);
        geometry.SetVBOColor(12);
        geometry.SetVBOIndex(13);
    }
    const std::vector<KRT_GLName> names = queue.Close();
    EXPECT_EQ(names, (std::vector<KRT_GLName>{{KRT_GLObjectKind::Buffer, 11},
                                              {KRT_GLObjectKind::Buffer, 12},
                                              {KRT_GLObjectKind::Buffer, 13}}));
    // The hook is process-wide; leaving the queue installed would affect tests that run later.
    KRT_IGLNameRelease::Set(nullptr);
}

// The device keeps its check of a geometry's arrays until this stamp moves.
TEST(KRTGeometry, DrawStampMovesWithEveryArrayCountOrBufferChange) {
    Geometry geometry;
    geometry.SetVertexPointer(std::vector<float>(9, 0));
    geometry.SetIndexPointer({0, 1, 2});
    // The steps share one geometry, so order matters: the index array keeps its three elements,
    // which is why a count of 9 is refused and must leave the stamp alone.
    const struct {
        const char* name;
        void (*change)(Geometry&);
        bool moves;
    } steps[] = {
        {"nothing", [](Geometry&) {}, false},
        {"index count", [](Geometry& g) { g.SetIndexCount(2); }, true},
        {"refused count", [](Geometry& g) { EXPECT_FALSE(g.SetIndexCount(9)); }, false},
        {"new vertices", [](Geometry& g) { g.SetVertexPointer(std::vector<float>(9, 1)); }, true},
        {"normals", [](Geometry& g) { g.SetNormalPointer(std::vector<float>(9, 0)); }, true},
        {"colours", [](Geometry& g) { g.SetColorPointer({1, 2, 3}); }, true},
        {"faded colours", [](Geometry& g) { g.SetAlphaColorPointer({1, 2, 3}); }, true},
        {"outline", [](Geometry& g) { g.SetOutlineVertexPointer(std::vector<float>(6, 0)); },
         true},
        {"vertex buffer", [](Geometry& g) { g.SetVBOVertex(5); }, true},
        {"index buffer", [](Geometry& g) { g.SetVBOIndex(6); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const uint64_t before = geometry.GetDrawStamp();
        step.change(geometry);
        // Only a difference is required, not an increase, so the stamp is good for equality checks
        // and not for ordering.
        EXPECT_EQ(geometry.GetDrawStamp() != before, step.moves);
    }
}

} // namespace

} // namespace KRT_Geometry_test
