/*
 * Exercises KRT_Scene through its public calls: slot arrays for cameras, lights, clippers and
 * video layers, the active camera lookup, property codes, directors, statistical times and control
 * channels. Failures are observed through KRTError::GetLastErrorID, which hands out the last id
 * and resets it to 0, so a test reads it once to drop old ids, acts, then reads it again.
 * Out-of-range slots and a missing camera function give 111, refused objects give 112. Control
 * channel tests share a fixture whose m_runs list collects what the channels were told, and they
 * build the data table after adding channels unless the late case is the point.
 */
#include "scene/KRT_Scene.h"

#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_DirectorF.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_ControlImage.h"
#include "scene/KRT_ControlText.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_LightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_VisitorBase.h"
#include "text/KRT_Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KRT_Scene_test {

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using ScenePtr = std::shared_ptr<KRT_Scene>;

// Builds a scene whose camera index function holds storedIndex, which counts from one: 1 means
// slot 0, and 0 becomes index -1, no camera chosen. No camera is added here, so the caller must
// fill the slot it wants found.
ScenePtr SceneWithActiveCamera(uint32_t storedIndex) {
    auto scene = std::make_shared<KRT_Scene>();
    auto function = std::make_shared<KRT_ActiveCameraIndexFunc>();
    function->SetOrvandActiveCameraIndex(storedIndex);
    scene->SetActiveCameraIndexFunc(function);
    return scene;
}

TEST(KRTScene, FreshSceneHoldsNothing) {
    KRTError log;
    auto scene = std::make_shared<KRT_Scene>();
    EXPECT_EQ(scene->GetObjectToken(), SCENE);
    EXPECT_FALSE(scene->IsLeaf());
    EXPECT_EQ(scene->GetLightCount(), 0u);
    EXPECT_EQ(scene->GetControlChannelCount(), 0u);
    EXPECT_EQ(scene->GetContainer(), nullptr);
    EXPECT_EQ(scene->GetDefaultDirector(), nullptr);
    EXPECT_EQ(scene->GetActiveCameraIndexFunc(), nullptr) << "the scene makes none itself";
    EXPECT_FALSE(scene->GetHasInteractive());
    for (unsigned int i = 0; i < KRT_MAX_STATISTICAL_TIME; ++i)
        EXPECT_EQ(scene->GetStatisticalTime(i), 0.0f);
    EXPECT_EQ(scene->GetControlChannelNameList(), L"");

    // m_spSeen starts out null, so the comparison after Accept can succeed only if the scene
    // called VisitScene and passed a pointer to itself.
    struct Recording : KRT_VisitorBase {
        ScenePtr m_spSeen;
        void VisitScene(ScenePtr seen) override { m_spSeen = seen; }
    } visitor;
    scene->Accept(visitor);
    EXPECT_EQ(visitor.m_spSeen, scene);
}

// Full slot arrays refuse further objects; the first ones keep their slots.
TEST(KRTScene, AddOperationsFillSlotsInOrderUntilFull) {
    KRT_Scene scene;
    // Each lambda creates a new object per call, so the slots fill with distinct objects, and all
    // four kinds work on the one scene captured by reference.
    const struct {
        const char* name;
        unsigned int slots;
        std::function<bool()> add;
    } cases[] = {
        {"camera", KRT_MAX_CAMERA, [&] { return scene.AddCamera(std::make_shared<KRT_Camera>()); }},
        {"light", KRT_MAX_LIGHT,
         [&] { return scene.AddLight(std::make_shared<KRT_SpotLightF>()); }},
        {"clipper", KRT_MAX_CLIPPER,
         [&] { return scene.AddClipper(std::make_shared<KRT_Clipper_F>()); }},
        {"video layer", KRT_MAX_DVE,
         [&] { return scene.AddDVEContainer(std::make_shared<KRT_DVEContainer>()); }},
    };
    // Exactly as many adds as there are slots must succeed. The refusal is checked twice to show
    // that a failed add frees nothing and leaves the array full.
    for (const auto& c : cases) {
        for (unsigned int i = 0; i < c.slots; ++i)
            EXPECT_TRUE(c.add()) << c.name << " " << i;
        EXPECT_FALSE(c.add()) << c.name;
        EXPECT_FALSE(c.add()) << c.name;
    }
    // The two refused lights are not counted. Each clipper also carries the number of the slot it
    // landed in, because AddClipper writes that number.
    EXPECT_EQ(scene.GetLightCount(), KRT_MAX_LIGHT);
    for (unsigned int i = 0; i < KRT_MAX_CLIPPER; ++i)
        EXPECT_EQ(scene.GetClipper(i)->GetClipperNumber(), i);
}

