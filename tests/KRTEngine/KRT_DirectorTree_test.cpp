#include "DirectorTestDoubles.h"
#include "anim/KRT_Director.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace KRT_DirectorTree_test {

using namespace director_test;

namespace {

// R ── A ── X ── Dup(deep)
// │    │    └─ Y
// │    └─ B ── Z
// │            └─ (empty name)
// T ── Dup(shallow)
// Children hang below their parent, next siblings to the right of "└─" and on the
// same line after "──".
struct Tree {
    std::vector<std::string> log;
    std::map<std::string, std::shared_ptr<KRT_DirectorF>> d;

    Tree() {
        for (const char* name : {"R", "T", "A", "B", "X", "Y", "Z", "", "DupDeep", "DupShallow"}) {
            std::wstring wide(name, name + std::strlen(name));
            if (wide.rfind(L"Dup", 0) == 0)
                wide = L"Dup";
            auto director = MakeDirector(wide);
            director->AddChannel(std::make_shared<FakeChannel>(10.0f, &log, name));
            d[name] = director;
        }
        Link(d["R"]->SetNext(d["T"]));
        Link(d["R"]->SetChild(d["A"]));
        Link(d["A"]->SetNext(d["B"]));
        Link(d["A"]->SetChild(d["X"]));
        Link(d["X"]->SetNext(d["Y"]));
        Link(d["X"]->SetChild(d["DupDeep"]));
        Link(d["B"]->SetChild(d["Z"]));
        Link(d["Z"]->SetNext(d[""]));
        Link(d["T"]->SetChild(d["DupShallow"]));
        d["R"]->CalculateTimeFrame();
    }
    static void Link(bool linked) { ASSERT_TRUE(linked); }
    std::vector<std::string> Calls(const std::string& call) const {
        std::vector<std::string> names;
        for (const std::string& entry : log)
            if (entry.rfind(call + ":", 0) == 0)
                names.push_back(entry.substr(call.size() + 1));
        return names;
    }
};

TEST(KRTDirectorTree, OperationsVisitBreadthFirstAndHonourTheFlags) {
    {
        Tree t;
        t.d["R"]->Start(true, true, true);
        EXPECT_EQ(t.Calls("Start"), (std::vector<std::string>{"R", "T", "A", "B", "DupShallow", "X",
                                                              "Y", "Z", "", "DupDeep"}));
    }
    {
        Tree t;
        t.d["A"]->Start(false, true, true);
        EXPECT_EQ(t.Calls("Start"), (std::vector<std::string>{"A", "X", "Y", "DupDeep"}));
    }
    {
        // Auto-start directors are skipped without force, and the walk still goes below.
        Tree t;
        t.d["R"]->SetAutoStart(true);
        t.d["X"]->SetAutoStart(true);
        t.d["R"]->Start(true, false, true);
        EXPECT_FALSE(t.d["R"]->IsRunning());
        EXPECT_FALSE(t.d["X"]->IsRunning());
        for (const char* name : {"T", "A", "B", "Y", "Z", "", "DupDeep", "DupShallow"})
            EXPECT_TRUE(t.d[name]->IsRunning()) << name;
    }
    {
        Tree t;
        t.d["R"]->Start(true, true, true);
        t.d["A"]->Stop(false, false, false);
        EXPECT_TRUE(t.d["A"]->IsRunning());
        for (const char* name : {"X", "Y", "DupDeep"})
            EXPECT_FALSE(t.d[name]->IsRunning()) << name;
        for (const char* name : {"R", "B", "T", "Z"})
            EXPECT_TRUE(t.d[name]->IsRunning()) << name;
    }
    {
        Tree t;
        t.d["X"]->AddStopTag(L"cue", 1, 4.0f, 0.0f, 0);
        t.d["Z"]->AddStopTag(L"cue", 101, 6.0f, 0.0f, 0);
        t.d["R"]->ShowTag(true, L"cue", true, true);
        EXPECT_EQ(t.Calls("Show"), (std::vector<std::string>{"X", "Z"}));
        EXPECT_EQ(t.d["X"]->GetDirectorCurrentTime(), 4.0f);
        EXPECT_EQ(t.d["Z"]->GetDirectorCurrentTime(), 6.0f);

        t.d["B"]->SetNeedToProcess(false);
        t.d["R"]->SetReverse(true, true, true, true);
        EXPECT_TRUE(t.d["Z"]->GetReverse());
        EXPECT_FALSE(t.d["B"]->GetReverse());

        t.d["R"]->SetReverse(true, false, true, true);
        t.d["R"]->Show(true, 0.0f, true, true);
        t.d["A"]->PlayToTag(false, L"cue", true, true);
        EXPECT_TRUE(t.d["X"]->IsRunning());
        EXPECT_FALSE(t.d["Y"]->IsRunning());
        t.d["R"]->PlayToTime(false, 2.0f, true, false);
        EXPECT_FALSE(t.d["R"]->IsRunning());
        EXPECT_EQ(t.d["Z"]->GetPlayToTime(), 2.0f);
        EXPECT_EQ(t.d["T"]->GetPlayToTime(), -1.0f);
    }
}

TEST(KRTDirectorTree, NamePathsFindDirectorsLevelByLevel) {
    Tree t;
    KRT_Director& root = *t.d["R"];
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"", "R"},
        {L"*", "R"},
        {L"T", "T"},
        {L"Z", "Z"},
        {L"Dup", "DupShallow"}, // breadth-first: the shallower one
        {L"A/X", "X"},
        {L"A/Y", "Y"},
        {L"A/B", "-"},   // A has no child B, though a B exists
        {L"A/X/Y", "-"}, // Y follows X, it is not below it
        {L"A/X/Dup", "DupDeep"},
        {L"R$Z", "Z"},
        {L"A$Dup", "DupDeep"},
        {L"A$Y", "Y"},
        {L"A$Q$Dup", "-"},
        {L"X$Y", "-"},   // X has no child
        {L"Y$Dup", "-"}, // Y has no child
        {L"A/", "-"},    // empty last name, none below A
        {L"A$", "-"},
        {L"B/", ""}, // a director with an empty name
        {L"B$", ""},
        {L"a", "-"}, // names are case-sensitive
        {L"Nobody", "-"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(Narrow(path));
        std::shared_ptr<KRT_Director> found = root.FindDirectorByNamePath(path);
        if (expected == "-")
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, t.d[expected]);
    }
    EXPECT_EQ(t.d["A"]->_FindChildDirectorByName(L"Y"), t.d["Y"]);
    EXPECT_EQ(t.d["A"]->_FindDirectorByNameBreadthFirst(L"A", false), nullptr);
    EXPECT_EQ(t.d["A"]->_FindDirectorByNameBreadthFirst(L"A", true), t.d["A"]);
}

