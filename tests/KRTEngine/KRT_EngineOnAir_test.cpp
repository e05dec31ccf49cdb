// Take-in, take-out and unload by station, channel and layer; lookups by place; the
// windows' interactive flags after what they show changed; control channels by id.
#include "EngineTest.h"
#include "StubPlayableObject.h"
#include "TempDir.h"

#include "output/KRT_RenderViewport.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KRT_EngineOnAir_test {

using quelm::test::EngineTest;

namespace {

// SetUp registers channels 1 and 2 of this station and nothing else, so station 8 and channel 9
// can stand for unregistered places in the failing cases below.
constexpr uint32_t kStation = 7;

// Counts resets; keeps control channels; shows the scenes the test gives it.
class OnAirObject : public quelm::test::StubPlayableObject {
public:
    explicit OnAirObject(uint32_t id) { Id(id); }
    // The running count lets a test tell one reset per viewport from one reset per take-out.
    int Reset() override { return ++m_iResets; }
    // Appends rather than assigns, so scenes already in the caller's list stay. With m_scenes
    // empty, as in most tests here, nothing is added.
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes.insert(scenes.end(), m_scenes.begin(), m_scenes.end());
    }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        m_channels[name] = value;
        return 1;
    }
    // Looks up with find instead of the index operator, so reading an unknown name gives an empty
    // string and adds no entry to m_channels.
    std::wstring GetControlChannelData(const std::wstring& name) override {
        const auto found = m_channels.find(name);
        return found == m_channels.end() ? std::wstring() : found->second;
    }

    int m_iResets = 0;
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;
    std::map<std::wstring, std::wstring> m_channels;
};

// The interactive function sits on the root container itself. No geometry is needed, because the
// test that uses this scene reads only the interactive flags and picks nothing.
std::shared_ptr<KRT_Scene> InteractiveScene() {
    auto root = std::make_shared<KRT_Container>();
    root->SetInteractiveFunc(std::make_shared<KRT_InteractiveFunc>());
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    return scene;
}

// Window 1 with viewports 0 (channel 1) and 1 (channel 2); window 2 with viewport 0
// (channel 1). Channel 1 is shown by two viewports in two windows.
class KRT_EngineOnAir : public EngineTest {
protected:
    // The base set-up runs first because the engine and the helpers called here belong to the base
    // class.
    void SetUp() override {
        EngineTest::SetUp();
        m_first = AddWindow(1, 64, 64, 2);
        m_second = AddWindow(2, 64, 64, 1);
        Show(1, 0, kStation, 1);
        Show(1, 1, kStation, 2);
        Show(2, 0, kStation, 1);
        Commit();
    }
    // Adds without replacing, so an id can be loaded only once in a test: a second Load of the
    // same id would get 253 and fail. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::shared_ptr<OnAirObject> Load(uint32_t id) {
        auto object = std::make_shared<OnAirObject>(id);
        EXPECT_EQ(m_engine->AddPlayableObject(object, false), 1);
        return object;
    }
    // Asks the viewport itself, not the engine's lookup by station and channel, which would answer
    // for the channel's first viewport only. The viewport is used without a null check, so pass
    // only places that SetUp made.
    std::shared_ptr<KRT_IPlayableObject> Layer(int window, uint32_t viewport, unsigned layer) {
        return m_engine->GetViewport(window, viewport)->GetPlayableObject(layer);
    }

    std::shared_ptr<KRT_RenderWindow> m_first;
    std::shared_ptr<KRT_RenderWindow> m_second;
};

TEST_F(KRT_EngineOnAir, TakeInByIdPutsTheObjectOnEveryViewportOfTheChannel) {
    auto object = Load(5);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 2u, 5u), 1);
    EXPECT_EQ(Layer(1, 0, 2), object);
    EXPECT_EQ(Layer(2, 0, 2), object);
    EXPECT_EQ(Layer(1, 1, 2), nullptr) << "another channel";
    EXPECT_EQ(Layer(1, 0, 0), nullptr) << "another layer";
    EXPECT_EQ(object->Status(), KRT_PLAYABLE_ACTIVE);
    // Left with the second viewport's window and id.
    EXPECT_EQ(object->GetHwnd(), m_engine->GetViewport(2, 0)->GetWindowHandle());
    EXPECT_EQ(object->GetViewportId(), m_engine->GetViewport(2, 0)->GetViewportID());
    EXPECT_EQ(m_engine->GetPlayableObject(kStation, 1u, 2u), object);
}