TEST(KRTScene, LightsOfEveryKindAreAccepted) {
    KRT_Scene scene;
    auto plain = std::make_shared<KRT_LightF>();
    auto infinite = std::make_shared<KRT_InfiniteLightF>();
    auto local = std::make_shared<KRT_LocalLightF>();
    EXPECT_TRUE(scene.AddLight(plain));
    EXPECT_TRUE(scene.AddLight(infinite));
    EXPECT_TRUE(scene.AddLight(local));
    EXPECT_EQ(scene.GetLightCount(), 3u);
    EXPECT_EQ(scene.GetLight(1), infinite);
    // SetLight replaces the infinite light in slot 1. The local light already sits in slot 2, so
    // one object may occupy two slots.
    scene.SetLight(1, local);
    EXPECT_EQ(scene.GetLight(1), local);
}

TEST(KRTScene, AddClipperTakesTheFirstHoleAndNumbersIt) {
    KRT_Scene scene;
    auto first = std::make_shared<KRT_Clipper_F>();
    auto third = std::make_shared<KRT_Clipper_F>();
    // Slots 0 and 2 are filled and slot 1 is left open, so a search for the first free slot must
    // stop between them rather than append after the last one.
    scene.SetClipper(0, first);
    scene.SetClipper(2, third);
    // A clipper placed with SetClipper can thus carry a number that differs from its slot: this
    // one sits in slot 2 and still says 0. Only the one passed to AddClipper below gets its number
    // written.
    EXPECT_EQ(third->GetClipperNumber(), 0u) << "SetClipper leaves the number alone";
    auto added = std::make_shared<KRT_Clipper_F>();
    EXPECT_TRUE(scene.AddClipper(added));
    EXPECT_EQ(scene.GetClipper(1), added);
    EXPECT_EQ(added->GetClipperNumber(), 1u);
    EXPECT_EQ(scene.GetClipper(2), third);
}

TEST(KRTScene, EmptyVideoLayerLeavesTheSlot) {
    KRT_Scene scene;
    auto dve = std::make_shared<KRT_DVEContainer>();
    // The object comes first and the slot second here, the reverse of SetCamera, SetLight and
    // SetClipper.
    scene.SetDVEContainer(dve, 3);
    // Passing null does not clear a slot; the layer stored before stays in place.
    scene.SetDVEContainer(nullptr, 3);
    EXPECT_EQ(scene.GetDVEContainer(3), dve);
    // Slot 3 is taken but the search starts at the front, so the new layer goes to slot 0. Slot 1
    // staying empty shows that one add fills one slot.
    EXPECT_TRUE(scene.AddDVEContainer(std::make_shared<KRT_DVEContainer>()));
    EXPECT_NE(scene.GetDVEContainer(0), nullptr);
    EXPECT_EQ(scene.GetDVEContainer(1), nullptr);
}