TEST(KRTDirectorTree, ListingGivesEveryPath) {
    auto r = MakeDirector(L"R");
    auto x = MakeDirector(L"X");
    auto y = MakeDirector(L"Y");
    auto t = MakeDirector(L"T");
    r->SetChild(x);
    x->SetNext(y);
    r->SetNext(t);
    EXPECT_EQ(r->GetAllDirectorName(), L"R  R/X  R/Y T");
    EXPECT_EQ(MakeDirector(L"alone")->GetAllDirectorName(), L"alone");

    Tree tree;
    EXPECT_EQ(tree.d["R"]->GetAllDirectorName(),
              L"R  R/A R/A/X R/A/X/Dup  R/A/Y  R/B R/B/Z  R/B/ T  T/Dup");
}

// A scene file may chain any number of directors, as siblings or as children.
TEST(KRTDirectorTree, LongChainsAreWalkedWithoutRecursion) {
    constexpr int kCount = 100000;
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "children" : "siblings");
        auto build = [&](bool fromTheEnd) {
            std::vector<std::shared_ptr<KRT_DirectorF>> all;
            for (int i = 0; i < kCount; ++i) {
                all.push_back(MakeDirector(L"d" + std::to_wstring(i)));
                all.back()->AddChannel(std::make_shared<FakeChannel>(5.0f));
                all.back()->AddStopTag(L"cue", 1, 2.0f, 0.0f, 0);
            }
            for (int k = 0; k + 1 < kCount; ++k) {
                const int i = fromTheEnd ? kCount - 2 - k : k;
                EXPECT_TRUE(nested ? all[i]->SetChild(all[i + 1]) : all[i]->SetNext(all[i + 1]));
            }
            return all;
        };
        auto tree = build(false);
        auto root = tree.front();
        auto last = tree.back();
        EXPECT_FALSE(last->SetChild(root)); // a loop, found from either end at once
        root->CalculateTimeFrame();
        EXPECT_EQ(last->GetTotalEndTimeFrame(), 5.0f);
        EXPECT_EQ(root->GetTotalEndTime(), 5.0f);
        EXPECT_EQ(root->GetDirectorStartTime(), 0.0f);
        root->Start(true, true, true);
        root->Advance(1.0f, nullptr);
        EXPECT_EQ(last->GetDirectorCurrentTime(), 1.0f);
        // Playing to a tag sets the direction of each director's whole subtree, which
        // costs the depth of the tree per director: only the flat chain is played here.
        if (!nested)
            root->PlayToTag(true, L"cue", true, true);
        else
            root->Show(true, 2.0f, true, true);
        root->Advance(3.0f, nullptr);
        EXPECT_EQ(last->GetDirectorCurrentTime(), 2.0f);
        EXPECT_EQ(root->FindDirectorByNamePath(L"d" + std::to_wstring(kCount - 1)), last);
        const std::wstring listing = root->GetAllDirectorName();
        if (nested) // every path repeats all names above it: far too long to list whole
            EXPECT_EQ(listing.size(), KRT_Director::kMaxListingLength);
        else
            EXPECT_EQ(listing.size(), 688889u); // 100,000 names and the spaces between
        EXPECT_EQ(listing.rfind(L"d0 ", 0), 0u);

        auto copy = build(true);
        EXPECT_TRUE(copy.front()->IsEqualDirector(root));
        copy.front()->CopyData(*root);
        EXPECT_EQ(copy.back()->GetDirectorCurrentTime(), 2.0f);

        tree.clear();
        last.reset();
        root.reset(); // the whole chain goes with its head
        copy.clear();
    }
}

TEST(KRTDirectorTree, ADirectorStillHeldElsewhereOutlivesItsParentUnlinked) {
    auto parent = MakeDirector(L"P");
    auto child = MakeDirector(L"C");
    auto grandchild = MakeDirector(L"G");
    parent->SetChild(child);
    child->SetChild(grandchild);
    parent.reset();
    EXPECT_EQ(child->GetChild(), grandchild);
    EXPECT_TRUE(MakeDirector(L"Q")->SetChild(child)); // free to be linked again
}

} // namespace

} // namespace KRT_DirectorTree_test
