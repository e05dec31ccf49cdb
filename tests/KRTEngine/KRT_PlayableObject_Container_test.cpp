/*
 * Checks how KRT_PlayableObject_Container stores playables by id, passes calls on to them and lets
 * go of them. Filled puts RecordingPlayable objects into a container, and these append to one
 * shared log, so a test can read from it who was called and in what order. Use counts of the
 * shared pointers show when the container has released an object. The later tests cover callbacks
 * into the container during a broadcast, the exchange of a scene inside a scene instance, and the
 * refusal of a null object.
 */
#include "StubPlayableObject.h"
#include "anim/KRT_DirectorF.h"
#include "playback/KRT_PlayableObject_Container.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace KRT_PlayableObject_Container_test {

namespace {

// Records every call as "<id>:<call>" in a shared log.
class RecordingPlayable : public quelm::test::StubPlayableObject {
public:
    // The log is held by reference, so it has to outlive this object.
    RecordingPlayable(uint32_t id, std::vector<std::string>& log) : m_log(log) { Id(id); }

    // Init, Start, Stop, Continue and Reset answer something other than 1, so a container that
    // passed on an entry's answer would fail the broadcast test, which expects 1.
    int Init() override { return Note("Init", 7); }
    int Start() override { return Note("Start", -4); }
    int Stop() override { return Note("Stop", 0); }
    int Continue() override { return Note("Continue", 501); }
    int Reset() override { return Note("Reset", -7); }
    int SetToRemove() override { return Note("SetToRemove", 1); }
    int SetActiveCameraIndex(unsigned int index) override {
        return Note("Camera" + std::to_string(index), 1);
    }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        return Note("Set:" + Narrow(name) + "=" + Narrow(value), 1);
    }
    // m_iAsked counts the answers given, not the calls: an unknown name returns empty and leaves
    // it alone. With "nine" stored, the first call gives "nine1" and the second "nine2", so the
    // suffix tells which call's answer the container returned.
    std::wstring GetControlChannelData(const std::wstring& name) override {
        Note("Get:" + Narrow(name), 0);
        const auto found = m_mapAnswers.find(name);
        if (found == m_mapAnswers.end())
            return L"";
        return found->second + std::to_wstring(++m_iAsked);
    }
    void ResetTextureAutoScaleForVideoImages() override { Note("AutoScale", 0); }

    std::map<std::wstring, std::wstring> m_mapAnswers;
    // Runs inside Start, after the call has been logged, so a test can use the container while its
    // broadcast is under way.
    std::function<void()> m_onStart;

private:
    // Turns each wchar_t into one char, which keeps ASCII text intact but not other characters.
    static std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }
    int Note(const std::string& call, int answer) {
        m_log.push_back(std::to_string(Id()) + ":" + call);
        if (call == "Start" && m_onStart)
            m_onStart();
        return answer;
    }
    std::vector<std::string>& m_log;
    int m_iAsked = 0;
};

// Stands in for a playlist: it claims the playlist selector and no other.
class PlaylistLike : public quelm::test::StubPlayableObject {
public:
    explicit PlaylistLike(uint32_t id) { Id(id); }
    // The out pointer is never written, so a caller has to go by the return value.
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void**) override {
        return which == KRT_PLAYABLE_INTERFACE_PLAYLIST ? 1 : 0;
    }
};

// The log comes first because the recording objects refer to it: members are destroyed in reverse
// order, so it goes last. The objects map is a second owner of the entries, which lets a test
// inspect one after the container has dropped it.
struct Filled {
    std::vector<std::string> log;
    KRT_PlayableObject_Container container;
    std::map<uint32_t, std::shared_ptr<RecordingPlayable>> objects;

    explicit Filled(std::vector<uint32_t> ids) {
        for (uint32_t id : ids) {
            objects[id] = std::make_shared<RecordingPlayable>(id, log);
            // EXPECT is needed here, because a failing ASSERT returns from the function and cannot
            // be used in a constructor.
            EXPECT_EQ(container.AddPlayableObject(objects[id], false), 1);
        }
    }
};