// Viewports and page commands hand slot numbers in: beyond the slots they find nothing.
TEST(KRTScene, SlotIndicesBeyondTheSlotsAreLoggedAndChangeNothing) {
    KRTError log;
    KRT_Scene scene;
    // One light makes the count 1. Lights are limited by that count and not by the array size, so
    // index 1 is already out of range below although the array has room for it.
    scene.AddLight(std::make_shared<KRT_LocalLightF>());
    auto camera = std::make_shared<KRT_Camera>();
    auto light = std::make_shared<KRT_SpotLightF>();
    auto clipper = std::make_shared<KRT_Clipper_F>();
    auto dve = std::make_shared<KRT_DVEContainer>();
    // The setter cases use the comma operator to return true whatever the setter did. For them the
    // logged id and the state checks after the loop carry the proof.
    const struct {
        const char* name;
        std::function<bool()> call; // true when the call gave nothing
    } cases[] = {
        {"GetCamera(16)", [&] { return scene.GetCamera(16) == nullptr; }},
        {"GetCamera(max)", [&] { return scene.GetCamera(~0u) == nullptr; }},
        {"SetCamera(16)", [&] { return scene.SetCamera(16, camera), true; }},
        {"GetLight(count)", [&] { return scene.GetLight(1) == nullptr; }},
        {"GetLight(8)", [&] { return scene.GetLight(8) == nullptr; }},
        {"SetLight(count)", [&] { return scene.SetLight(1, light), true; }},
        {"GetClipper(6)", [&] { return scene.GetClipper(6) == nullptr; }},
        {"SetClipper(6)", [&] { return scene.SetClipper(6, clipper), true; }},
        {"GetDVEContainer(4)", [&] { return scene.GetDVEContainer(4) == nullptr; }},
        {"SetDVEContainer(4)", [&] { return scene.SetDVEContainer(dve, 4), true; }},
    };
    for (const auto& c : cases) {
        // Drops the id left by the previous case; otherwise a call that logs nothing could pass on
        // an old 111.
        log.GetLastErrorID();
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(log.GetLastErrorID(), 111u) << c.name;
    }
    // SetLight(1) must neither raise the count nor reach slot 0, which still holds the first
    // light.
    EXPECT_EQ(scene.GetLightCount(), 1u);
    EXPECT_NE(scene.GetLight(0), light);
    for (unsigned int i = 0; i < KRT_MAX_CAMERA; ++i)
        EXPECT_EQ(scene.GetCamera(i), nullptr);
    for (unsigned int i = 0; i < KRT_MAX_CLIPPER; ++i)
        EXPECT_EQ(scene.GetClipper(i), nullptr);
    for (unsigned int i = 0; i < KRT_MAX_DVE; ++i)
        EXPECT_EQ(scene.GetDVEContainer(i), nullptr);
}

TEST(KRTScene, ActiveCameraFollowsTheIndexCountedFromOne) {
    KRTError log;
    ScenePtr scene = SceneWithActiveCamera(1);
    auto first = std::make_shared<KRT_Camera>();
    auto third = std::make_shared<KRT_Camera>();
    scene->AddCamera(first);
    // Slot 1 stays empty on purpose. Stored index 3 becomes 2 after the step from one-based to
    // zero-based, so an error of one in that step would find no camera.
    scene->SetCamera(2, third);
    EXPECT_EQ(scene->GetQuelmActiveCameraIndex(), 0);
    EXPECT_EQ(scene->GetActiveCamera(), first);
    scene->SetOrvandActiveCameraIndex(3);
    EXPECT_EQ(scene->GetActiveCameraIndexFunc()->GetOrvandActiveCameraIndex(), 3u);
    EXPECT_EQ(scene->GetActiveCamera(), third);
    // The successful lookups and the index change must leave no error behind.
    EXPECT_EQ(log.GetLastErrorID(), 0u);
}

// Each cause of a missing camera is logged once, not on every frame that asks.
TEST(KRTScene, NoActiveCameraIsLoggedOncePerCause) {
    KRTError log;
    // Every case makes its own scene, so the memory of what was already logged starts afresh.
    // Stored 17 becomes 16, one past the last slot; 0x80000000 becomes 0x7FFFFFFF, the largest
    // positive 32-bit int; stored 2 becomes slot 1, which is empty.
    const struct {
        const char* name;
        std::function<ScenePtr()> make;
    } cases[] = {
        {"no function", [] { return std::make_shared<KRT_Scene>(); }},
        {"no camera chosen (index -1)", [] { return SceneWithActiveCamera(0); }},
        {"index 16", [] { return SceneWithActiveCamera(17); }},
        {"index far out", [] { return SceneWithActiveCamera(0x80000000u); }},
        {"empty slot", [] { return SceneWithActiveCamera(2); }},
    };
    for (const auto& c : cases) {
        ScenePtr scene = c.make();
        // Slot 0 gets a camera so that a null result comes from the index or the missing function
        // and not from a scene without cameras.
        scene->AddCamera(std::make_shared<KRT_Camera>());
        log.GetLastErrorID();
        EXPECT_EQ(scene->GetActiveCamera(), nullptr) << c.name;
        EXPECT_EQ(log.GetLastErrorID(), 111u) << c.name;
        EXPECT_EQ(scene->GetActiveCamera(), nullptr) << c.name;
        // Reading the id above reset it, so 0 here means the second lookup logged nothing.
        EXPECT_EQ(log.GetLastErrorID(), 0u) << c.name << ": once";
    }

    // A camera found in between makes the next problem worth a line again.
    ScenePtr scene = SceneWithActiveCamera(2);
    // Only slot 0 is filled, so stored index 2 fails and logs, index 1 succeeds, and index 2 fails
    // again. Without the success in between, the last lookup would repeat a known cause and stay
    // silent.
    scene->AddCamera(std::make_shared<KRT_Camera>());
    scene->GetActiveCamera();
    scene->SetOrvandActiveCameraIndex(1);
    ASSERT_NE(scene->GetActiveCamera(), nullptr);
    scene->SetOrvandActiveCameraIndex(2);
    // Drops the 111 from the first failed lookup, so the one expected below must come from the
    // second.
    log.GetLastErrorID();
    EXPECT_EQ(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 111u);
}

