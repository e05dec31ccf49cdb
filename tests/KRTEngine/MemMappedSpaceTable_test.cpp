/*
 * Checks the free-space bookkeeping of MemMappedSpaceTable: best-fit search, marking ranges as
 * used, freeing with merging, and resizing. Most tests carve a known free layout out of an empty
 * table, apply one kind of change, then compare the whole block map and the free total, so a total
 * that drifts from the map shows up. The last table test runs long random sequences against two
 * independent models, a linear scan for the search and a flag per byte for the layout. A small
 * test of RandomUint follows.
 */
#include "import/MemMappedSpaceTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace MemMappedSpaceTable_test {

namespace {

using Blocks = MemMappedSpaceTable::BlockMap;

// A table of total size whose free space is exactly the given blocks.
MemMappedSpaceTable TableWithFree(uint32_t total, const Blocks& free) {
    // Works by marking the gaps between the wanted blocks as used. The blocks must be in offset
    // order and must not overlap, or offset - at would wrap around. A gap may be empty: with total
    // 1000 and a last block {900, 100}, the final call marks 0 bytes at 1000 and is still expected
    // to succeed.
    MemMappedSpaceTable table;
    table.SetSize(total);
    table.Clear();
    uint32_t at = 0;
    for (const auto& [offset, length] : free) {
        EXPECT_TRUE(table.MarkDataBlock(at, offset - at));
        at = offset + length;
    }
    EXPECT_TRUE(table.MarkDataBlock(at, total - at));
    EXPECT_EQ(table.GetFreeBlocks(), free);
    return table;
}

// The rule written out as a scan in offset order: the first exact fit wins at once, else
// the smallest surplus, the lowest offset on ties.
bool ScanBestSpace(const Blocks& blocks, uint32_t length, uint32_t& offset) {
    // offset is written only when a block fits. The strict comparison keeps the earlier of two
    // equal surpluses.
    bool found = false;
    uint32_t surplus = 0;
    for (const auto& [at, size] : blocks) {
        if (size == length) {
            offset = at;
            return true;
        }
        if (size > length && (!found || size - length < surplus)) {
            found = true;
            surplus = size - length;
            offset = at;
        }
    }
    return found;
}

TEST(MemMappedSpaceTable, StartsWithOneEmptyBlockAndClearFreesEverything) {
    MemMappedSpaceTable table;
    // A new table holds a block of length 0 rather than no block; setting the size then leaves a
    // single block covering the whole range.
    EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{0, 0}}));
    EXPECT_EQ(table.GetFreeTotal(), 0u);
    table.SetSize(1000);
    EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{0, 1000}}));
    table.Clear();
    EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{0, 1000}}));
    EXPECT_EQ(table.GetFreeTotal(), 1000u);
}

TEST(MemMappedSpaceTable, BestFitPrefersExactThenSmallestSurplusThenLowestOffset) {
    const MemMappedSpaceTable table = TableWithFree(600, {{300, 40}, {400, 64}, {500, 64}});
    struct Case {
        uint32_t length;
        bool found;
        uint32_t offset;
    };
    // For 50, the block at 300 is too small and the other two both leave 14, so 400 wins as the
    // lower offset. For 1, the block at 300 leaves 39 against 63.
    for (const Case& c : {Case{64, true, 400}, Case{50, true, 400}, Case{40, true, 300},
                          Case{1, true, 300}, Case{41, true, 400}, Case{65, false, 0}}) {
        uint32_t offset = 12345;
        EXPECT_EQ(table.FindBestSpace(offset, c.length), c.found) << c.length;
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << c.length;
        }
    }
}

TEST(MemMappedSpaceTable, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    MemMappedSpaceTable table = TableWithFree(1000, {{100, 50}, {200, 100}});
    table.InsertFreeBlock(150, 50);
    EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{100, 200}}));
    EXPECT_EQ(table.GetFreeTotal(), 200u);
    uint32_t offset = 0;
    // The search must see the merged block too: no single block could hold 200 before.
    EXPECT_TRUE(table.FindBestSpace(offset, 200));
    EXPECT_EQ(offset, 100u);

    // Touching only one side merges with that side.
    table.InsertFreeBlock(300, 10);
    table.InsertFreeBlock(90, 10);
    table.InsertFreeBlock(500, 10);
    // 300 extends the end of 100..300 and 90 its start, giving 90..310, while 500 touches nothing
    // and stays separate.
    EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{90, 220}, {500, 10}}));
    EXPECT_EQ(table.GetFreeTotal(), 230u);
}

