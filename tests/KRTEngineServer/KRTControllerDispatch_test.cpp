// The general dispatch against the engine: director commands on the scene instance on a layer
// or under an id, take-in, take-out and unload, and control data by layer. Entries are run
// on the test thread; the controller's workers stay idle.
#include "EngineTest.h"
#include "StubPlayableObject.h"
#include "../KRTEngine/DirectorTestDoubles.h"

#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "anim/KRT_Director.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KRTControllerDispatch_test {

namespace {

using quelm::test::EngineTest;
using Names = std::set<std::string>;

constexpr uint32_t kStation = 7;
constexpr uint32_t kChannel = 1;
constexpr uint32_t kInstance = 1234;

// Keeps the control channels it is given.
class ChannelObject : public quelm::test::StubPlayableObject {
public:
    // The id given here is the one the engine registers the object under, so a later take-in of 77
    // finds it.
    explicit ChannelObject(uint32_t id) { Id(id); }
    // Records each pair as "name=value" in order of arrival, so a test can compare the exact
    // sequence of calls and not just the final values.
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        m_calls.push_back(name + L"=" + value);
        return 1;
    }
    std::vector<std::wstring> m_calls;
};

// Window 1, viewport 0 shows station 7, channel 1. The scene instance 1234 has directors
// R (the default) -> next T, R -> child A; each has a channel over [0, 10] and a marker "m".
class KRTControllerDispatch : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // SetUp also runs more than once on the same fixture object, so members carry over: the
        // log has to be emptied here, while the director map is refilled under the same keys.
        m_log.clear();
        AddWindow(1, 64, 64, 1);
        Show(1, 0, kStation, kChannel);
        Commit();
        m_controller = std::make_unique<KRTController>();
        // Names must be a single letter: the wide name is built from the first character alone,
        // while the map key and the log use the whole string.
        for (const char* name : {"R", "T", "A"}) {
            auto director = director_test::MakeDirector(std::wstring(name, name + 1));
            // The channel keeps a pointer to m_log and writes lines such as "Start:T" to it, which
            // Told() reads back. Tests therefore clear the log in place.
            director->AddChannel(
                std::make_shared<director_test::FakeChannel>(10.0f, &m_log, name));
            director->AddStopTag(L"m", KRT_StopTag::KRT_TAG_MARKER, 1.0f, 0.0f,
                                 KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
            m_directors[name] = director;
        }
        // Both links are made before CalculateTimeFrame runs on R, so it works on the finished
        // tree of R, T and A.
        ASSERT_TRUE(m_directors["R"]->SetNext(m_directors["T"]));
        ASSERT_TRUE(m_directors["R"]->SetChild(m_directors["A"]));
        m_directors["R"]->CalculateTimeFrame();
        auto scene = std::make_shared<KRT_Scene>();
        scene->SetDefaultDirector(m_directors["R"]);
        // The instance plays the same director objects that m_directors holds, so a test can send
        // a command through the controller and read the result straight from the map.
        m_instance = std::make_shared<KRT_SceneInstance>(scene, kInstance, 0);
        // This only registers the instance under its id. It is on no layer until a test takes it
        // in.
        ASSERT_EQ(m_engine->AddPlayableObject(m_instance, false), 1);
    }
    // The controller goes first, while the engine its commands act on still exists.
    void TearDown() override {
        m_controller.reset();
        EngineTest::TearDown();
    }

    // The kind decides how a director command finds its target: KRT_CMD_KIND_SCL uses station,
    // channel and layer, the other two kinds used here take the instance id. Take-in needs both
    // the layer and the instance.
    KRT_CommandEntry Entry(KRT_COMMAND code, KRT_CMD_KIND kind, unsigned layer = 0,
                           uint32_t instance = 0) {
        KRT_CommandEntry entry;
        entry.m_eCommand = code;
        entry.m_eKind = kind;
        entry.m_ulStationID = kStation;
        entry.m_ulChannelID = kChannel;
        entry.m_uiLayer = layer;
        entry.m_ulInstanceID = instance;
        return entry;
    }
    // Reads window 1, viewport 0, the one SetUp ties to the station and channel that Entry() fills
    // in. An empty layer gives null.
    std::shared_ptr<KRT_IPlayableObject> OnLayer(unsigned layer) {
        return m_engine->GetViewport(1, 0)->GetPlayableObject(layer);
    }
    // Collects the directors whose channel logged the given call: for "Show", the line "Show:A"
    // yields "A". Including the colon in the prefix keeps a longer call name from matching. The
    // result is a set, so repeated calls and their order are not seen.
    Names Told(const std::string& call) const {
        Names names;
        for (const std::string& line : m_log)
            if (line.rfind(call + ":", 0) == 0)
                names.insert(line.substr(call.size() + 1));
        return names;
    }
    // Reversal is read from the directors themselves, not from the channel log.
    Names Reversed() {
        Names names;
        for (auto& [name, director] : m_directors)
            if (director->GetReverse())
                names.insert(name);
        return names;
    }

    KRT_ASIONetwork m_network; // the file loader downloads through it
    std::unique_ptr<KRTController> m_controller;
    std::vector<std::string> m_log;
    std::map<std::string, std::shared_ptr<KRT_DirectorF>> m_directors;
    std::shared_ptr<KRT_SceneInstance> m_instance;
};