TEST(KRTScene, CameraIndexWithoutFunctionIsLoggedNotFatal) {
    KRTError log;
    KRT_Scene scene;
    // The getter answers -1 without a function, the same value that a stored 0 gives, so callers
    // cannot tell the two apart by the result.
    EXPECT_EQ(scene.GetQuelmActiveCameraIndex(), -1);
    EXPECT_EQ(log.GetLastErrorID(), 111u);
    KRT_Scene other;
    other.SetOrvandActiveCameraIndex(2);
    EXPECT_EQ(log.GetLastErrorID(), 111u);

    // Both pointers start at a dummy non-null address that is never dereferenced. Finding null
    // afterwards proves that GetDataPointer wrote them and did not merely leave them alone.
    void* value = reinterpret_cast<void*>(1);
    bool* changed = reinterpret_cast<bool*>(1);
    scene.GetDataPointer(33, value, changed);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 111u);
}

// Both outputs are written for every code, and the codes answered are those of the table.
TEST(KRTScene, PropertyCodesOfSceneAndVideoLayerAgreeWithTheTable) {
    KRTError log;
    ScenePtr scene = SceneWithActiveCamera(1);
    auto bare = std::make_shared<KRT_Scene>();
    auto dve = std::make_shared<KRT_DVEContainer>();
    // The field answers is false for the scene without a function, since the value behind its code
    // lives in that function: the code is in the table, yet there is no storage to point to.
    const struct {
        const char* name;
        std::shared_ptr<KRT_Base> object;
        bool answers;
    } objects[] = {{"scene", scene, true},
                   {"scene without function", bare, false},
                   {"video layer", dve, true}};
    for (const auto& o : objects) {
        // Sweeping 0 to 200 covers codes in the table as well as those outside it, so a code
        // handled by the object but absent from the table fails too, and so does the reverse.
        for (uint32_t code = 0; code <= 200; ++code) {
            void* value = reinterpret_cast<void*>(1);
            bool* changed = reinterpret_cast<bool*>(1);
            o.object->GetDataPointer(code, value, changed);
            const bool inTable = GetPropertyField(o.object->GetObjectToken(), code).has_value();
            EXPECT_EQ(value != nullptr, inTable && o.answers) << o.name << " " << code;
            // Code 37 of the video layer is the one case in this sweep that also returns a change
            // flag; for the others the second output must be null.
            const bool flagged = o.object == dve && code == 37;
            EXPECT_EQ(changed != nullptr, flagged) << o.name << " " << code;
            EXPECT_NE(changed, reinterpret_cast<bool*>(1)) << o.name << " " << code;
        }
    }
    void* value = nullptr;
    bool* changed = nullptr;
    scene->GetDataPointer(33, value, changed);
    // The kind is asserted before the write because the cast from void* checks nothing. The write
    // goes straight into the function's own storage: a 4 placed there reads back as stored index 4
    // and zero-based index 3.
    ASSERT_EQ(GetPropertyField(SCENE, 33)->kind, KRT_ValueKind::UInt32);
    *static_cast<uint32_t*>(value) = 4;
    EXPECT_EQ(scene->GetActiveCameraIndexFunc()->GetOrvandActiveCameraIndex(), 4u);
    EXPECT_EQ(scene->GetQuelmActiveCameraIndex(), 3);
}