TEST_F(KRT_EngineOnAir, TakeInCasesThatChangeNothing) {
    struct Case {
        const char* name;
        uint32_t station;
        uint32_t channel;
        unsigned layer;
        uint32_t id;
    };
    // Each row differs in one value from a take-in that would work (station 7, channel 1, a layer
    // from 0 to 2, id 5), so the 0 it expects can only come from that value. Layer 3 is the first
    // one past the end.
    const Case cases[] = {
        {"a channel that is not registered", kStation, 9, 0, 5},
        {"a station that is not registered", 8, 1, 0, 5},
        {"a layer past the three", kStation, 1, 3, 5},
        {"an id that is not loaded", kStation, 1, 0, 6},
    };
    // One object serves all rows, and nothing is reset between them: anything a row let through
    // would also show up in the rows after it.
    auto object = Load(5);
    for (const Case& c : cases) {
        EXPECT_EQ(m_engine->TakeIn(c.station, c.channel, c.layer, c.id), 0) << c.name;
        for (unsigned layer = 0; layer < 3; ++layer) {
            EXPECT_EQ(Layer(1, 0, layer), nullptr) << c.name;
            EXPECT_EQ(Layer(2, 0, layer), nullptr) << c.name;
        }
        EXPECT_EQ(object->Status(), KRT_PLAYABLE_INACTIVE) << c.name;
    }
}

TEST_F(KRT_EngineOnAir, AnObjectMarkedForRemovalIsNotTakenIn) {
    auto object = Load(5);
    object->SetToRemove();
    EXPECT_EQ(m_engine->TakeIn(kStation, 1u, 0u, 5u), 0);
    // The cast selects the overload that takes the object. That way no id is looked up, so the
    // refusal must come from the object's own mark.
    EXPECT_EQ(m_engine->TakeIn(kStation, 1u, 0u, std::shared_ptr<KRT_IPlayableObject>(object)), 0);
    EXPECT_EQ(Layer(1, 0, 0), nullptr);
    EXPECT_EQ(object->Status(), KRT_PLAYABLE_TO_REMOVE);
    // The mark alone is not the removal. One pass of the frame loop runs the clean-up, and only
    // then is the id expected to be gone.
    Advance(0.02);
    m_engine->Run(-1, 0);
    EXPECT_EQ(m_engine->GetPlayableObject(5), nullptr) << "the clean-up took it";
}

TEST_F(KRT_EngineOnAir, TheObjectLimitNeverEvictsAnObjectTakenIn) {
    auto object = Load(5);
    // The clean-up's eviction of an object not on air loses to a take-in, and the other way.
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 0u, 5u), 1);
    // On air, the eviction answers false and must leave the status as it was, not half changed.
    EXPECT_FALSE(m_engine->GetPlayableObjectContainer().SetToRemoveIfInactive(object));
    EXPECT_EQ(object->Status(), KRT_PLAYABLE_ACTIVE);
    auto other = Load(6);
    // The reverse order: object 6 is on no layer, so the eviction marks it and the take-in that
    // follows is refused. Channel 2 has a single viewport, so one layer check is enough.
    EXPECT_TRUE(m_engine->GetPlayableObjectContainer().SetToRemoveIfInactive(other));
    EXPECT_EQ(m_engine->TakeIn(kStation, 2u, 0u, 6u), 0);
    EXPECT_EQ(Layer(1, 1, 0), nullptr);
}