TEST(KRTPlayableObjectContainer, AddRefusesATakenIdUnlessReplacing) {
    std::vector<std::string> log;
    KRT_PlayableObject_Container container;
    auto first = std::make_shared<RecordingPlayable>(4, log);
    auto second = std::make_shared<RecordingPlayable>(4, log);
    EXPECT_EQ(container.AddPlayableObject(first, false), 1);
    // A taken id is answered with -3, and the lookup that follows shows the refused object did not
    // displace the first.
    EXPECT_EQ(container.AddPlayableObject(second, false), -3);
    EXPECT_EQ(container.GetPlayableObject(4), first);
    EXPECT_EQ(container.AddPlayableObject(second, true), 1);
    EXPECT_EQ(container.GetPlayableObject(4), second);
    EXPECT_EQ(first.use_count(), 1); // the replaced object is released
    EXPECT_EQ(container.AddPlayableObject(first, true), 1);
    EXPECT_EQ(container.GetCount(), 1u);
    EXPECT_EQ(container.GetPlayableObject(5), nullptr);
    container.Clear();
    EXPECT_EQ(container.GetCount(), 0u);
    EXPECT_EQ(container.GetPlayableObject(4), nullptr);
    EXPECT_EQ(first.use_count(), 1);
}

TEST(KRTPlayableObjectContainer, BroadcastsReachEveryEntryInAscendingIdAndAnswerDone) {
    using Broadcast = std::function<int(KRT_PlayableObject_Container&)>;
    // Pairs a call on the container with the text its entries should log for it.
    const std::vector<std::pair<Broadcast, std::string>> cases = {
        {[](auto& c) { return c.Init(); }, "Init"},
        {[](auto& c) { return c.Start(); }, "Start"},
        {[](auto& c) { return c.Stop(); }, "Stop"},
        {[](auto& c) { return c.Continue(); }, "Continue"},
        {[](auto& c) { return c.Reset(); }, "Reset"},
        {[](auto& c) { return c.SetActiveCameraIndex(2); }, "Camera2"},
        {[](auto& c) { return c.SetControlChannelData(L"k", L"v"); }, "Set:k=v"},
        {[](auto& c) { return c.ResetTextureAutoScaleForVideoImages(); }, "AutoScale"},
    };
    for (const auto& [broadcast, call] : cases) {
        SCOPED_TRACE(call);
        // A fresh set for each case starts with an empty log. The ids go in as 30, 2, 17, so the
        // expected 2, 17, 30 cannot be the order of insertion.
        Filled f({30, 2, 17});
        EXPECT_EQ(broadcast(f.container), 1);
        EXPECT_EQ(f.log, (std::vector<std::string>{"2:" + call, "17:" + call, "30:" + call}));
    }
}

TEST(KRTPlayableObjectContainer, SetToRemoveMarksEntriesWithoutTheirOwnRemoval) {
    Filled f({1, 2});
    EXPECT_EQ(f.container.SetToRemove(), 1);
    // An empty log shows that the container sets the status itself and does not go through the
    // entries' SetToRemove.
    EXPECT_TRUE(f.log.empty());
    for (auto& [id, object] : f.objects)
        EXPECT_EQ(object->Status(), KRT_PLAYABLE_TO_REMOVE) << id;
}

TEST(KRTPlayableObjectContainer, ControlChannelDataComesFromTheFirstEntryThatKnowsIt) {
    {
        Filled f({9, 5});
        f.objects[9]->m_mapAnswers[L"name"] = L"nine";
        // The entry that knows the name is asked a second time; that answer is returned.
        EXPECT_EQ(f.container.GetControlChannelData(L"name"), L"nine2");
        // Entry 5 is asked first and answers empty. Entry 9 then answers "nine1", which is not
        // empty, and is asked again for the "nine2" that is returned.
        EXPECT_EQ(f.log, (std::vector<std::string>{"5:Get:name", "9:Get:name", "9:Get:name"}));
    }
    {
        Filled f({9, 5});
        f.objects[9]->m_mapAnswers[L"name"] = L"nine";
        f.objects[5]->m_mapAnswers[L"name"] = L"five";
        // Both entries know the name, and 5 wins by its lower id although 9 was added first.
        EXPECT_EQ(f.container.GetControlChannelData(L"name"), L"five2");
    }
    Filled f({9, 5});
    EXPECT_EQ(f.container.GetControlChannelData(L"name"), L"");
}