TEST(KRTScene, MaskInvertNeedsItsFunction) {
    KRT_Scene scene;
    // Without a function there is nowhere to keep the value, so the call is dropped and the getter
    // reports 0.
    scene.SetMaskInvert(1);
    EXPECT_EQ(scene.GetMaskInvert(), 0);
    auto function = std::make_shared<KRT_MaskInvertFunc>();
    scene.SetMaskInvertFunc(function);
    EXPECT_EQ(scene.GetMaskInverFunc(), function);
    // 0xFF comes back whole, so the value is kept as given and not reduced to 0 or 1.
    scene.SetMaskInvert(0xFF);
    EXPECT_EQ(scene.GetMaskInvert(), 0xFF);
}

TEST(KRTScene, InteractiveRootRaisesTheFlagForGood) {
    KRT_Scene scene;
    auto root = std::make_shared<KRT_Container>();
    auto child = std::make_shared<KRT_Container>();
    // The function hangs on the child and not on the root, so an interactive object below the root
    // is enough to raise the flag.
    child->SetInteractiveFunc(std::make_shared<KRT_InteractiveFunc>());
    ASSERT_TRUE(root->SetChild(child));
    scene.SetContainer(root);
    EXPECT_TRUE(scene.GetHasInteractive());
    EXPECT_EQ(scene.GetContainer(), root);
    // Replacing the root with a plain container does not lower the flag. The second scene shows
    // that SetContainer alone does not raise it.
    scene.SetContainer(std::make_shared<KRT_Container>());
    EXPECT_TRUE(scene.GetHasInteractive());

    KRT_Scene plain;
    plain.SetContainer(std::make_shared<KRT_Container>());
    EXPECT_FALSE(plain.GetHasInteractive());
}

TEST(KRTScene, ResourcesOfTheirKindAreStored) {
    KRT_Scene scene;
    // Two separate images are used so that mixing up background and foreground would show in the
    // comparisons.
    auto background = std::make_shared<KRT_Image>();
    auto foreground = std::make_shared<KRT_Image>();
    auto colour = std::make_shared<KRT_ColorF>();
    auto director = std::make_shared<KRT_DirectorF>();
    scene.SetBackgroundImage(background);
    scene.SetForegroundImage(foreground);
    scene.SetBackgroundColor(colour);
    scene.SetDefaultDirector(director);
    EXPECT_EQ(scene.GetBackgroundImage(), background);
    EXPECT_EQ(scene.GetForegroundImage(), foreground);
    EXPECT_EQ(scene.GetBackgroundColor(), colour);
    EXPECT_EQ(scene.GetDefaultDirector(), director);
}

TEST(KRTScene, DirectorStateCarriesOverOnlyBetweenEqualTrees) {
    // The trees have the same shape and differ only in the child's name, so a comparison that
    // ignored names or stopped at the root would wrongly accept L"outro".
    auto make = [](const wchar_t* childName) {
        auto scene = std::make_shared<KRT_Scene>();
        auto root = std::make_shared<KRT_DirectorF>();
        auto child = std::make_shared<KRT_DirectorF>();
        child->SetDirectorName(childName);
        root->SetChild(child);
        scene->SetDefaultDirector(root);
        return scene;
    };
    ScenePtr current = make(L"intro");
    ScenePtr same = make(L"intro");
    ScenePtr other = make(L"outro");
    ScenePtr none = std::make_shared<KRT_Scene>();
    EXPECT_TRUE(same->IsDirectorSameStructure(current));
    EXPECT_FALSE(other->IsDirectorSameStructure(current));
    // A missing director on either side, or no scene at all, counts as a different structure and
    // is answered with false. CopyDirector is stricter and stops the program when a director is
    // missing, so the structure check belongs before it.
    EXPECT_FALSE(none->IsDirectorSameStructure(current));
    EXPECT_FALSE(current->IsDirectorSameStructure(none));
    EXPECT_FALSE(current->IsDirectorSameStructure(nullptr));

    // The time is set on the child, so the copy must descend below the root. The receiver is the
    // scene that takes over the state; the argument is the source.
    current->GetDefaultDirector()->GetChild()->SetCurrentTimeline(2.5f);
    same->CopyDirector(current);
    EXPECT_EQ(same->GetDefaultDirector()->GetChild()->GetCurrentTimeline(), 2.5f);
}