TEST_F(KRT_EngineOnAir, TakeInReplacesWhatWasOnTheLayer) {
    auto first = Load(5);
    auto second = Load(6);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 1u, 5u), 1);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 1u, 6u), 1);
    EXPECT_EQ(Layer(1, 0, 1), second);
    EXPECT_EQ(Layer(2, 0, 1), second);
    // The replaced object's status is read only after this call, which works out again which
    // objects are on air. Without it the test would depend on what the replacing take-in does to
    // the old object.
    m_engine->UpdateActiveObject();
    EXPECT_EQ(first->Status(), KRT_PLAYABLE_INACTIVE) << "recomputed";
    EXPECT_EQ(second->Status(), KRT_PLAYABLE_ACTIVE);
}

TEST_F(KRT_EngineOnAir, TakeOutEmptiesTheLayerAndResetsWhatWasThere) {
    auto kept = Load(5);
    auto taken = Load(6);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 0u, 5u), 1);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 2u, 6u), 1);

    struct Case {
        const char* name;
        uint32_t channel;
        unsigned layer;
        int answer;
    };
    // The answer tells whether the place exists, not whether something was removed: the empty
    // layer gives 1. That row uses layer 2 of channel 2, the same layer number as the object on
    // channel 1, so a take-out that ignored the channel would be caught.
    const Case cases[] = {
        {"a channel that is not registered", 9, 2, 0},
        {"a layer past the three", 1, 3, 0},
        {"an empty layer", 2, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_engine->TakeOut(kStation, c.channel, c.layer), c.answer) << c.name;
        EXPECT_EQ(Layer(1, 0, 2), taken) << c.name;
    }
    EXPECT_EQ(taken->m_iResets, 0);

    // Channel 1 is on viewport 0 of both windows, so one call empties two layers and resets the
    // object twice. The object on layer 0 of the same viewports must not notice.
    ASSERT_EQ(m_engine->TakeOut(kStation, 1u, 2u), 1);
    EXPECT_EQ(Layer(1, 0, 2), nullptr);
    EXPECT_EQ(Layer(2, 0, 2), nullptr);
    EXPECT_EQ(taken->m_iResets, 2) << "once per viewport that showed it";
    EXPECT_EQ(taken->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(Layer(1, 0, 0), kept);
    EXPECT_EQ(kept->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(kept->m_iResets, 0);
}

TEST_F(KRT_EngineOnAir, TakeInOfIdZeroTakesTheLayerOut) {
    auto object = Load(5);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 1u, 5u), 1);
    // Id 0 names no object here; it asks for the layer to be emptied and answers as a take-out
    // does, so 1 means the place was found.
    EXPECT_EQ(m_engine->TakeIn(kStation, 1u, 1u, 0u), 1);
    EXPECT_EQ(Layer(1, 0, 1), nullptr);
    EXPECT_EQ(Layer(2, 0, 1), nullptr);
    EXPECT_EQ(object->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(m_engine->TakeIn(kStation, 9u, 1u, 0u), 0) << "as take-out: channel absent";
}

TEST_F(KRT_EngineOnAir, ByPlaceOnlyTheChannelsFirstViewportCounts) {
    auto object = Load(5);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 2u, 5u), 1);
    // Empty the layer on the first viewport only: a later viewport still shows it.
    m_engine->GetViewport(1, 0)->SetPlayableObject(2, nullptr);
    EXPECT_EQ(Layer(2, 0, 2), object);
    // Null although window 2 still shows the object: the lookup stops at the channel's first
    // viewport and does not go on to later ones.
    EXPECT_EQ(m_engine->GetPlayableObject(kStation, 1u, 2u), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(kStation, 9u, 2u), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(kStation, 1u, 7u), nullptr);
    EXPECT_EQ(m_engine->GetSceneInstance(kStation, 1u, 2u), nullptr);
}