TEST(KRTPlayableObjectContainer, RemoveUnusedScenesErasesOnlyThoseMarked) {
    Filled f({1, 2, 3});
    f.objects[1]->Status(KRT_PLAYABLE_TO_REMOVE);
    f.objects[3]->Status(KRT_PLAYABLE_TO_REMOVE);
    f.container.RemoveUnusedScenes();
    EXPECT_EQ(f.container.GetCount(), 1u);
    EXPECT_NE(f.container.GetPlayableObject(2), nullptr);
    // The remaining owner is the objects map, so the container gave up its share.
    EXPECT_EQ(f.objects[1].use_count(), 1);
}

TEST(KRTPlayableObjectContainer, ProcessAllVisitsInOrderAndHandsBackTheResult) {
    Filled f({8, 3});
    std::vector<uint32_t> seen;
    f.container.ProcessAllPlayableObject([&](uint32_t id, const auto& object) {
        EXPECT_EQ(object->Id(), id);
        seen.push_back(id);
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 8}));

    // A visitor with a result: the two-argument form calls it for the entries and then stores
    // GetResult() in the second argument, here 3 + 8 = 11.
    struct Sum {
        uint32_t total = 0;
        void operator()(uint32_t id, const std::shared_ptr<KRT_IPlayableObject>&) { total += id; }
        uint32_t GetResult() const { return total; }
    };
    uint32_t total = 0;
    f.container.ProcessAllPlayableObject(Sum{}, total);
    EXPECT_EQ(total, 11u);
}

TEST(KRTPlayableObjectContainer, EntriesMayComeBackIntoTheContainer) {
    Filled f({1, 2});
    auto late = std::make_shared<RecordingPlayable>(3, f.log);
    // Start reaches entry 1 first, and from inside that call the container is searched, extended
    // by 3 and relieved of 2. The broadcast has to survive its own entries changing under it.
    f.objects[1]->m_onStart = [&] {
        EXPECT_EQ(f.container.GetPlayableObject(2), f.objects[2]);
        EXPECT_EQ(f.container.AddPlayableObject(late, false), 1);
        f.objects[2]->Status(KRT_PLAYABLE_TO_REMOVE);
        f.container.RemoveUnusedScenes();
    };
    EXPECT_EQ(f.container.Start(), 1);
    // Entries 1 and 3 are left.
    EXPECT_EQ(f.container.GetCount(), 2u);
    EXPECT_EQ(f.container.GetPlayableObject(3), late);
}

TEST(KRTPlayableObjectContainer, ReloadSceneInstanceReachesOnlySceneInstances) {
    KRT_PlayableObject_Container container;
    auto makeScene = [] {
        auto scene = std::make_shared<KRT_Scene>();
        auto root = std::make_shared<KRT_DirectorF>();
        root->SetDirectorName(L"root");
        scene->SetDefaultDirector(root);
        return scene;
    };
    auto first = makeScene();
    auto instance = std::make_shared<KRT_SceneInstance>(first, 11, 0);
    ASSERT_EQ(container.AddPlayableObject(instance, false), 1);
    ASSERT_EQ(container.AddPlayableObject(std::make_shared<PlaylistLike>(12), false), 1);

    auto second = makeScene();
    // Id 99 is not in the container, and 12 is there but claims no selector except the playlist
    // one. Both refusals come before the successful reload, after which the instance holds the
    // scene and the use count could no longer show that nothing was kept.
    EXPECT_EQ(container.ReloadSceneInstance(99, second), nullptr);
    EXPECT_EQ(container.ReloadSceneInstance(12, second), nullptr);
    EXPECT_EQ(second.use_count(), 1); // nothing kept it
    EXPECT_EQ(container.ReloadSceneInstance(11, second), instance);
    EXPECT_EQ(instance->GetScene(0), second);
}

TEST(KRTPlayableObjectContainerDeathTest, AnEmptyObjectIsRefused) {
    KRT_PlayableObject_Container container;
    // The call runs in a child process, which must die with "object" in its error output; the
    // container here stays untouched.
    EXPECT_DEATH(container.AddPlayableObject(nullptr, false), "object");
}

} // namespace

} // namespace KRT_PlayableObject_Container_test