TEST(KRTScene, StatisticalTimesAddUp) {
    KRT_Scene scene;
    // 0.25, 0.5 and 1.0 are exact in binary, so 0.25 + 0.5 compares equal to 0.75 without a
    // tolerance. Index 2 is added to without being set first and starts from 0.
    scene.SetStatisticalTime(1, 0.25f);
    scene.AddStatisticalTime(1, 0.5f);
    scene.AddStatisticalTime(2, 1.0f);
    EXPECT_EQ(scene.GetStatisticalTime(0), 0.0f);
    EXPECT_EQ(scene.GetStatisticalTime(1), 0.75f);
    EXPECT_EQ(scene.GetStatisticalTime(2), 1.0f);
}

// A control channel that records what it was given.
class RecordingControl : public KRT_ControlBase {
public:
    // Keeps a reference to the caller's vector, which must outlive the channel. Several channels
    // can share one vector, so it also records the order in which they ran.
    RecordingControl(std::wstring tag, std::vector<std::wstring>& runs)
        : m_wsTag(std::move(tag)), m_runs(runs) {}
    KRT_TOKEN GetObjectToken() const override { return CONTROLTEXT; }
    void ExecuteControlChannel(const std::wstring& value) override {
        m_runs.push_back(m_wsTag + L"=" + value);
    }
    // Returns the tag and not the last value, so a read-back reveals which of several channels
    // with the same name answered.
    std::wstring GetControlTargetValue() const override { return m_wsTag; }

private:
    std::wstring m_wsTag;
    std::vector<std::wstring>& m_runs;
};

// Returns the same pointer it was given, as the base type, so a channel can be named, given a
// value and added in one expression.
std::shared_ptr<KRT_ControlBase> Control(std::shared_ptr<KRT_ControlBase> control,
                                         const wchar_t* name, const wchar_t* value) {
    control->SetControlName(name);
    control->SetControlValue(value);
    return control;
}

class KRTSceneControls : public ::testing::Test {
protected:
    // The log lines the call writes to the console.
    std::string LinesOf(const std::function<void()>& call) {
        // Output goes to the captured text until GetCapturedStdout ends the capture, so calls to
        // this helper must not be nested. The test has to switch console output on first.
        CaptureStdout();
        call();
        return GetCapturedStdout();
    }

    // Each test gets a new fixture object, so m_runs starts empty. Members are built in this order
    // and destroyed in reverse, so m_cache outlives m_log.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_log;
    std::vector<std::wstring> m_runs;
};

TEST_F(KRTSceneControls, NameListJoinsKindAndName) {
    KRT_Scene scene;
    scene.AddControlChannel(Control(std::make_shared<KRT_ControlText>(), L"Title", L""));
    scene.AddControlChannel(Control(std::make_shared<KRT_ControlImage>(), L"Logo", L""));
    // Entries follow the order of adding, with a space between kind and name and a # between
    // entries but none at the end.
    EXPECT_EQ(scene.GetControlChannelNameList(), L"CONTROLTEXT Title#CONTROLIMAGE Logo");
    EXPECT_EQ(scene.GetControlChannelCount(), 2u);
    EXPECT_EQ(scene.GetControlChannelAt(1)->GetControlName(), L"Logo");
    EXPECT_EQ(scene.GetControlChannelAt(2), nullptr);
}

