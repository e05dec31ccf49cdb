/*
 * Checks how missing indexes become a request string: consecutive ones collapse into ranges joined
 * by commas, and the request puts a checksum in front of that list. Indexes go in one at a time,
 * and a range stays open until something closes it, so the tests close it before reading when the
 * last step was a missing index. Python's zlib supplies the expected checksum.
 */
#include "import/KRT_IdxRequestList.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KRT_IdxRequestList_test {

namespace {

// Missing indexes, each closed range noted as -1 (a repeated hash).
std::string ListOf(const std::vector<int>& steps) {
    KRT_IdxRequestList list;
    for (int step : steps) {
        if (step < 0)
            list.CloseOpenRange();
        else
            list.AddMissing(static_cast<uint32_t>(step));
    }
    // Ends the range the last step may have left open. With no steps nothing is open, and the list
    // must still come out empty.
    list.CloseOpenRange();
    return list.GetList();
}

TEST(KRT_IdxRequestList, ConsecutiveIndexesFormRanges) {
    const struct {
        std::vector<int> steps;
        std::string list;
    } cases[] = {
        {{}, ""},
        {{1}, "1"},
        {{1, 2}, "1-2"},
        {{1, 2, 3, 5}, "1-3,5"},
        {{1, 2, 3, 7, 10, 11, 12}, "1-3,7,10-12"},
        {{2, 4, 6}, "2,4,6"},
        // A repeated hash closes the range; the next missing index starts a new item.
        {{1, 2, -1, 4}, "1-2,4"},
        {{1, -1, 3}, "1,3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListOf(c.steps), c.list);
}

TEST(KRT_IdxRequestList, TheSceneObjectIsItsOwnItem) {
    KRT_IdxRequestList list;
    list.AddMissing(6);
    // No explicit close comes before this: 7 follows 6 directly, yet the result must be "6,7" and
    // not "6-7".
    list.AddItem(7);
    EXPECT_EQ(list.GetList(), "6,7");
}

TEST(KRT_IdxRequestList, OpenRangeClosesAtAGivenEnd) {
    KRT_IdxRequestList list;
    list.AddMissing(1);
    list.AddMissing(2);
    ASSERT_TRUE(list.HasOpenRange());
    // Index 3 was never added as missing; the end of the range comes from this argument alone.
    list.CloseOpenRangeAt(3);
    EXPECT_EQ(list.GetList(), "1-3");
}

TEST(KRT_IdxRequestList, RequestIsTheListsCrc32InHexThenTheList) {
    // The last pair lies above 2147483647, so the list has to print indexes as unsigned numbers.
    for (const std::vector<uint32_t>& steps :
         {std::vector<uint32_t>{1, 2, 3, 5}, std::vector<uint32_t>{1, 2, 3, 7, 10, 11, 12},
          std::vector<uint32_t>{4000000000u, 4000000001u}}) {
        KRT_IdxRequestList list;
        for (uint32_t step : steps)
            list.AddMissing(step);
        list.CloseOpenRange();
        // %x writes lowercase digits without leading zeros, so the request must not pad its
        // checksum either.
        const std::string expected = quelm::test::RunPython(
            "import sys, zlib\n"
            "l = sys.stdin.buffer.read()\n"
            "sys.stdout.write('%x$' % zlib.crc32(l) + l.decode())\n",
            list.GetList());
        EXPECT_EQ(list.GetRequest(), std::wstring(expected.begin(), expected.end()));
    }
}

} // namespace

} // namespace KRT_IdxRequestList_test
