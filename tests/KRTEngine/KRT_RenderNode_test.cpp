/*
 * Exercises a pool of render nodes with a set capacity: handing nodes out, sorting them, searching
 * them by drawn container or by z-sort group, and letting go of the containers they share. The
 * fixture gives nodes their insertion index as sequence, so an order after a sort can be compared
 * as a plain list of integers. Group search is checked on sorted pools, since it reports the first
 * index of a run that the sort has brought together. The closing test compares both sort and group
 * search with a linear scan over random pools.
 */
#include "render/RenderNodePool.h"

#include "KRTError.h"
#include "TempDir.h"
#include "scene/KRT_Container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace KRT_RenderNode_test {

namespace {

// NaN compares false against any number, itself included, so depths compared raw would look equal
// to everything and give the sort a contradictory order.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NodeSpec {
    int group; // 0: none, 1: lower-address group, 2: higher-address group
    float depth;
};

class RenderNodePoolTest : public ::testing::Test {
protected:
    RenderNodePoolTest() {
        m_groups[1] = std::make_shared<KRT_Container>();
        m_groups[2] = std::make_shared<KRT_Container>();
        // Groups sort by address and allocation promises no order, so the pair is swapped when
        // needed. The integer cast matters because comparing unrelated pointers with > has no
        // specified result.
        if (reinterpret_cast<uintptr_t>(m_groups[1].get()) >
            reinterpret_cast<uintptr_t>(m_groups[2].get())) {
            std::swap(m_groups[1], m_groups[2]);
        }
    }

    // Fills the pool in order, sequence = insertion index.
    void Fill(RenderNodePool& pool, const std::vector<NodeSpec>& specs) {
        // Starting from a count of 0 lets a test fill the same pool a second time.
        pool.SetCount(0);
        for (size_t i = 0; i < specs.size(); ++i) {
            KRT_RenderNode* node = pool.AddNode();
            // A failed ASSERT here returns from Fill alone; the calling test carries on.
            ASSERT_NE(node, nullptr);
            // A fresh container per node keeps a search by container from matching two nodes
            // unless a test arranges it.
            node->m_spContainer = std::make_shared<KRT_Container>();
            node->m_spZSortGroup = m_groups[specs[i].group];
            node->m_fDepth = specs[i].depth;
            node->m_iSequence = static_cast<int32_t>(i);
        }
    }

    // Reads nodes by position, so after a sort the result lists insertion indices in sorted order.
    static std::vector<int32_t> Sequences(const RenderNodePool& pool) {
        std::vector<int32_t> order;
        for (unsigned int i = 0; i < pool.GetCount(); ++i) {
            order.push_back(pool.GetNode(i)->m_iSequence);
        }
        return order;
    }

    // Slot 0 stays null, which is how a spec with group 0 becomes a node without a group.
    std::shared_ptr<KRT_Container> m_groups[3];
};

struct SortCase {
    const char* name;
    KRT_RenderNodeCompareFunction comparator;
    std::vector<NodeSpec> nodes;
    std::vector<int32_t> expected;
};

TEST_F(RenderNodePoolTest, SortOrders) {
    // In the groups case the group-less nodes 4 (0.8) and 1 (0.1) lead despite their small depths.
    // Group 1 follows with 5 (1000.3) and 2 (999.2), then group 2 with 3 (1000.9) and 0 (1000.5),
    // which gives 4, 1, 5, 2, 3, 0.
    const std::vector<SortCase> cases = {
        {"transparent far to near, ties in insertion order",
         RenderNodeTransparentSortCompareFunction,
         {{0, 0.2f}, {0, 0.7f}, {0, 0.7f}},
         {1, 2, 0}},
        {"transparent groups together, group-less first, groups by address",
         RenderNodeTransparentSortCompareFunction,
         {{2, 1000.5f}, {0, 0.1f}, {1, 999.2f}, {2, 1000.9f}, {0, 0.8f}, {1, 1000.3f}},
         {4, 1, 5, 2, 3, 0}},
        {"transparent NaN depths order like 0",
         RenderNodeTransparentSortCompareFunction,
         {{0, kNaN}, {0, 0.5f}, {0, 0.0f}, {0, kNaN}, {0, -0.0f}},
         {1, 0, 2, 3, 4}},
        {"opaque near to far",
         RenderNodeOpaqueSortCompareFunction,
         {{0, 0.9f}, {0, 0.1f}, {0, 0.5f}},
         {1, 2, 0}},
        {"opaque NaN depth orders like 0",
         RenderNodeOpaqueSortCompareFunction,
         {{0, 0.9f}, {0, kNaN}, {0, 0.5f}},
         {1, 2, 0}},
    };
    // In the transparent NaN case 0.5 at index 1 comes first; the two NaNs, 0.0 and -0.0 all tie,
    // so their sequence decides and 0, 2, 3, 4 follow.
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNodePool pool;
        pool.Init(16, c.comparator);
        Fill(pool, c.nodes);
        pool.Sort();
        EXPECT_EQ(Sequences(pool), c.expected);
    }
}