TEST_F(KRTSceneControls, TableHoldsTheLastValuePerNameAndLogsChanges) {
    m_log.SetConsoleOutput(true);
    KRT_Scene scene;
    scene.SetID(7);
    scene.AddControlChannel(
        Control(std::make_shared<RecordingControl>(L"a", m_runs), L"Title", L"first"));
    scene.AddControlChannel(
        Control(std::make_shared<RecordingControl>(L"b", m_runs), L"Other", L"x"));
    scene.AddControlChannel(
        Control(std::make_shared<RecordingControl>(L"c", m_runs), L"Title", L"second"));
    // The table has one entry per name and is filled in order of adding, so the three channels
    // give two entries and L"second" overwrites L"first".
    scene.UpdateControlChannelDataTable();
    using Table = std::map<std::wstring, std::wstring>;
    EXPECT_EQ(scene.GetControlChannelDataTable(), (Table{{L"Title", L"second"}, {L"Other", L"x"}}));

    // The %s must come out unchanged: a value is plain text and must not be taken as a format
    // string on its way to the log.
    EXPECT_EQ(LinesOf([&] { scene.SetControlChannelData(L"Title", L"Hello %s"); }),
              "[ControlCh   ] : Control Channel Information [SceneId 7 key Title to Hello %s]\n");
    // Both channels named Title run, in the order they were added, while the channel tagged b
    // stays untouched.
    EXPECT_EQ(m_runs, (std::vector<std::wstring>{L"a=Hello %s", L"c=Hello %s"}));
    EXPECT_EQ(scene.GetControlChannelDataTable().at(L"Title"), L"Hello %s");

    // Case matters; an unknown key changes no entry.
    m_runs.clear();
    EXPECT_EQ(LinesOf([&] { scene.SetControlChannelData(L"title", L"y"); }),
              "[ControlCh   ] : Control name does not exist [title]\n");
    EXPECT_TRUE(m_runs.empty());
    EXPECT_EQ(scene.GetControlChannelDataTable().size(), 2u);

    // The first channel of a name answers.
    EXPECT_EQ(scene.GetControlChannelData(L"Title"), L"a");
    EXPECT_EQ(scene.GetControlChannelData(L"Missing"), L"");
}

TEST_F(KRTSceneControls, ChannelsAddedAfterTheTableStillRun) {
    KRT_Scene scene;
    // The table is built while the scene has no channels, so the name added next is unknown to it.
    scene.UpdateControlChannelDataTable();
    scene.AddControlChannel(
        Control(std::make_shared<RecordingControl>(L"late", m_runs), L"Late", L"v"));
    m_log.GetLastErrorID();
    // The missing table entry is logged as 801, yet the channel runs, because channels are matched
    // by their own names and not through the table. The call does not add the entry either.
    scene.SetControlChannelData(L"Late", L"now");
    EXPECT_EQ(m_log.GetLastErrorID(), 801u);
    EXPECT_EQ(m_runs, std::vector<std::wstring>{L"late=now"});
    EXPECT_TRUE(scene.GetControlChannelDataTable().empty());
}

TEST_F(KRTSceneControls, SceneWithoutIdStillLogsItsChanges) {
    m_log.SetConsoleOutput(true);
    // SetID is not called, so the line shows id 0 instead of being left out.
    KRT_Scene scene;
    scene.AddControlChannel(Control(std::make_shared<KRT_ControlText>(), L"T", L""));
    scene.UpdateControlChannelDataTable();
    EXPECT_EQ(LinesOf([&] { scene.SetControlChannelData(L"T", L"v"); }),
              "[ControlCh   ] : Control Channel Information [SceneId 0 key T to v]\n");
}

TEST_F(KRTSceneControls, ReadBackShowsTheTargetsCurrentContent) {
    KRT_Scene scene;
    auto text = std::make_shared<KRT_Text>();
    auto texture = std::make_shared<KRT_TextureF>();
    auto title = Control(std::make_shared<KRT_ControlText>(), L"Title", L"Loaded");
    auto logo = Control(std::make_shared<KRT_ControlImage>(), L"Logo", L"a.png");
    title->SetControlTarget(text);
    logo->SetControlTarget(texture);
    scene.AddControlChannel(title);
    scene.AddControlChannel(logo);
    scene.UpdateControlChannelDataTable();

    // The trailing line break is gone in the text object, while the table keeps the value exactly
    // as it was passed in.
    scene.SetControlChannelData(L"Title", L"News\n");
    scene.SetControlChannelData(L"Logo", L"b.png");
    EXPECT_EQ(text->GetWText(), L"News");
    EXPECT_EQ(texture->GetExternalImageName(), L"b.png");
    // Storing the new file name is not enough; the texture must also be marked as changed.
    EXPECT_TRUE(texture->GetChangeExternalImage());

    // Changes the text without going through the scene. The read-back asks the target and sees the
    // new content, while the table still holds the last value sent through the channel.
    text->SetWText(L"Changed by animation");
    EXPECT_EQ(scene.GetControlChannelData(L"Title"), L"Changed by animation");
    EXPECT_EQ(scene.GetControlChannelDataTable().at(L"Title"), L"News\n");
    // An image channel gives no content back, even though its texture now names b.png.
    EXPECT_EQ(scene.GetControlChannelData(L"Logo"), L"");
}

