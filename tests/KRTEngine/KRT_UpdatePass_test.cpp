/*
 * Sends the update visitor through small container trees and checks the render nodes it files: the
 * pool, the inherited alpha, the depth key, the z-sort group and the sequence number. Build turns
 * a flat list of descriptions into linked containers. Run wraps the tree in a new scene, empties
 * the three pools and starts the walk, and Find then looks up the node of one container. The pools
 * belong to the fixture and are refilled by the next Run, so nodes must be read before it.
 */
#include "render/KRT_UpdateVisitor.h"

#include "KRTError.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_RenderEngine.h"
#include "render/RenderNodePool.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <epoxy/gl.h>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace KRT_UpdatePass_test {

namespace {

// The real device with everything the update pass calls replaced, so no GL context is needed.
class RecordingDevice : public KRT_GraphicsOGL {
public:
    // Counts the calls, so a test can check that a pass resets the device once.
    int LocalReset() override {
        ++m_resets;
        return 1;
    }
    int CreateGeometry(std::shared_ptr<KRT_GeometryFGL>) override { return 1; }
    int CreateImage(std::shared_ptr<KRT_Image>) override { return m_imageResult; }

    int m_resets = 0;
    // 1 stands for success; the image test sets 0 to make the device refuse an image.
    int m_imageResult = 1;
};

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One container of a test tree. The parent is an index into the same list, and -1 puts the
// container beside the root at the top level. The defaults give an active, drawable, opaque
// container without any of the optional functions.
struct NodeDesc {
    int parent = -1;
    // No value means that no alpha function is attached, which is a different case from a function
    // that says 1.
    std::optional<float> alpha = std::nullopt;
    bool drawable = true;
    bool zSortOff = false;
    // With 0 no mask function is attached.
    uint8_t maskMode = 0;
    bool active = true;
    KRT_Vector3D position = KRT_Vector3D::ZERO;
    KRT_Vector3D scaling = KRT_Vector3D::UNIT_SCALE;
};

// Builds a tree from descs listed parent before child; siblings keep their list order.
std::vector<std::shared_ptr<KRT_Container>> Build(const std::vector<NodeDesc>& descs) {
    std::vector<std::shared_ptr<KRT_Container>> nodes;
    // Holds the newest child under each parent index, with -1 for the top level. A parent links to
    // its first child and the others hang on the sibling before them, so Build must know where the
    // chain ends.
    std::map<int, std::shared_ptr<KRT_Container>> lastChild;
    for (const NodeDesc& desc : descs) {
        auto c = std::make_shared<KRT_Container>();
        auto t = std::make_shared<KRT_TransformationFGL>();
        t->SetPosition(desc.position);
        t->SetScaling(desc.scaling);
        EXPECT_TRUE(c->SetTransformation(t));
        if (desc.drawable) {
            EXPECT_TRUE(c->SetDrawableObject(std::make_shared<KRT_GeometryFGL>()));
        }
        if (desc.alpha) {
            auto alpha = std::make_shared<KRT_AlphaFunc>();
            alpha->SetAlpha(*desc.alpha);
            EXPECT_TRUE(c->SetAlphaFunc(alpha));
        }
        if (desc.zSortOff) {
            auto function = std::make_shared<KRT_ZSortOffFunc>();
            function->SetZSortOff(true);
            EXPECT_TRUE(c->SetZSortOffFunc(function));
        }
        if (desc.maskMode != 0) {
            auto function = std::make_shared<KRT_MaskFunc>();
            function->SetMaskMode(desc.maskMode);
            EXPECT_TRUE(c->SetMaskFunc(function));
        }
        c->SetActive(desc.active);
        const int key = desc.parent;
        if (key >= 0) {
            EXPECT_LT(key, static_cast<int>(nodes.size()));
            // The first child goes in through SetChild; a later one is linked behind the last
            // sibling with SetNext, which keeps the list order.
            auto it = lastChild.find(key);
            if (it == lastChild.end()) {
                EXPECT_TRUE(nodes[key]->SetChild(c));
            } else {
                EXPECT_TRUE(it->second->SetNext(c));
            }
        } else if (!nodes.empty()) {
            // The root is not entered in the map, so the second top-level container finds nothing
            // under -1 and is linked to nodes[0]. The third then finds the second.
            auto it = lastChild.find(-1);
            EXPECT_TRUE((it == lastChild.end() ? nodes[0] : it->second)->SetNext(c));
        }
        // False just for the root, which has no sibling before it.
        if (key >= 0 || !nodes.empty())
            lastChild[key] = c;
        nodes.push_back(c);
    }
    return nodes;
}

std::shared_ptr<KRT_Camera> PerspectiveCamera() {
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetType(CAMERA_PERSPECTIVE);
    camera->SetZoom(45.0f);
    // From z = 100, looking towards negative z, the near plane lies at z = 99 and the far plane at
    // z = -900. The depth cases are chosen around these numbers.
    camera->SetNearAndFar(1.0f, 1000.0f);
    camera->SetPosition({0.0f, 0.0f, 100.0f});
    camera->FinalConstruct();
    return camera;
}

enum class Pool { None, Opaque, Transparent, Mask };

// What Find returns: None and a null node when the container got no render node. The pointer leads
// into a pool and is not owned.
struct Found {
    Pool pool = Pool::None;
    const KRT_RenderNode* node = nullptr;
};

class UpdatePass : public ::testing::Test {
protected:
    void SetUp() override {
        // The pools get the engine's own sizes and compare functions, so sorting here follows the
        // real draw order. The mask pool shares the compare function of the transparent one.
        m_opaque.Init(KRT_RenderEngine::OPAQUE_POOL_SIZE, RenderNodeOpaqueSortCompareFunction);
        m_transparent.Init(KRT_RenderEngine::TRANSPARENT_POOL_SIZE,
                           RenderNodeTransparentSortCompareFunction);
        m_mask.Init(KRT_RenderEngine::MASK_POOL_SIZE, RenderNodeTransparentSortCompareFunction);
        m_visitor.Resize(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        for (RenderNodePool* pool : {&m_opaque, &m_transparent, &m_mask}) {
            // Nodes hold shared pointers to containers and z-sort groups. These are let go first,
            // then the nodes are deleted, then the pool itself is released.
            pool->DropReferences();
            pool->DeleteAllNode();
            pool->Release();
        }
    }

    void Run(const std::shared_ptr<KRT_Container>& root,
             const std::shared_ptr<KRT_Camera>& camera = nullptr) {
        // A new scene for each pass lets a test run the same tree again after changing it. The
        // member keeps the scene alive while the test reads the nodes.
        m_scene = std::make_shared<KRT_Scene>();
        m_scene->SetContainer(root);
        // Without a camera the scene has nothing to project through, and transparent nodes get the
        // fixed key.
        if (camera) {
            ASSERT_TRUE(m_scene->AddCamera(camera));
            auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
            // Index 1 selects the one camera added, as the assertion below confirms.
            index->SetOrvandActiveCameraIndex(1);
            m_scene->SetActiveCameraIndexFunc(index);
            ASSERT_EQ(m_scene->GetActiveCamera(), camera);
        }
        // Nodes of an earlier pass would otherwise still be found and counted.
        for (RenderNodePool* pool : {&m_opaque, &m_transparent, &m_mask})
            pool->SetCount(0);
        m_scene->Accept(m_visitor);
    }

    // Looks in all three pools instead of stopping at the first match, so that a container filed
    // twice fails the check on the number of matches.
    Found Find(const std::shared_ptr<KRT_Container>& c) const {
        const std::pair<Pool, const RenderNodePool*> pools[] = {
            {Pool::Opaque, &m_opaque}, {Pool::Transparent, &m_transparent}, {Pool::Mask, &m_mask}};
        Found found;
        int matches = 0;
        for (const auto& [kind, pool] : pools)
            if (const KRT_RenderNode* node = pool->SearchByContainer(c)) {
                found = {kind, node};
                ++matches;
            }
        EXPECT_LE(matches, 1);
        return found;
    }

    // Comparing this total with the expected number catches nodes that no lookup by container asks
    // for.
    unsigned int NodeCount() const {
        return m_opaque.GetCount() + m_transparent.GetCount() + m_mask.GetCount();
    }

    KRTError m_log;
    RecordingDevice m_device;
    RenderNodePool m_opaque, m_transparent, m_mask;
    // Declared after the device and the pools whose addresses it takes, so they exist before it
    // and outlive it.
    KRT_UpdateLocalDataFGLVisitor m_visitor{&m_device, &m_opaque, &m_transparent, &m_mask};
    std::shared_ptr<KRT_Scene> m_scene;
};

// --- Inherited alpha ----------------------------------------------------------------------

struct AlphaCase {
    const char* name;
    std::vector<NodeDesc> tree;
};

TEST_F(UpdatePass, AlphaIsTheProductDownTheTree) {
    // Worked example: in the case with three levels the last container has no function of its own
    // and gets 1 * 0.8 * 0.5 * 1 = 0.4. Among the siblings, the one with 0.75 gets 0.5 * 0.75 =
    // 0.375 and takes nothing from the 0.5 of the sibling before it.
    const std::vector<AlphaCase> cases = {
        {"single", {{.alpha = 0.5f}}},
        {"half of half", {{.alpha = 0.5f}, {.parent = 0, .alpha = 0.5f}}},
        {"explicit one stays opaque", {{.alpha = 1.0f}, {.parent = 0, .alpha = 1.0f}}},
        {"three levels, gap without function",
         {{}, {.parent = 0, .alpha = 0.8f}, {.parent = 1, .alpha = 0.5f}, {.parent = 2}}},
        {"alpha of an undrawn ancestor",
         {{.alpha = 0.5f, .drawable = false}, {.parent = 0}, {.parent = 1, .alpha = 0.25f}}},
        {"siblings do not inherit from each other",
         {{.alpha = 0.5f},
          {.parent = 0, .alpha = 0.5f},
          {.parent = 1, .alpha = 0.5f},
          {.parent = 0},
          {.parent = 0, .alpha = 0.75f},
          {.parent = -1, .alpha = 0.9f}}},
        {"zero hides the subtree's alpha",
         {{.alpha = 0.3f}, {.parent = 0, .alpha = 0.0f}, {.parent = 1, .alpha = 0.7f}}},
        {"under a z-sort-off group",
         {{.alpha = 0.5f, .zSortOff = true}, {.parent = 0, .alpha = 0.5f}, {.parent = 1}}},
        {"mask container", {{.alpha = 0.5f}, {.parent = 0, .alpha = 0.5f, .maskMode = 1}}},
    };
    for (const AlphaCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto nodes = Build(test.tree);
        Run(nodes[0]);
        unsigned int drawn = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            SCOPED_TRACE(i);
            // Top-down product in the order the walk multiplies.
            float expected = test.tree[i].alpha.value_or(1.0f);
            float inherited = 1.0f;
            // The parents are met from the bottom up and put in at the front, so the chain runs
            // from the root down. The order matters: float products can round differently in
            // another order, and the alpha is compared exactly.
            std::vector<int> chain;
            for (int p = test.tree[i].parent; p >= 0; p = test.tree[p].parent)
                chain.insert(chain.begin(), p);
            for (int p : chain)
                inherited *= test.tree[p].alpha.value_or(1.0f);
            expected = inherited * expected;

            const Found found = Find(nodes[i]);
            // An undrawn container gets no node here, yet its alpha still counts for those below
            // it.
            if (!test.tree[i].drawable) {
                EXPECT_EQ(found.pool, Pool::None);
                continue;
            }
            ++drawn;
            ASSERT_NE(found.node, nullptr);
            EXPECT_EQ(found.node->m_fAlpha, expected);
            // Mask mode 1 decides first, whatever the alpha. Otherwise an alpha other than exactly
            // 1, or a container that is transparent by itself, leads to the transparent pool. An
            // alpha of 0 does not drop the node; it is filed as transparent too.
            Pool pool = Pool::Opaque;
            if (test.tree[i].maskMode == 1)
                pool = Pool::Mask;
            else if (expected != 1.0f || nodes[i]->GetTransparent())
                pool = Pool::Transparent;
            EXPECT_EQ(found.pool, pool);
            // The addresses are compared: the node refers to the container's own matrix and holds
            // no copy, so the container must outlive the use of the node.
            EXPECT_EQ(found.node->m_pWorldMatrix, &nodes[i]->GetConstLocalMatrix());
        }
        EXPECT_EQ(NodeCount(), drawn);
    }
    // One reset for each of the nine trees above.
    EXPECT_EQ(m_device.m_resets, 9);
}

TEST_F(UpdatePass, AlphaChangesAreSeenOnTheNextPass) {
    const auto nodes = Build({{.alpha = 1.0f}, {.parent = 0, .alpha = 0.5f}});
    Run(nodes[0]);
    EXPECT_EQ(Find(nodes[1]).node->m_fAlpha, 0.5f);
    EXPECT_EQ(Find(nodes[0]).pool, Pool::Opaque);
    // The child's own 0.5 stays as it was; its 0.25 comes from the changed parent alone, 0.5 *
    // 0.5.
    nodes[0]->SetAlpha(0.5f);
    Run(nodes[0]);
    EXPECT_EQ(Find(nodes[0]).pool, Pool::Transparent);
    EXPECT_EQ(Find(nodes[1]).node->m_fAlpha, 0.25f);
    // A new pass starts again from 1, whatever the last walk left behind.
    nodes[0]->SetAlpha(1.0f);
    nodes[1]->SetAlpha(1.0f);
    Run(nodes[0]);
    EXPECT_EQ(Find(nodes[0]).pool, Pool::Opaque);
    EXPECT_EQ(Find(nodes[1]).pool, Pool::Opaque);
    EXPECT_EQ(Find(nodes[1]).node->m_fAlpha, 1.0f);
}

// --- Depth keys -----------------------------------------------------------------------------

struct DepthExpectation {
    // Index into the tree of the same case.
    int node;
    Pool pool;
    float depth;
    int group; // index of the z-sort group, -1 for none
};

struct DepthCase {
    const char* name;
    std::vector<NodeDesc> tree;
    std::vector<DepthExpectation> expected; // every node that gets a render node
};

// Without a camera every transparent key is the fixed unprojected key plus the group offsets,
// so the offsets can be checked exactly.
TEST_F(UpdatePass, DepthKeysWithoutCamera) {
    // Depths stay within 0 and 1 while siblings in a group are 1 apart. The first child then has
    // at least 1000 and the second at most 999 + 1, so distance cannot reverse the sibling order.
    const float u = KRT_UpdateLocalDataFGLVisitor::kUnprojectedDepth;
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
    // The opaque and mask nodes of these cases have this fixed depth in place of a projected one,
    // even at NaN positions. Group offsets are added to it all the same.
    const float opaque = 0.9999f;
    // Within a group the first child gets 1000 and each later one that has a render node gets one
    // less, whatever its pool. Deeper containers keep the offset of the child they hang under: A
    // and A's child both have 1000 + u, B has 999 + u. A z-sort-off container starts again at 1000
    // for its own children, while its own node stays in the outer group. It gets a node even
    // without a drawable.
    const std::vector<DepthCase> cases = {
        {"flat",
         {{}, {.parent = 0, .alpha = 0.5f}, {.parent = 0, .maskMode = 1}},
         {{0, Pool::Opaque, opaque, -1},
          {1, Pool::Transparent, u, -1},
          {2, Pool::Mask, opaque, -1}}},
        {"z-sort-off children step down in sibling order",
         {{.zSortOff = true},             // 0 G
          {.parent = 0, .alpha = 0.5f},   // 1 A
          {.parent = 1, .alpha = 0.5f},   // 2 A's child keeps A's offset
          {.parent = 0, .alpha = 0.5f},   // 3 B
          {.parent = 0},                  // 4 C, opaque
          {.parent = 0, .maskMode = 1},   // 5 D, mask
          {.parent = -1, .alpha = 0.5f}}, // 6 after the group: no offset
         {{0, Pool::Transparent, u, -1},
          {1, Pool::Transparent, 1000.0f + u, 0},
          {2, Pool::Transparent, 1000.0f + u, 0},
          {3, Pool::Transparent, 999.0f + u, 0},
          {4, Pool::Opaque, 998.0f + opaque, 0},
          {5, Pool::Mask, 997.0f + opaque, 0},
          {6, Pool::Transparent, u, -1}}},
        {"nested group restarts at 1000 in its own group",
         {{.zSortOff = true},                             // 0 G
          {.parent = 0, .alpha = 0.5f},                   // 1 A
          {.parent = 0, .alpha = 0.5f},                   // 2 B
          {.parent = 2, .alpha = 0.5f, .zSortOff = true}, // 3 N inside B
          {.parent = 3, .alpha = 0.5f},                   // 4 N1
          {.parent = 3, .alpha = 0.5f},                   // 5 N2
          {.parent = 2, .alpha = 0.5f},                   // 6 after N, still B's offset
          {.parent = 0, .alpha = 0.5f}},                  // 7 C
         {{0, Pool::Transparent, u, -1},
          {1, Pool::Transparent, 1000.0f + u, 0},
          {2, Pool::Transparent, 999.0f + u, 0},
          {3, Pool::Transparent, 999.0f + u, 0},
          {4, Pool::Transparent, 1000.0f + u, 3},
          {5, Pool::Transparent, 999.0f + u, 3},
          {6, Pool::Transparent, 999.0f + u, 0},
          {7, Pool::Transparent, 998.0f + u, 0}}},
        {"inactive and culled children take no step",
         {{.zSortOff = true},
          {.parent = 0, .alpha = 0.5f},
          {.parent = 0, .alpha = 0.5f, .active = false},
          {.parent = 0, .alpha = 0.5f, .scaling = {1.0f, 0.0f, 1.0f}},
          {.parent = 0, .alpha = 0.5f}},
         {{0, Pool::Transparent, u, -1},
          {1, Pool::Transparent, 1000.0f + u, 0},
          {4, Pool::Transparent, 999.0f + u, 0}}},
        {"an undrawn group still offsets its children",
         {{.drawable = false, .zSortOff = true}, {.parent = 0, .alpha = 0.5f}},
         {{0, Pool::Transparent, u, -1}, {1, Pool::Transparent, 1000.0f + u, 0}}},
        {"NaN positions get the fixed key",
         {{.zSortOff = true, .position = {kNaN, 0.0f, 0.0f}},
          {.parent = 0, .alpha = 0.5f, .position = {0.0f, kNaN, kNaN}},
          {.parent = 0, .position = {kNaN, kNaN, kNaN}}},
         {{0, Pool::Transparent, u, -1},
          {1, Pool::Transparent, 1000.0f + u, 0},
          {2, Pool::Opaque, 999.0f + opaque, 0}}},
    };
    for (const DepthCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto nodes = Build(test.tree);
        Run(nodes[0]);
        // The inactive and the culled container are missing from the expected list, so this count
        // is what proves that they got no node.
        EXPECT_EQ(NodeCount(), test.expected.size());
        // The expected lists are in tree order, so the numbers must come out as 0, 1, 2 without
        // gaps: skipped containers use up none.
        std::vector<int> sequences;
        for (const DepthExpectation& e : test.expected) {
            SCOPED_TRACE(e.node);
            const Found found = Find(nodes[e.node]);
            ASSERT_NE(found.node, nullptr);
            EXPECT_EQ(found.pool, e.pool);
            EXPECT_EQ(found.node->m_fDepth, e.depth);
            // The group is the nearest z-sort-off container above the node. A z-sort-off container
            // does not count as its own group.
            EXPECT_EQ(found.node->m_spZSortGroup, e.group < 0 ? nullptr : nodes[e.group]);
            sequences.push_back(found.node->m_iSequence);
        }
        // Sequences count over all pools in tree order.
        for (size_t i = 0; i < sequences.size(); ++i)
            EXPECT_EQ(sequences[i], static_cast<int>(i));
    }
}

// The key is the depth of the container's world origin as gluProject computes it through the
// camera's projection-view matrix, clamped to [0, 1]; points that do not project get the fixed key.
TEST_F(UpdatePass, DepthKeysThroughCamera) {
    const auto camera = PerspectiveCamera();
    const float u = KRT_UpdateLocalDataFGLVisitor::kUnprojectedDepth;
    struct Case {
        KRT_Vector3D position;
        // Set where clamping or the fixed key decides, since gluProject clamps nothing.
        std::optional<float> exact; // otherwise from gluProject
    };
    // With the camera at z = 100, the point at 99.5 projects in front of the near plane and is
    // clamped to 0, and the one at -5000 is clamped to 1. At z = 100 the divisor of the projection
    // is 0, so no depth exists. A NaN in x alone also leads to the fixed key, although the z of
    // that point is finite.
    const std::vector<Case> cases = {
        {{0.0f, 0.0f, 0.0f}, {}},       {{30.0f, -20.0f, 50.0f}, {}}, {{-10.0f, 5.0f, -400.0f}, {}},
        {{0.0f, 0.0f, 99.5f}, 0.0f},    // between camera and near plane
        {{0.0f, 0.0f, -5000.0f}, 1.0f}, // beyond the far plane
        {{0.0f, 0.0f, 150.0f}, u},      // behind the camera
        {{0.0f, 0.0f, 100.0f}, u},      // on the camera plane
        {{kNaN, 0.0f, 0.0f}, u},        {{0.0f, 0.0f, kNaN}, u},
    };
    // Each position is used twice, first under this group and then at the top level. The grouped
    // container of case i is nodes[1 + i], the free one nodes[1 + cases.size() + i].
    std::vector<NodeDesc> descs = {{.drawable = false, .zSortOff = true}};
    for (const Case& c : cases)
        descs.push_back({.parent = 0, .alpha = 0.5f, .position = c.position});
    for (const Case& c : cases)
        descs.push_back({.parent = -1, .alpha = 0.5f, .position = c.position});
    const auto nodes = Build(descs);
    Run(nodes[0], camera);

    // gluProject takes doubles, and the camera keeps floats, so the matrix is converted element by
    // element.
    GLdouble projection[16];
    const float* pv = camera->ProjectionViewMatrix().data();
    for (int i = 0; i < 16; ++i)
        projection[i] = pv[i];
    // The camera's matrix already contains the view, so the model-view argument has to be the
    // identity.
    const GLdouble identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The viewport size affects x and y but not the depth, so it need not match the size given to
    // the visitor.
    const GLint viewport[4] = {0, 0, 2 * kWidth, 2 * kHeight};

    // Nine positions twice, plus the group's own node, make 19.
    ASSERT_EQ(m_transparent.GetCount(), 2 * cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        float expected = 0.0f;
        if (cases[i].exact) {
            expected = *cases[i].exact;
        } else {
            GLdouble x, y, z;
            ASSERT_EQ(gluProject(cases[i].position.x, cases[i].position.y, cases[i].position.z,
                                 identity, projection, viewport, &x, &y, &z),
                      GL_TRUE);
            // Strictly between the bounds, so the expected value is the plain projected depth and
            // clamping has no part in it.
            ASSERT_GT(z, 0.0);
            ASSERT_LT(z, 1.0);
            expected = static_cast<float>(z);
        }
        const KRT_RenderNode* grouped = Find(nodes[1 + i]).node;
        const KRT_RenderNode* free = Find(nodes[1 + cases.size() + i]).node;
        ASSERT_NE(grouped, nullptr);
        ASSERT_NE(free, nullptr);
        EXPECT_FALSE(std::isnan(free->m_fDepth));
        EXPECT_NEAR(free->m_fDepth, expected, 1e-6);
        // Case i is child i of the group, so its offset is 1000 - i. Near 1000 neighbouring floats
        // are about 0.00006 apart, and adding the offset loses low digits; hence the wider
        // tolerance than for the free node.
        EXPECT_NEAR(grouped->m_fDepth - (1000.0f - static_cast<float>(i)), expected, 1e-4);
        EXPECT_EQ(grouped->m_spZSortGroup, nodes[0]);
    }
    // Nearer containers get smaller keys, so the transparent order draws them last.
    EXPECT_GT(Find(nodes[1 + cases.size() + 2]).node->m_fDepth,
              Find(nodes[1 + cases.size()]).node->m_fDepth);
    // These two lie 100 and 50 in front of the camera.
    EXPECT_GT(Find(nodes[1 + cases.size()]).node->m_fDepth,
              Find(nodes[1 + cases.size() + 1]).node->m_fDepth);
}

// The key comes from the world matrix, not from the container's own position.
TEST_F(UpdatePass, DepthKeyUsesTheWorldPosition) {
    const auto camera = PerspectiveCamera();
    // The parent's -300 and the child's 200 add up to -100, where the reference stands. Taken
    // alone, 200 would lie behind the camera and give the fixed key.
    const auto nodes = Build({{.drawable = false, .position = {0.0f, 0.0f, -300.0f}},
                              {.parent = 0, .alpha = 0.5f, .position = {0.0f, 0.0f, 200.0f}},
                              {.parent = -1, .alpha = 0.5f, .position = {0.0f, 0.0f, -100.0f}}});
    Run(nodes[0], camera);
    const KRT_RenderNode* child = Find(nodes[1]).node;
    const KRT_RenderNode* reference = Find(nodes[2]).node;
    ASSERT_NE(child, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(child->m_fDepth, reference->m_fDepth);
    // Two clamped keys would also be equal, so the key must lie strictly between the bounds.
    EXPECT_GT(child->m_fDepth, 0.0f);
    EXPECT_LT(child->m_fDepth, 1.0f);
}

// Sorting the pass's transparent pool gives the draw order, NaN positions included.
TEST_F(UpdatePass, SortedTransparentOrder) {
    const auto nodes = Build({{.alpha = 0.5f, .position = {0.0f, 0.0f, -500.0f}}, // 0 far
                              {.parent = -1, .alpha = 0.5f, .position = {kNaN, 0.0f, 0.0f}},
                              {.parent = -1, .alpha = 0.5f, .position = {0.0f, 0.0f, 50.0f}},
                              {.parent = -1, .drawable = false, .zSortOff = true},
                              {.parent = 3, .alpha = 0.5f, .position = {0.0f, 0.0f, 90.0f}},
                              {.parent = 3, .alpha = 0.5f, .position = {0.0f, 0.0f, -900.0f}}});
    Run(nodes[0], PerspectiveCamera());
    // The pass files nodes in tree order; the draw order arises only in this separate step. The
    // group's children have keys near 1000 and still come after the free nodes, so the compare
    // function looks at more than the raw key.
    m_transparent.Sort();
    std::vector<std::shared_ptr<KRT_Container>> order;
    for (unsigned int i = 0; i < m_transparent.GetCount(); ++i)
        order.push_back(m_transparent.GetNode(i)->m_spContainer);
    // Without group far to near (the unprojected key is the farthest), the group node itself
    // among them; then the group's children in sibling order whatever their distance.
    const std::vector<std::shared_ptr<KRT_Container>> expected = {nodes[1], nodes[0], nodes[3],
                                                                  nodes[2], nodes[4], nodes[5]};
    EXPECT_EQ(order, expected);
}

// An image the device cannot take is reported and the pass goes on, also for an image that
// no package named: the engine's own (glyph pages) and those named by a hash of a page's
// text, which may come out 0.
TEST_F(UpdatePass, AnImageTheDeviceRefusesIsReportedWhateverItsId) {
    m_device.m_imageResult = 0;
    // 0 is included because a test for a missing id must not swallow the report.
    for (const uint32_t id : {0u, 42u}) {
        const auto nodes = Build({{.alpha = 0.5f}});
        auto image = std::make_shared<KRT_Image>();
        image->SetID(id);
        auto texture = std::make_shared<KRT_TextureF>();
        ASSERT_TRUE(texture->SetImage(image));
        ASSERT_TRUE(nodes[0]->AddTexture(texture));
        // Reading the last error also clears it, so the 607 below must come from this pass.
        m_log.GetLastErrorID();
        Run(nodes[0]);
        EXPECT_EQ(m_log.GetLastErrorID(), 607u) << id;
        EXPECT_NE(Find(nodes[0]).node, nullptr) << id;
    }
}

} // namespace

} // namespace KRT_UpdatePass_test