// Checks what a comparison sort depends on: a node equals itself, swapping the arguments negates
// the result, and "before" carries over from a to b to c.
TEST_F(RenderNodePoolTest, TransparentComparatorIsStrictWeakOrderWithNaN) {
    RenderNodePool pool;
    pool.Init(16, RenderNodeTransparentSortCompareFunction);
    Fill(pool, {{0, kNaN}, {0, 0.0f}, {1, kNaN}, {1, 0.3f}, {2, kNaN}, {0, kNaN}});
    const unsigned int n = pool.GetCount();
    // The comparator takes addresses of node pointers, as a qsort callback does for an array of
    // pointers.
    const auto cmp = [&](unsigned int a, unsigned int b) {
        KRT_RenderNode* x = pool.GetNode(a);
        KRT_RenderNode* y = pool.GetNode(b);
        return RenderNodeTransparentSortCompareFunction(&x, &y);
    };
    for (unsigned int a = 0; a < n; ++a) {
        EXPECT_EQ(cmp(a, a), 0) << a;
        for (unsigned int b = 0; b < n; ++b) {
            // Exact negation is asked for, so both directions must agree in magnitude as well as
            // in sign.
            EXPECT_EQ(cmp(a, b), -cmp(b, a)) << a << " " << b;
            for (unsigned int c = 0; c < n; ++c) {
                if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                    EXPECT_LT(cmp(a, c), 0) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST_F(RenderNodePoolTest, FullPoolHandsOutNothingAndLogsOnce) {
    // Declared before the log, so it is destroyed after it.
    quelm::test::ScopedCacheDir cacheDir;
    // The pool is not handed this object, yet its error is read from it, so the log has to exist
    // before the overflow.
    KRTError log;
    RenderNodePool pool;
    pool.Init(4096, RenderNodeTransparentSortCompareFunction);
    // Keeps the addresses to show later that a reset pool returns the same nodes in the same
    // order.
    std::vector<KRT_RenderNode*> handedOut;
    for (int i = 0; i < 4096; ++i) {
        handedOut.push_back(pool.AddNode());
        ASSERT_NE(handedOut.back(), nullptr);
    }
    EXPECT_EQ(log.GetLastErrorID(), 0u);
    EXPECT_EQ(pool.AddNode(), nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 600u);
    EXPECT_EQ(pool.AddNode(), nullptr);
    // The two refused requests have not moved the count past the capacity.
    EXPECT_EQ(pool.GetCount(), 4096u);

    // The next pass reuses the same nodes, and a second overflow stays quiet.
    pool.SetCount(0);
    for (KRT_RenderNode* node : handedOut) {
        EXPECT_EQ(pool.AddNode(), node);
    }
    EXPECT_EQ(pool.AddNode(), nullptr);
    // The 600 read earlier is gone by now, and the two overflows since then have not set it again.
    EXPECT_EQ(log.GetLastErrorID(), 0u);
}

TEST_F(RenderNodePoolTest, SearchByZSortContainer) {
    RenderNodePool pool;
    pool.Init(256, RenderNodeTransparentSortCompareFunction);
    // An empty pool has no group-less node either, so null gives -1 and not 0.
    EXPECT_EQ(pool.SearchByZSortContainer(nullptr), -1);
    EXPECT_EQ(pool.SearchByZSortContainer(m_groups[1]), -1);

    std::vector<NodeSpec> specs;
    for (int i = 0; i < 3; ++i) {
        specs.push_back({0, 0.1f * static_cast<float>(i)});
    }
    // With three group-less nodes in front, these hundred take indices 3 to 102. The search must
    // return 3, the start of the run, so a hit somewhere inside it is not enough.
    for (int i = 0; i < 100; ++i) {
        specs.push_back({1, 1000.0f + 0.001f * static_cast<float>(i)});
    }
    Fill(pool, specs);
    pool.Sort();
    EXPECT_EQ(pool.SearchByZSortContainer(nullptr), 0);
    EXPECT_EQ(pool.SearchByZSortContainer(m_groups[1]), 3);
    EXPECT_EQ(pool.SearchByZSortContainer(m_groups[2]), -1);

    // Without group-less nodes, null sorts below all entries and is not found. Group 2 starts at
    // 1, behind the single node of group 1.
    Fill(pool, {{1, 1000.0f}, {2, 999.0f}, {2, 998.0f}});
    pool.Sort();
    EXPECT_EQ(pool.SearchByZSortContainer(nullptr), -1);
    EXPECT_EQ(pool.SearchByZSortContainer(m_groups[2]), 1);
}

TEST_F(RenderNodePoolTest, SearchByContainerFindsFirstInsertion) {
    RenderNodePool pool;
    pool.Init(8, RenderNodeOpaqueSortCompareFunction);
    const auto container = std::make_shared<KRT_Container>();
    Fill(pool, {{0, 0.f}, {0, 0.f}, {0, 0.f}});
    // Replaces the containers Fill created, so nodes 1 and 2 share one. No sort runs here, so
    // positions are still insertion order.
    pool.GetNode(1)->m_spContainer = container;
    pool.GetNode(2)->m_spContainer = container;
    EXPECT_EQ(pool.SearchByContainer(container), pool.GetNode(1));
    EXPECT_EQ(pool.SearchByContainer(std::make_shared<KRT_Container>()), nullptr);
    EXPECT_EQ(pool.SearchByContainer(nullptr), nullptr);
}

TEST_F(RenderNodePoolTest, DroppedReferencesFreeTheScene) {
    RenderNodePool pool;
    pool.Init(4, RenderNodeTransparentSortCompareFunction);
    // Weak pointers watch the containers without keeping them alive.
    std::weak_ptr<KRT_Container> drawn;
    std::weak_ptr<KRT_Container> group;
    {
        // These locals end with the block, which leaves the node as the last owner of both
        // containers.
        auto container = std::make_shared<KRT_Container>();
        auto zGroup = std::make_shared<KRT_Container>();
        drawn = container;
        group = zGroup;
        KRT_RenderNode* node = pool.AddNode();
        node->m_spContainer = container;
        node->m_spZSortGroup = zGroup;
    }
    EXPECT_FALSE(drawn.expired());
    pool.DropReferences();
    EXPECT_TRUE(drawn.expired());
    EXPECT_TRUE(group.expired());
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.SearchByZSortContainer(nullptr), -1);
}

// A pass restarted without dropping (count set back to 0) leaves nodes past the new count
// filled; the drop that follows still empties them.
TEST_F(RenderNodePoolTest, DropReachesNodesOfAnEarlierLongerPass) {
    RenderNodePool pool;
    pool.Init(8, RenderNodeTransparentSortCompareFunction);
    std::vector<std::weak_ptr<KRT_Container>> drawn;
    {
        std::vector<std::shared_ptr<KRT_Container>> containers;
        for (int i = 0; i < 5; ++i) {
            containers.push_back(std::make_shared<KRT_Container>());
            drawn.push_back(containers.back());
            pool.AddNode()->m_spContainer = containers.back();
        }
        // The count goes from 5 to 0 and then to 2, so nodes 2, 3 and 4 lie beyond it while still
        // holding their containers.
        pool.SetCount(0);
        pool.AddNode()->m_spContainer = containers[0];
        pool.AddNode()->m_spContainer = containers[1];
    }
    pool.DropReferences();
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_TRUE(drawn[i].expired()) << i;
    // A later, shorter pass and its drop.
    auto again = std::make_shared<KRT_Container>();
    pool.AddNode()->m_spContainer = again;
    pool.DropReferences();
    // One owner means the local pointer alone is left.
    EXPECT_EQ(again.use_count(), 1);
}

TEST_F(RenderNodePoolTest, DeleteAndReleaseLeaveAnEmptyPool) {
    RenderNodePool pool;
    pool.Init(4, RenderNodeTransparentSortCompareFunction);
    Fill(pool, {{0, 0.5f}, {1, 0.5f}});
    pool.DeleteAllNode();
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.SearchByContainer(m_groups[1]), nullptr);
    // Deleting the nodes keeps the pool usable, whereas Release takes its capacity to 0 and later
    // requests get null.
    EXPECT_NE(pool.AddNode(), nullptr);
    pool.Release();
    EXPECT_EQ(pool.GetCapacity(), 0u);
    EXPECT_EQ(pool.AddNode(), nullptr);
}

// Random pools against the order a linear scan picks: group address ascending, depth
// descending (NaN as 0), sequence ascending; and every group's first index by a scan.
TEST_F(RenderNodePoolTest, SortAndGroupSearchAgreeWithLinearScanOverRandomPools) {
    // The fixed seed repeats the same pools on each run with the same standard library.
    std::mt19937 random(20261212);
    std::vector<std::shared_ptr<KRT_Container>> groups = {nullptr};
    for (int g = 0; g < 6; ++g)
        groups.push_back(std::make_shared<KRT_Container>());
    const auto address = [](const std::shared_ptr<KRT_Container>& g) {
        return reinterpret_cast<uintptr_t>(g.get());
    };
    const auto key = [](float depth) { return std::isnan(depth) ? 0.0f : depth; };
    // 0.0 and -0.0 compare equal here, so such nodes fall through to the sequence, as NaN does
    // after key().
    const auto before = [&](const KRT_RenderNode& a, const KRT_RenderNode& b) {
        if (address(a.m_spZSortGroup) != address(b.m_spZSortGroup))
            return address(a.m_spZSortGroup) < address(b.m_spZSortGroup);
        if (key(a.m_fDepth) != key(b.m_fDepth))
            return key(a.m_fDepth) > key(b.m_fDepth);
        return a.m_iSequence < b.m_iSequence;
    };
    // Nine values, matching the index range 0 to 8 used to draw from them; the two must change
    // together.
    const float depths[] = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, 999.5f, 1000.0f, 1000.75f, kNaN};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const unsigned int count = std::uniform_int_distribution<unsigned int>(0, 60)(random);
        // Ranges from 1, the null group alone, to all 7 entries. Small values give long runs and
        // leave groups out of the pool, whose search must then return -1.
        const size_t groupsUsed = std::uniform_int_distribution<size_t>(1, groups.size())(random);
        RenderNodePool pool;
        pool.Init(64, RenderNodeTransparentSortCompareFunction);
        std::vector<KRT_RenderNode*> added;
        for (unsigned int i = 0; i < count; ++i) {
            KRT_RenderNode* node = pool.AddNode();
            ASSERT_NE(node, nullptr);
            node->m_spContainer = std::make_shared<KRT_Container>();
            node->m_spZSortGroup =
                groups[std::uniform_int_distribution<size_t>(0, groupsUsed - 1)(random)];
            node->m_fDepth = depths[std::uniform_int_distribution<size_t>(0, 8)(random)];
            node->m_iSequence = static_cast<int32_t>(i);
            added.push_back(node);
        }
        pool.Sort();

        // Selection by linear scan over what the sort has not placed yet.
        std::vector<KRT_RenderNode*> remaining = added;
        for (unsigned int i = 0; i < count; ++i) {
            size_t best = 0;
            for (size_t j = 1; j < remaining.size(); ++j)
                if (before(*remaining[j], *remaining[best]))
                    best = j;
            ASSERT_EQ(pool.GetNode(i), remaining[best]) << "position " << i;
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
        }
        for (const auto& group : groups) {
            int first = -1;
            for (unsigned int i = 0; i < count && first < 0; ++i)
                if (pool.GetNode(i)->m_spZSortGroup == group)
                    first = static_cast<int>(i);
            EXPECT_EQ(pool.SearchByZSortContainer(group), first);
        }
        pool.DeleteAllNode();
        pool.Release();
    }
}

} // namespace

} // namespace KRT_RenderNode_test