class OddImageKind : public KRT_Image {
public:
    // Differs from a plain KRT_Image only by the video flag, so it passes the compiler's type
    // check and must be refused at run time.
    OddImageKind() { SetVideo(true); }
};

TEST(KRTScene, WrongKindsAndEmptyReferencesAreRefused) {
    KRTError log;
    KRT_Scene scene;
    struct Refusal {
        const char* name;
        std::function<bool()> call;
    };
    // Each call must return false and log 112. The material case compiles because the setter's
    // parameter accepts it, so its kind can only be rejected when the call runs.
    const std::vector<Refusal> refusals = {
        {"video image as background",
         [&] { return scene.SetBackgroundImage(std::make_shared<OddImageKind>()); }},
        {"no foreground image", [&] { return scene.SetForegroundImage(nullptr); }},
        {"material as background colour",
         [&] { return scene.SetBackgroundColor(std::make_shared<KRT_MaterialF>()); }},
        {"no root", [&] { return scene.SetContainer(nullptr); }},
        {"no director", [&] { return scene.SetDefaultDirector(nullptr); }},
        {"no camera", [&] { return scene.AddCamera(nullptr); }},
        {"no control", [&] { return scene.AddControlChannel(nullptr); }},
        {"no light", [&] { return scene.AddLight(nullptr); }},
        {"no clipper", [&] { return scene.AddClipper(nullptr); }},
        {"no video layer", [&] { return scene.AddDVEContainer(nullptr); }},
        {"no mask-invert function", [&] { return scene.SetMaskInvertFunc(nullptr); }},
        {"no active-camera function", [&] { return scene.SetActiveCameraIndexFunc(nullptr); }},
    };
    for (const Refusal& refusal : refusals) {
        log.GetLastErrorID();
        EXPECT_FALSE(refusal.call()) << refusal.name;
        EXPECT_EQ(log.GetLastErrorID(), 112u) << refusal.name;
    }
    // None of the refused calls may leave anything behind in the scene.
    EXPECT_FALSE(scene.GetBackgroundImage());
    EXPECT_FALSE(scene.GetForegroundImage());
    EXPECT_FALSE(scene.GetBackgroundColor());
    EXPECT_FALSE(scene.GetContainer());
    EXPECT_FALSE(scene.GetDefaultDirector());
    EXPECT_EQ(scene.GetControlChannelCount(), 0u);
    EXPECT_EQ(scene.GetLightCount(), 0u);

    auto image = std::make_shared<KRT_Image>();
    EXPECT_TRUE(scene.SetBackgroundImage(image));
    // The earlier checks began with an empty scene. This one shows that a refused object does not
    // clear or replace an image already set.
    EXPECT_FALSE(scene.SetBackgroundImage(std::make_shared<OddImageKind>()));
    EXPECT_EQ(scene.GetBackgroundImage(), image) << "a refusal keeps what the scene had";
}

TEST(KRTSceneDeathTest, OurOwnMisuseStops) {
    KRT_Scene scene;
    // Valid time indices are 0 to 2, so 3 is the first one out of range. Unlike a bad slot number,
    // which is logged and ignored, it ends the program. The death check runs the call in a child
    // process and matches the pattern against its error output.
    EXPECT_DEATH(scene.SetStatisticalTime(3, 1.0f), "uiTimeIndex < KRT_MAX_STATISTICAL_TIME");
    // Neither scene has a director, so the condition named in the pattern fails before anything is
    // copied.
    EXPECT_DEATH(scene.CopyDirector(std::make_shared<KRT_Scene>()),
                 "m_spDefaultDirector && other->m_spDefaultDirector");
}

} // namespace

} // namespace KRT_Scene_test