TEST(MemMappedSpaceTable, MarkingTakesTheRangeOutOfItsBlock) {
    struct Case {
        uint32_t offset, length;
        Blocks after;
    };
    const Case cases[] = {
        {100, 100, {{300, 50}}},                // a whole block
        {100, 30, {{130, 70}, {300, 50}}},      // from its start
        {170, 30, {{100, 70}, {300, 50}}},      // up to its end
        {120, 30, {{100, 20}, {150, 50}, {300, 50}}}, // inside: split in two
    };
    for (const Case& c : cases) {
        MemMappedSpaceTable table = TableWithFree(400, {{100, 100}, {300, 50}});
        EXPECT_TRUE(table.MarkDataBlock(c.offset, c.length));
        EXPECT_EQ(table.GetFreeBlocks(), c.after) << c.offset;
        EXPECT_EQ(table.GetFreeTotal(), 150u - c.length) << c.offset;
    }
    // Ranges that are not wholly free change nothing.
    for (const auto& [offset, length] : std::vector<std::pair<uint32_t, uint32_t>>{
             {90, 20}, {190, 20}, {250, 10}, {340, 20}, {0, 1}}) {
        // The ranges start before a block, run past its end, or lie wholly in used space. Even a
        // partly free range such as 190..210 must be refused without taking its free part.
        MemMappedSpaceTable table = TableWithFree(400, {{100, 100}, {300, 50}});
        EXPECT_FALSE(table.MarkDataBlock(offset, length)) << offset;
        EXPECT_EQ(table.GetFreeBlocks(), (Blocks{{100, 100}, {300, 50}}));
        EXPECT_EQ(table.GetFreeTotal(), 150u);
    }
}

TEST(MemMappedSpaceTable, GrowingAddsTheNewTailMergedWithAFreeEnd) {
    MemMappedSpaceTable ending = TableWithFree(1000, {{100, 10}, {900, 100}});
    ending.SetSize(1500);
    // The block at 900 reaches the old end, so the 500 new bytes join it.
    EXPECT_EQ(ending.GetFreeBlocks(), (Blocks{{100, 10}, {900, 600}}));
    EXPECT_EQ(ending.GetFreeTotal(), 610u);
    EXPECT_EQ(ending.GetSize(), 1500u);

    MemMappedSpaceTable used = TableWithFree(1000, {{100, 10}});
    used.SetSize(1200);
    EXPECT_EQ(used.GetFreeBlocks(), (Blocks{{100, 10}, {1000, 200}}));
    EXPECT_EQ(used.GetFreeTotal(), 210u);

    // Shrinking drops what lies past the end.
    used.SetSize(1100);
    // The new end falls inside the block 1000..1200, which is cut to 100 bytes rather than
    // removed.
    EXPECT_EQ(used.GetFreeBlocks(), (Blocks{{100, 10}, {1000, 100}}));
    EXPECT_EQ(used.GetFreeTotal(), 110u);
}

TEST(MemMappedSpaceTable, RandomFreeAndMarkAgreeWithAScanAndAByteMap) {
    // Fixed seeds make a failing step repeatable.
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        constexpr uint32_t total = 4096;
        MemMappedSpaceTable table;
        table.SetSize(total);
        table.Clear();
        std::vector<bool> isFree(total, true);
        for (int step = 0; step < 3000; ++step) {
            const uint32_t length = 1 + random() % 64;
            uint32_t offset = 0;
            // When nothing fits, the step falls through to freeing instead.
            if (random() % 2 && table.FindBestSpace(offset, length)) {
                uint32_t expected = 0;
                // The scan has to run before the marking, which changes the blocks it reads.
                ASSERT_TRUE(ScanBestSpace(table.GetFreeBlocks(), length, expected));
                ASSERT_EQ(offset, expected);
                ASSERT_TRUE(table.MarkDataBlock(offset, length));
                for (uint32_t i = offset; i < offset + length; ++i)
                    isFree[i] = false;
            } else {
                // Free a random used run.
                const uint32_t start = random() % total;
                uint32_t end = start;
                // The run stops at the first free byte, so InsertFreeBlock is never given space
                // that is already free. A start on a free byte gives an empty run and the step
                // changes nothing.
                while (end < total && !isFree[end] && end - start < length)
                    ++end;
                if (end > start) {
                    table.InsertFreeBlock(start, end - start);
                    for (uint32_t i = start; i < end; ++i)
                        isFree[i] = true;
                }
            }
            // The blocks are exactly the maximal free runs.
            Blocks runs;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < total;) {
                if (!isFree[i]) {
                    ++i;
                    continue;
                }
                uint32_t j = i;
                while (j < total && isFree[j])
                    ++j;
                // Each run extends to the next used byte, so two adjacent blocks left unmerged in
                // the table would fail the comparison.
                runs[i] = j - i;
                sum += j - i;
                i = j;
            }
            ASSERT_EQ(table.GetFreeBlocks(), runs) << "seed " << seed << " step " << step;
            ASSERT_EQ(table.GetFreeTotal(), sum);
        }
    }
}

TEST(RandomUint, StaysBelowItsBound) {
    // A bound of 0 has no value below it, and the result is 0.
    EXPECT_EQ(RandomUint(0), 0u);
    EXPECT_EQ(RandomUint(1), 0u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(RandomUint(7), 7u);
}

} // namespace

} // namespace MemMappedSpaceTable_test