TEST_F(KRT_EngineOnAir, SceneInstancesByIdAndByPlace) {
    auto scene = std::make_shared<KRT_Scene>();
    auto instance = std::make_shared<KRT_SceneInstance>(scene, 5, 0);
    instance->Init();
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    // A loaded object of another kind, so the lookup by id has to check what it found and not only
    // that the id exists.
    Load(6);
    EXPECT_EQ(m_engine->GetSceneInstance(5u), instance);
    EXPECT_EQ(m_engine->GetSceneInstance(6u), nullptr) << "not a scene instance";
    EXPECT_EQ(m_engine->GetSceneInstance(7u), nullptr);
    ASSERT_EQ(m_engine->TakeIn(kStation, 2u, 0u, 5u), 1);
    EXPECT_EQ(m_engine->GetSceneInstance(kStation, 2u, 0u), instance);
}

TEST_F(KRT_EngineOnAir, UnloadMarksTheObjectWhereverItIs) {
    auto shown = Load(5);
    auto loaded = Load(6);
    auto kept = Load(7);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 0u, 5u), 1);
    ASSERT_EQ(m_engine->TakeIn(kStation, 2u, 1u, 7u), 1);

    struct Case {
        const char* name;
        uint32_t id;
        int answer;
    };
    // Id 0 is simply unknown here, unlike in a take-in, where it empties the layer. Object 7 is in
    // no row and shows that other objects are left alone.
    const Case cases[] = {
        {"on two viewports", 5, 1},
        {"loaded, on no viewport", 6, 1},
        {"unknown", 99, 0},
        {"id 0", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_engine->UnloadPlayableObject(c.id), c.answer) << c.name;
    // The layers are empty as soon as the unload returns, while the objects are only marked until
    // the frame loop runs.
    EXPECT_EQ(Layer(1, 0, 0), nullptr);
    EXPECT_EQ(Layer(2, 0, 0), nullptr);
    EXPECT_EQ(shown->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(loaded->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(Layer(1, 1, 1), kept);
    EXPECT_EQ(kept->Status(), KRT_PLAYABLE_ACTIVE);

    Advance(0.02);
    m_engine->Run(-1, 0);
    // The engine drops its own references; the test's pointers still keep both objects alive.
    EXPECT_EQ(m_engine->GetPlayableObject(5), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(6), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(7), kept);
}

TEST_F(KRT_EngineOnAir, UnloadClearsTheWindowsMouseState) {
    auto held = Load(5);
    auto other = Load(6);
    auto container = std::make_shared<KRT_Container>();
    struct Case {
        const char* name;
        bool otherPicked;  // the picked object is another one
        bool containersCleared;
    };
    const Case cases[] = {
        {"nothing else picked: the held containers go", false, true},
        {"another object picked: the held containers stay", true, false},
    };
    for (const Case& c : cases) {
        // The unload in the row before left the object marked for removal, so its status is put
        // back. The frame loop never runs in this test, so id 5 stays loaded for the second row.
        held->Status(KRT_PLAYABLE_INACTIVE);
        // All eight values are set again in every row, since the previous unload cleared several
        // of them.
        m_first->SetPickedObject(c.otherPicked ? std::shared_ptr<KRT_IPlayableObject>(other)
                                               : std::shared_ptr<KRT_IPlayableObject>(held));
        m_first->SetPickedContainer(container);
        m_first->SetLastPickedObject(held);
        m_first->SetLastPickedContainer(container);
        m_first->SetLMouseHoldingObject(held);
        m_first->SetRMouseHoldingObject(held);
        m_first->SetLMouseHoldingContainer(container);
        m_first->SetRMouseHoldingContainer(container);

        EXPECT_EQ(m_engine->UnloadPlayableObject(5), 1) << c.name;
        // The held and last picked entries name the unloaded object, so they go in both rows,
        // whatever is picked now.
        EXPECT_EQ(m_first->GetLMouseHoldingObject(), nullptr) << c.name;
        EXPECT_EQ(m_first->GetRMouseHoldingObject(), nullptr) << c.name;
        EXPECT_EQ(m_first->GetLastPickedObject(), nullptr) << c.name;
        EXPECT_EQ(m_first->GetLastPickedContainer(), nullptr) << c.name;
        EXPECT_EQ(m_first->GetPickedObject() != nullptr, c.otherPicked) << c.name;
        EXPECT_EQ(m_first->GetPickedContainer() != nullptr, c.otherPicked) << c.name;
        // The held containers follow the picked object, not the held one: in the second row the
        // holding objects become null, yet their containers stay because object 6 is the one
        // picked.
        EXPECT_EQ(m_first->GetLMouseHoldingContainer() == nullptr, c.containersCleared) << c.name;
        EXPECT_EQ(m_first->GetRMouseHoldingContainer() == nullptr, c.containersCleared) << c.name;
    }
}

TEST_F(KRT_EngineOnAir, AnInteractiveSceneMakesItsWindowInteractive) {
    auto object = Load(5);
    // The plain scene comes first, so the search for an interactive one must go on past it.
    object->m_scenes = {std::make_shared<KRT_Scene>(), InteractiveScene()};
    ASSERT_EQ(m_engine->TakeIn(kStation, 2u, 1u, 5u), 1);
    EXPECT_TRUE(m_first->IsInteractiveWindow());
    EXPECT_FALSE(m_second->IsInteractiveWindow()) << "channel 2 is not on window 2";
    EXPECT_TRUE(m_engine->GetViewport(1, 1)->IsInteractiveViewport());

    ASSERT_EQ(m_engine->TakeOut(kStation, 2u, 1u), 1);
    // The flag is expected to drop only after this update; the take-in above needed no such call
    // to raise it.
    m_engine->UpdateAfterSceneChanged();
    EXPECT_FALSE(m_first->IsInteractiveWindow());
}

TEST_F(KRT_EngineOnAir, ControlChannelsById) {
    auto object = Load(5);
    m_engine->SetControlChannelData(5, L"title", L"Hello");
    // No object has id 6: the value is dropped without an error, and the read below gives an empty
    // string. For id 5 the empty answer to "other" comes from the object instead.
    m_engine->SetControlChannelData(6, L"title", L"Nobody");
    EXPECT_EQ(object->m_channels.at(L"title"), L"Hello");
    EXPECT_EQ(m_engine->GetControlChannelData(5, L"title"), L"Hello");
    EXPECT_EQ(m_engine->GetControlChannelData(6, L"title"), L"");
    EXPECT_EQ(m_engine->GetControlChannelData(5, L"other"), L"");
}

TEST_F(KRT_EngineOnAir, AddWithoutReplaceKeepsTheObjectUnderATakenId) {
    auto first = Load(5);
    auto second = std::make_shared<OnAirObject>(5);
    // A taken id has its own answer, 253, and the object already there stays. With the replace
    // flag set, the same call answers 1 and the new object takes over the id.
    EXPECT_EQ(m_engine->AddPlayableObject(second, false), 253);
    EXPECT_EQ(m_engine->GetPlayableObject(5), first);
    EXPECT_EQ(m_engine->AddPlayableObject(second, true), 1);
    EXPECT_EQ(m_engine->GetPlayableObject(5), second);
}

TEST_F(KRT_EngineOnAir, APlaylistIsReadForItsStationAndWindow) {
    quelm::test::TempDir folder;
    const auto path = folder.path() / "list.xml";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the engine reads it.
    std::ofstream(path) << "<Playlist Duration=\"30\"><Declaration><Scenes><Scene id=\"a\" url=\"x\"/>"
                           "</Scenes></Declaration><Tracks><Track Id=\"1\"><TrackInfo Start=\"0\" "
                           "End=\"5\" SceneId=\"a\"/></Track></Tracks></Playlist>";
    const auto playlist = m_engine->LoadPlaylist(kStation, 1, path.wstring(), 9, 0, false, 0.0f);
    ASSERT_NE(playlist, nullptr);
    // The XML names neither station nor window, so both values must come from the arguments of the
    // load.
    EXPECT_EQ(playlist->GetStationId(), kStation);
    EXPECT_EQ(playlist->GetHwnd(), 1);

    EXPECT_EQ(m_engine->LoadPlaylist(kStation, 1, L"/nonexistent/list.xml", 9, 0, false, 0.0f),
              nullptr);
}

} // namespace

} // namespace KRT_EngineOnAir_test