// Each row is checked by up to two routes: the controller operation called directly, for its
// return code, and then the same entry through ProcessGeneralCommand, for its effect on the
// directors.
TEST_F(KRTControllerDispatch, DirectorCommandsReachTheSceneInstanceOnALayerOrUnderAnId) {
    struct Case {
        const char* name;
        KRT_COMMAND code;
        KRT_CMD_KIND kind;
        unsigned layer;   // kind 3
        uint32_t instance; // kind 4 and 5
        // "*" addresses all directors of the instance. A whole-object command reaches them all
        // with an empty name.
        const wchar_t* director;
        // A time on the director's [0, 10] range, used by the show and play-to-time rows. The flag
        // below is the direction for the reverse row.
        float value;
        bool flag;
        const wchar_t* tag;
        // -4 is the answer when the layer is empty, the id is unknown or no director has the name.
        int result;        // of the controller operation; -1 for kind 5 (not checked)
        // Not always the command's own name: playing to a tag or a time shows up as "Continue",
        // and showing a tag as "Show". "reverse" is no channel call but selects Reversed() for the
        // check.
        std::string told;  // the channel call that shows a director was acted on
        Names actedOn;
    };
    const std::vector<Case> cases = {
        {"start T by layer", KRT_COMMAND_START, KRT_CMD_KIND_SCL, 1, 0, L"T", 0, false, L"", 1,
         "Start", {"T"}},
        {"stop * by layer", KRT_COMMAND_STOP, KRT_CMD_KIND_SCL, 1, 0, L"*", 0, false, L"", 1,
         "Stop", {"R", "T", "A"}},
        {"stop on an empty layer", KRT_COMMAND_STOP, KRT_CMD_KIND_SCL, 2, 0, L"*", 0, false,
         L"", -4, "Stop", {}},
        {"reset A by id", KRT_COMMAND_RESET, KRT_CMD_KIND_INSTANCE, 0, kInstance, L"A", 0, false,
         L"", 1, "Reset", {"A"}},
        {"continue T by id", KRT_COMMAND_CONTINUE, KRT_CMD_KIND_INSTANCE, 0, kInstance, L"T", 0,
         false, L"", 1, "Continue", {"T"}},
        {"show A by layer", KRT_COMMAND_SHOW, KRT_CMD_KIND_SCL, 1, 0, L"A", 2.5f, false, L"", 1,
         "Show", {"A"}},
        {"reverse T by id", KRT_COMMAND_SETREVERSE, KRT_CMD_KIND_INSTANCE, 0, kInstance, L"T", 0,
         true, L"", 1, "reverse", {"T"}},
        {"show tag by layer", KRT_COMMAND_SHOWTAG, KRT_CMD_KIND_SCL, 1, 0, L"T", 0, false, L"m",
         1, "Show", {"T"}},
        {"play to tag by id", KRT_COMMAND_PLAYTOTAG, KRT_CMD_KIND_INSTANCE, 0, kInstance, L"A", 0,
         false, L"m", 1, "Continue", {"A"}},
        {"play to time by layer", KRT_COMMAND_PLAYTOTIME, KRT_CMD_KIND_SCL, 1, 0, L"T", 5.0f,
         false, L"", 1, "Continue", {"T"}},
        {"unknown director", KRT_COMMAND_START, KRT_CMD_KIND_SCL, 1, 0, L"nope", 0, false, L"",
         -4, "Start", {}},
        {"unknown id", KRT_COMMAND_START, KRT_CMD_KIND_INSTANCE, 0, 99, L"*", 0, false, L"", -4,
         "Start", {}},
        {"whole object by id", KRT_COMMAND_STOP, KRT_CMD_KIND_PLAYABLE, 0, kInstance, L"", 0,
         false, L"", -1, "Stop", {"R", "T", "A"}},
        {"tags have no whole-object form", KRT_COMMAND_SHOWTAG, KRT_CMD_KIND_PLAYABLE, 0,
         kInstance, L"*", 0, false, L"m", -1, "Show", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so the row starts by tearing that down. Each pass
        // ends with a live fixture, which the framework's own TearDown then expects.
        TearDown(); // a fresh engine, controller and scene instance for each row
        SetUp();
        // The scene goes on layer 1 alone, so rows naming layer 1 hit it and the row naming layer
        // 2 meets an empty layer.
        ASSERT_EQ(m_engine->TakeIn(kStation, kChannel, 1, kInstance), 1);
        KRT_CommandEntry entry = Entry(c.code, c.kind, c.layer, c.instance);
        entry.m_strText = c.director;
        entry.m_fValue = c.value;
        entry.m_bFlag = c.flag;
        entry.m_strText2 = c.tag;
        if (c.kind == KRT_CMD_KIND_SCL) {
            EXPECT_EQ(m_controller->Command_Director(kStation, kChannel, c.layer, entry),
                      c.result);
        } else if (c.kind == KRT_CMD_KIND_INSTANCE) {
            EXPECT_EQ(m_controller->Command_Director_ById(c.instance, entry), c.result);
        }
        // The direct call above has already acted on the directors. Without wiping the log and the
        // reverse flags, a row would pass on those traces even if the dispatch did nothing:
        // "reverse T" would still find T reversed.
        m_log.clear();
        for (auto& [name, director] : m_directors)
            director->SetReverse(false);
        m_controller->ProcessGeneralCommand(entry);
        EXPECT_EQ(c.told == "reverse" ? Reversed() : Told(c.told), c.actedOn);
    }
}

// The instance is never taken in here, so this also shows that addressing by id works for an
// object that is registered but off the air.
TEST_F(KRTControllerDispatch, TagDataByIdGoesToTheTagOfTheEntrysDirector) {
    KRT_CommandEntry entry = Entry(KRT_COMMAND_SETTAGDATA, KRT_CMD_KIND_INSTANCE, 0, kInstance);
    entry.m_strText = L"T";
    entry.m_strText2 = L"m";
    // The "$" separates fields in control data payloads, but tag data must arrive whole, as "x$y".
    entry.m_strText3 = L"x$y";
    m_controller->ProcessGeneralCommand(entry);
    EXPECT_EQ(m_directors["T"]->GetStopTag(L"m")->GetAttachedData(), L"x$y");
    // All three directors have a tag "m", so the unchanged ones prove that the director name
    // picked the target.
    EXPECT_EQ(m_directors["R"]->GetStopTag(L"m")->GetAttachedData(), L"");
    EXPECT_EQ(m_directors["A"]->GetStopTag(L"m")->GetAttachedData(), L"");

    // By layer, with nothing on air: nothing happens.
    entry.m_eKind = KRT_CMD_KIND_SCL;
    // A different value, so that a write by layer would be visible in the check below.
    entry.m_strText3 = L"z";
    m_controller->ProcessGeneralCommand(entry);
    EXPECT_EQ(m_directors["T"]->GetStopTag(L"m")->GetAttachedData(), L"x$y");
}

// The steps build on each other, so their order matters: each row's expected layers are the state
// left by all rows up to it. Both layers are compared every time, which also catches a change on
// the wrong one.
TEST_F(KRTControllerDispatch, TakeInTakeOutAndUnloadChangeTheLayers) {
    auto other = std::make_shared<ChannelObject>(77);
    ASSERT_EQ(m_engine->AddPlayableObject(other, false), 1);
    struct Step {
        const char* name;
        KRT_COMMAND code;
        unsigned layer;
        uint32_t instance;
        uint32_t channel;
        std::shared_ptr<KRT_IPlayableObject> layer0, layer1; // expected afterwards
    };
    const std::shared_ptr<KRT_IPlayableObject> scene = m_instance;
    const std::shared_ptr<KRT_IPlayableObject> none;
    // Unloading the scene removes its registration as well as clearing layer 0, which is why
    // taking in the same id afterwards leaves the layer empty.
    const std::vector<Step> steps = {
        {"take in the scene on layer 0", KRT_COMMAND_TAKEIN, 0, kInstance, kChannel, scene, none},
        {"take in the other on layer 1", KRT_COMMAND_TAKEIN, 1, 77, kChannel, scene, other},
        {"unknown id changes nothing", KRT_COMMAND_TAKEIN, 1, 99, kChannel, scene, other},
        {"layer 3 does not exist", KRT_COMMAND_TAKEIN, 3, kInstance, kChannel, scene, other},
        {"unregistered channel", KRT_COMMAND_TAKEIN, 0, 77, 9, scene, other},
        {"instance 0 takes layer 1 out", KRT_COMMAND_TAKEIN, 1, 0, kChannel, scene, none},
        {"unload takes the scene off the air", KRT_COMMAND_UNLOAD, 0, kInstance, kChannel, none,
         none},
        {"an unloaded object is not taken in", KRT_COMMAND_TAKEIN, 0, kInstance, kChannel, none,
         none},
        {"unloading an unknown id changes nothing", KRT_COMMAND_UNLOAD, 0, 99, kChannel, none,
         none},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        KRT_CommandEntry entry = Entry(s.code, KRT_CMD_KIND_SCL, s.layer, s.instance);
        // Entry() fills in the registered channel, so the row's channel has to replace it for the
        // channel 9 case.
        entry.m_ulChannelID = s.channel;
        m_controller->ProcessGeneralCommand(entry);
        EXPECT_EQ(OnLayer(0), s.layer0);
        EXPECT_EQ(OnLayer(1), s.layer1);
    }
    // Object 77 was only taken out, not unloaded, so it can go on air again. Taking out with
    // instance 0 also counts as success, while an unknown channel or id returns 0.
    EXPECT_EQ(m_controller->Command_TakeIn(kStation, kChannel, 1, 77), 1);
    EXPECT_EQ(m_controller->Command_TakeIn(kStation, kChannel, 1, 0), 1);
    EXPECT_EQ(m_controller->Command_TakeIn(kStation, 9, 1, 77), 0);
    EXPECT_EQ(m_controller->Command_Unload(99), 0);
}

TEST_F(KRTControllerDispatch, ControlDataByLayerFromPayloadsAndLists) {
    auto object = std::make_shared<ChannelObject>(77);
    ASSERT_EQ(m_engine->AddPlayableObject(object, false), 1);
    ASSERT_EQ(m_engine->TakeIn(kStation, kChannel, 2, 77u), 1);

    KRT_CommandEntry payload = Entry(KRT_COMMAND_SETCONTROL, KRT_CMD_KIND_SCL, 2);
    // Names and values alternate between "$" signs, so this gives two calls, a=1 and b=2.
    payload.m_strText3 = L"a$1$b$2";
    m_controller->ProcessGeneralCommand(payload);
    // A doubled "$" stands for one literal "$" inside a value: this is the single pair c and
    // "1$d", not two pairs.
    payload.m_strText3 = L"c$1$$d";
    m_controller->ProcessGeneralCommand(payload);
    KRT_CommandEntry list = Entry(KRT_COMMAND_SETCONTROLLIST, KRT_CMD_KIND_SCL, 2);
    list.m_vecKeyValues = {{L"e", L"5"}, {L"f", L"6"}};
    m_controller->ProcessGeneralCommand(list);
    // Layers that show nothing: nothing happens.
    payload.m_uiLayer = 0;
    m_controller->ProcessGeneralCommand(payload);
    list.m_uiLayer = 1;
    m_controller->ProcessGeneralCommand(list);
    // The exact list also proves that the two entries for empty layers added no calls.
    EXPECT_EQ(object->m_calls,
              (std::vector<std::wstring>{L"a=1", L"b=2", L"c=1$d", L"e=5", L"f=6"}));
    EXPECT_EQ(m_controller->Command_SetControlData(kStation, kChannel, 0, L"a$1"), -4);
    // The empty layer is reported even when the list has no pairs.
    EXPECT_EQ(m_controller->Command_SetControlData2(kStation, kChannel, 1, {}), -4);
}

TEST_F(KRTControllerDispatch, CommandsTheEngineCannotServeDoNothing) {
    // The scene is on layer 0 and "*" names all directors, so both kinds of entry have a real
    // target. A command that was wrongly carried out would show in the log.
    ASSERT_EQ(m_engine->TakeIn(kStation, kChannel, 0, kInstance), 1);
    // Drops whatever the take-in itself may have logged.
    m_log.clear();
    for (KRT_COMMAND code : {KRT_COMMAND_SETDOWNLOADING, KRT_COMMAND_SETSTREAMING,
                             KRT_COMMAND_WAIT}) {
        for (KRT_CMD_KIND kind : {KRT_CMD_KIND_SCL, KRT_CMD_KIND_INSTANCE}) {
            KRT_CommandEntry entry = Entry(code, kind, 0, kInstance);
            entry.m_strText = L"*";
            m_controller->ProcessGeneralCommand(entry);
        }
    }
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(OnLayer(0), std::shared_ptr<KRT_IPlayableObject>(m_instance));
}

} // namespace

} // namespace KRTControllerDispatch_test
