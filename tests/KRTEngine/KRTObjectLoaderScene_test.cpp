// Scene records, scene trees and what happens after them (link resolution, the tracked mark,
// channel binding), on packages that the package writer builds.
#include "import/KRTObjectLoader.h"

#include "ImportTestSupport.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_Director.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace KRTObjectLoaderScene_test {

using namespace quelm::test::import;
using quelm::test::FromHex;
using quelm::test::RunPython;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr uint32_t kStation = 5;
// The scene is imported and loaded under this id although the packages written out below give
// their scene record the id 1.
constexpr uint32_t kScene = 300;

// GoogleTest builds a new fixture for each test, so the environment with its manager and log
// starts afresh. Within one test, later packages go into the same environment.
class KRTObjectLoaderScene : public ::testing::Test {
protected:
    // Writes the package to a file, imports it and loads its scene. Import and load fail
    // separately: trees and chains that are too deep still import as IMPORT_DONE and give a null
    // scene on loading. EXPECT is used because a failing ASSERT cannot return a value, so the load
    // is tried even after a failed import.
    std::shared_ptr<KRT_Scene> Build(const std::string& package) {
        const std::wstring path = m_env.Write("scene.krt", package);
        EXPECT_EQ(m_env.manager().ImportKRTFile(path, kStation, kScene), KrtObjectManager::IMPORT_DONE);
        return m_env.manager().LoadSceneByID(kStation, kScene);
    }
    // Sends log lines to the console and starts capturing it. GoogleTest allows one capture of
    // stdout at a time, so each call must be followed by GetCapturedStdout before the next.
    // Console output stays switched on after that.
    void Listen() {
        m_env.log().SetConsoleOutput(true);
        CaptureStdout();
    }

    ImportEnvironment m_env;
};

// The director's channel whose record had the id.
std::shared_ptr<KRT_ChannelBase> Channel(const KRT_Director& director, uint32_t id) {
    for (size_t i = 0; i < director.GetChannelsCount(); ++i)
        if (director.GetChannel(i)->GetID() == id)
            return director.GetChannel(i);
    // Null tells a channel the director does not hold from one that is held without a target.
    return nullptr;
}

// Runs the same scene plain and compressed. Calls of KrtPack with a third argument of true pass a
// Python expression, as here; those without it pass JSON.
TEST_F(KRTObjectLoaderScene, TheRootItemReadsTheSceneTree) {
    for (bool compressed : {false, true}) {
        const auto scene = Build(KrtPack("samples.minimal_scene()", compressed, true));
        ASSERT_NE(scene, nullptr) << compressed;
        ASSERT_NE(scene->GetContainer(), nullptr);
        EXPECT_EQ(scene->GetContainer()->GetID(), 10u);
        EXPECT_NE(scene->GetContainer()->GetDrawableObject(), nullptr);
        EXPECT_NE(scene->GetCamera(0), nullptr);
        EXPECT_NE(scene->GetDefaultDirector(), nullptr);
        // Removes the scene's table so that the second round does not start with what the first
        // one left under the same ids.
        m_env.manager().DeleteSceneTable(kStation, kScene);
    }
}

TEST_F(KRTObjectLoaderScene, TrackingLinksTrackedMarksAndChannelTargets) {
    const auto scene = Build(KrtPack("samples.every_kind_scene()", false, true));
    ASSERT_NE(scene, nullptr);
    const auto root = scene->GetContainer();
    ASSERT_NE(root, nullptr);
    // 10 -> child 11 -> next 12 -> child 13.
    const auto c11 = root->GetChild();
    ASSERT_NE(c11, nullptr);
    const auto c12 = c11->GetNext();
    ASSERT_NE(c12, nullptr);
    const auto c13 = c12->GetChild();
    ASSERT_NE(c13, nullptr);
    EXPECT_EQ(c11->GetID(), 11u);
    EXPECT_EQ(c13->GetID(), 13u);

    const auto camera = scene->GetCamera(0);
    ASSERT_NE(camera, nullptr);
    // The camera record holds ids alone; after a scene load they have become pointers to the very
    // containers of the tree.
    EXPECT_EQ(camera->GetTrackingPosition(), c11);
    EXPECT_EQ(camera->GetTrackingOrientation(), c13);
    ASSERT_GE(scene->GetLightCount(), 2u);
    EXPECT_EQ(scene->GetLight(1)->GetTrackingPosition(), c12);
    // A light read on its own has the id -1. Here the scene has numbered it by its position.
    EXPECT_EQ(scene->GetLight(1)->GetLightID(), 1);
    ASSERT_NE(c12->GetWindowMask(), nullptr);
    EXPECT_EQ(c12->GetWindowMask()->GetTrackingObject(), c11);
    // None of the links checked above points at the root, yet it must carry the mark as well.
    // Looking at direct targets alone would not account for it.
    for (const auto& c : {root, c11, c12, c13})
        EXPECT_TRUE(c->IsTracked()) << c->GetID();

    const auto director = scene->GetDefaultDirector();
    ASSERT_NE(director, nullptr);
    const auto position = Channel(*director, 130);
    ASSERT_NE(position, nullptr);
    // A channel's target is the object that holds the animated field, which need not be the
    // container: the first is bound to the transformation of container 13, the next to the root
    // container itself, the others to a DVE container and to the function holding the camera
    // index.
    EXPECT_EQ(position->GetTarget(), c13->GetTransformation());
    const auto active = Channel(*director, 131);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetTarget(), root);
    const auto layer = Channel(*director, 132);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetTarget(), scene->GetDVEContainer(0));
    const auto cameraIndex = Channel(*director, 133);
    ASSERT_NE(cameraIndex, nullptr);
    EXPECT_EQ(cameraIndex->GetTarget(), scene->GetActiveCameraIndexFunc());
}

// A scene with the active-camera-index function, a director with the channels and an empty
// root container.
std::string ChannelScene(const std::string& channels, const std::string& ids) {
    // Both arguments are pasted into the JSON as they are. channels holds one or more records
    // separated by commas, without a comma at the end, since one follows it here; ids lists the
    // channels the director takes, for example "130, 131".
    return R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [["ACTIVE_CAMERA_INDEX_FUNC", 157],
                                             ["BGCOLOR", 105], ["DIRECTOR", 180],
                                             ["ROOT_CONTAINER", 10]]},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 157, "index": 1},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
        )" + channels + R"(,
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [)" + ids + R"(]},
        {"kind": "SCENETREE_START", "containers": [{"id": 10}]}]})";
}

// No record has the id 999, so the channel's own target cannot be found. It falls back to the
// scene's camera index instead of staying unbound.
TEST_F(KRTObjectLoaderScene, CameraIndexChannelsWithoutATargetDriveTheScene) {
    auto scene = Build(KrtPack(ChannelScene(
        R"({"kind": "UNSIGNEDINTCHANNEL", "id": 133, "target": [999, 33], "values": [1, 2]})",
        "133")));
    ASSERT_NE(scene, nullptr);
    const auto channel = Channel(*scene->GetDefaultDirector(), 133);
    ASSERT_NE(channel, nullptr);
    // The scene's field, held by its function: the scene does not hold itself.
    EXPECT_EQ(channel->GetTarget(), scene->GetActiveCameraIndexFunc());
    // The local channel pointer is still alive when the scene is released. If the channel held the
    // scene as its target, directly or through the function, the scene would survive the reset and
    // the weak pointer would not expire.
    const std::weak_ptr<KRT_Scene> gone = scene;
    scene.reset();
    EXPECT_TRUE(gone.expired());
}

TEST_F(KRTObjectLoaderScene, AChannelWithoutAFieldStaysUnboundAndTheLoadGoesOn) {
    // Two ways to miss: channel 130 finds the colour 105 but no field 99 in it, so it keeps the
    // target and gets no update flag; channel 131 names the id 404, which has no record, so even
    // the target is null. Neither stops the scene from loading.
    const auto scene = Build(KrtPack(ChannelScene(
        R"({"kind": "FLOATCHANNEL", "id": 130, "target": [105, 99], "values": [0, 1]},
           {"kind": "FLOATCHANNEL", "id": 131, "target": [404, 1], "values": [0, 1]})",
        "130, 131")));
    ASSERT_NE(scene, nullptr);
    const auto unbound = Channel(*scene->GetDefaultDirector(), 130);
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->GetTarget(), scene->GetBackgroundColor());
    EXPECT_EQ(unbound->GetDestinationUpdateFlagPointer(), nullptr);
    const auto lost = Channel(*scene->GetDefaultDirector(), 131);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->GetTarget(), nullptr);
}

TEST_F(KRTObjectLoaderScene, AMediaChannelNamesItsClipAfterItsFirstKeyframe) {
    const std::string package = KrtPack(ChannelScene(
        R"({"kind": "MEDIACHANNEL", "id": 139, "target": [77, 149], "keys": [
               {"time": 0.0, "command": 0, "file": "intro.mov"},
               {"time": 1.0, "command": 1, "file": "other.mov"}]},
           {"kind": "MEDIACHANNEL", "id": 138, "target": [105, 149], "keys": [
               {"time": 0.0, "command": 0, "file": "colour.mov"}]})",
        "138, 139"));
    // Imports without Build, because the clip has to be in place after the import and before the
    // scene is loaded.
    ASSERT_EQ(m_env.manager().ImportKRTFile(m_env.Write("scene.krt", package), kStation, kScene),
              KrtObjectManager::IMPORT_DONE);
    // Clip records come with the runtime: the clip is put where a clip record would have
    // left it, and the scene built as LoadSceneByID builds it.
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetID(77);
    // The loader is given the address of this map, so the map must live until the load is done.
    // Its key is the id that channel 139 names as its target.
    KRT_LocalObjectLibrary local{{77, clip}};
    m_env.manager().SetCurrentIdTokenHashLibrary(kStation, kScene);
    m_env.manager().InsertIdTokenHashToMap(77, VDOCLIP, 0x77);
    KRTObjectLoader& loader = m_env.manager().GetObjectLoader();
    loader.SetCurrentLocalObjectLibrary(&local);
    Listen();
    // The steps above come first because the load looks up id 77 through them while it binds the
    // channels.
    const auto object = loader.LoadObjectByID(kScene, KRT_LOADER_SCENE);
    const std::string output = GetCapturedStdout();
    ASSERT_NE(object, nullptr);
    // The name is taken from the key at time 0 with archives/ put before it; other.mov from the
    // second key must not replace it.
    EXPECT_EQ(clip->GetClipName(), L"archives/intro.mov");
    const auto scene = std::static_pointer_cast<KRT_Scene>(object);
    EXPECT_EQ(Channel(*scene->GetDefaultDirector(), 139)->GetTarget(), clip);
    // A colour is no clip: that channel is left without a target.
    EXPECT_EQ(Channel(*scene->GetDefaultDirector(), 138)->GetTarget(), nullptr);
    EXPECT_NE(output.find("is not a clip"), std::string::npos) << output;
}

TEST_F(KRTObjectLoaderScene, AFailedLoadInsideACycleDoesNotHideTheCycle) {
    // Director 180 skips a channel that is not there, then names 181 as its child, which
    // names 180: the guard still holds 180 when 181 asks for it.
    const std::string package = KrtPack(R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "A", "channels": [999], "child": 181},
        {"kind": "DIRECTOR_F3", "id": 181, "name": "B", "channels": [998], "child": 180},
        {"kind": "SCENETREE_START", "containers": [{"id": 10}]}]})");
    // Neither 998 nor 999 has a record. If a failed channel load dropped the guard's entry for the
    // director around it, 180 would be entered again through 181 and the message would not appear.
    Listen();
    const auto scene = Build(package);
    const std::string output = GetCapturedStdout();
    EXPECT_NE(output.find("Cyclic reference detected."), std::string::npos) << output;
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetDefaultDirector(), nullptr);
}

TEST_F(KRTObjectLoaderScene, ContainerTreesDeeperThanTheLimitAreRefused) {
    // Containers 1..N, each the child of the next; the root N is listed last.
    const auto nested = [](int depth) {
        // Writes a Python expression. For a depth of 3 the scene's root is 3, container 1 is
        // empty, 2 has the child 1 and 3 the child 2, so a child is listed before its parent.
        return "{'records': ["
               "{'kind': 'SCENE', 'id': 1, 'items': [['ROOT_CONTAINER', " +
               std::to_string(depth) +
               "]]}, {'kind': 'SCENETREE_START', 'containers': [{'id': 1}] + "
               "[{'id': i, 'entries': [['CHILD_CONTAINER', i - 1]]} for i in range(2, " +
               std::to_string(depth + 1) + ")]}]}";
    };
    ASSERT_NE(Build(KrtPack(nested(1000), false, true)), nullptr);
    // Uses up any earlier error id, so that the 102 below comes from the deeper tree.
    m_env.log().GetLastErrorID();
    EXPECT_EQ(Build(KrtPack(nested(1001), false, true)), nullptr);
    EXPECT_EQ(m_env.log().GetLastErrorID(), 102u);
}

TEST_F(KRTObjectLoaderScene, LinkChainsDeeperThanTheBoundAreRefused) {
    // Directors 1000.., each the child (or next sibling) of the one before; the scene record
    // is the first level of the loads, so KRT_MAX_LINK_NESTING - 1 directors fit.
    const auto chain = [](const char* link, uint32_t count) {
        // Also a Python expression. For a count of 3 it gives the directors 1000, 1001 and 1002;
        // the condition i + 1 < count leaves the last without a link, so the chain ends there and
        // names no missing director.
        return "{'records': [{'kind': 'SCENE', 'id': 1, 'items': [['DIRECTOR', 1000], "
               "['ROOT_CONTAINER', 10]]}, {'kind': 'SCENETREE_START', 'containers': "
               "[{'id': 10}]}] + [dict({'kind': 'DIRECTOR_F3', 'id': 1000 + i, 'name': 'D%d' % i}, "
               "**({'" + std::string(link) + "': [1001 + i, 0]} if i + 1 < " +
               std::to_string(count) + " else {})) for i in range(" + std::to_string(count) +
               ")]}";
    };
    // Follows one kind of link until it is null and counts the directors passed, the first
    // included. The pointer is taken by value because it moves along the chain.
    const auto length = [](std::shared_ptr<KRT_Director> d, const std::string& link) {
        uint32_t count = 0;
        for (; d; d = link == "child" ? d->GetChild() : d->GetNext())
            ++count;
        return count;
    };
    // With the bound of 1000 levels that the message below states, 999 directors and the scene
    // record fill it exactly.
    const uint32_t fits = KRT_MAX_LINK_NESTING - 1;
    const auto scene = Build(KrtPack(chain("child", fits), false, true));
    ASSERT_NE(scene, nullptr);
    // A scene that is not null does not prove the chain whole, since a broken link could simply
    // end it early. The length is counted for that reason.
    EXPECT_EQ(length(scene->GetDefaultDirector(), "child"), fits);

    Listen();
    const auto refused = Build(KrtPack(chain("child", fits + 1), false, true));
    const std::string output = GetCapturedStdout();
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(output.find("links nested deeper than 1000 levels"), std::string::npos)
        << output.substr(0, 2000);
    // What the refused load read is not kept: the chain that fits builds again whole.
    ASSERT_NE(Build(KrtPack(chain("child", fits), false, true)), nullptr);

    // Next siblings are no nesting: a show's top-level directors, thousands of them, load
    // whole.
    for (const uint32_t count : {fits + 1, 5u * KRT_MAX_LINK_NESTING}) {
        // Tries one sibling more than the longest child chain that fits, then five times the
        // bound. Siblings must therefore not take a nesting level each.
        const auto siblings = Build(KrtPack(chain("next", count), false, true));
        ASSERT_NE(siblings, nullptr) << count;
        EXPECT_EQ(length(siblings->GetDefaultDirector(), "next"), count);
    }
}

// Three keys share each time: keys 0 to 2 lie at 0 and keys 3 to 5 at 3/64. At time 0 the last of
// them, key 2, is shown, giving false and 14. Python rounds the probes to float first, so both
// sides compare the same number, and prints them in hex to lose no digit. The 2000 random probes
// are unsorted, so Update must find its key when the time jumps back, and the first 300 key times
// test exact hits.
TEST_F(KRTObjectLoaderScene, AChannelListedManyTimesIsHeldOnceAndFindsEachKeyAsBisectDoes) {
    // One switching bool channel and one stepped int channel of 100,000 keys each, every
    // one listed 10,000 times by the director; the key times run in steps of 1/64 s, some
    // keys sharing a time. Python's bisect names the key shown at each probe time: the
    // last key at or before it.
    const std::string script = R"py(import sys, bisect, random, struct
sys.path.insert(0, ')py" QUELM_SOURCE_DIR R"py(/tools/krtpack')
from kpack.package import build_package
n = 100000
times = [(i - i % 3) / 64.0 for i in range(n)]
flags = [i % 2 == 1 for i in range(n)]
ints = [i * 7 for i in range(n)]
print(build_package({"records": [
    {"kind": "SCENE", "id": 1, "items": [["DIRECTOR", 1000], ["ROOT_CONTAINER", 10]]},
    {"kind": "DIRECTOR_F3", "id": 1000, "name": "Main",
     "channels": [2000] * 10000 + [2001] * 10000},
    {"kind": "BOOLCHANNEL", "id": 2000, "values": flags, "times": times, "pre_loop": 1,
     "post_loop": 1},
    {"kind": "INTCHANNELNOINTERPOLATION", "id": 2001, "values": ints, "times": times,
     "pre_loop": 1, "post_loop": 1},
    {"kind": "SCENETREE_START", "containers": [{"id": 10}]}]}).hex())
random.seed(5)
probes = [-1.0] + [random.uniform(0, times[-1]) for _ in range(2000)] + [t for t in times[:300]]
for t in (struct.unpack("<f", struct.pack("<f", t))[0] for t in probes):
    # Before the start the time rests at the start (a pre-loop count of 1).
    key = bisect.bisect_right(times, max(t, 0.0)) - 1
    print(t.hex(), int(flags[key]), ints[key])
)py";
    // The first line is the package in hex. The stream is kept, and the loop below reads the
    // remaining lines as probes: time, flag, integer.
    std::istringstream output(RunPython(script));
    std::string package;
    ASSERT_TRUE(std::getline(output, package));
    const auto scene = Build(FromHex(package));
    ASSERT_NE(scene, nullptr);
    const std::shared_ptr<KRT_Director> director = scene->GetDefaultDirector();
    ASSERT_NE(director, nullptr);
    ASSERT_EQ(director->GetChannelsCount(), 2u) << "each channel held once";

    bool flag = false;
    // Starts at a value no key has, since the keys hold multiples of 7 from 0 up, so an Update
    // that writes nothing is noticed.
    int value = -1;
    // The channels write through these pointers at each Update, so both variables must outlive the
    // loop.
    ASSERT_TRUE(Channel(*director, 2000)->SetDestinationPointerToPrimitive(&flag));
    ASSERT_TRUE(Channel(*director, 2001)->SetDestinationPointerToPrimitive(&value));
    int probes = 0;
    for (std::string line; std::getline(output, line); ++probes) {
        std::istringstream fields(line);
        std::string hex;
        int expectedFlag = 0;
        int expectedValue = 0;
        fields >> hex >> expectedFlag >> expectedValue;
        const auto t = static_cast<float>(std::strtod(hex.c_str(), nullptr));
        Channel(*director, 2000)->Update(t);
        Channel(*director, 2001)->Update(t);
        ASSERT_EQ(flag, expectedFlag != 0) << line;
        ASSERT_EQ(value, expectedValue) << line;
    }
    // One probe before the start, 2000 random ones and 300 key times. Without this count, output
    // that broke off early would pass unnoticed.
    EXPECT_EQ(probes, 2301);
}

// The falling and rising times also meet: in the main director m597, m598 and m599 lie at 0, and
// so does m608, as 8 * 0.25 - 2 is 0. They must come out in that order, which a sort that is not
// stable could break. The main director is a DIRECTOR_F3 record and its child a DIRECTOR_F2, so
// both kinds are covered, with 750 and 376 valid tags.
TEST_F(KRTObjectLoaderScene, DirectorTagsComeByTimeWithEqualTimesInTheRecordsOrder) {
    // Python writes the package and sorts the tags itself: sorted() is stable, so tags of
    // one time stay in the record's order. Times run down in runs of three equal ones, then
    // up, with a tag without a valid time in between, which is left out.
    const std::string script = R"py(import sys
sys.path.insert(0, ')py" QUELM_SOURCE_DIR R"py(/tools/krtpack')
from kpack.package import build_package
def tags(prefix, n):
    times = [(n - 1 - i) // 3 * 0.5 for i in range(n)] + [i * 0.25 - 2 for i in range(n // 4)]
    listed = [{"name": "%s%d" % (prefix, i), "time": t, "type": 101, "direction": i % 3}
              for i, t in enumerate(times)]
    listed.insert(n // 2, {"name": "nan", "time": "nan", "type": 101})
    return listed
main, child = tags("m", 600), tags("c", 301)
print(build_package({"records": [
    {"kind": "SCENE", "id": 1, "items": [["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "tags": main, "child": 181},
    {"kind": "DIRECTOR_F2", "id": 181, "name": "Child", "tags": child},
    {"kind": "SCENETREE_START", "containers": [{"id": 10}]}]}).hex())
for listed in (main, child):
    valid = [t for t in listed if not (isinstance(t["time"], str))]
    print(",".join(t["name"] for t in sorted(valid, key=lambda t: t["time"])))
)py";
    const std::string output = RunPython(script);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < output.size(); at = end + 1) {
        end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
    }
    // The package in hex, then the sorted names of the main director's tags and of its child's. A
    // Python error message would fail here, not while the package is decoded.
    ASSERT_EQ(lines.size(), 3u) << output.substr(0, 200);
    const auto scene = Build(FromHex(lines[0]));
    ASSERT_NE(scene, nullptr);
    const std::shared_ptr<KRT_Director> main = scene->GetDefaultDirector();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->GetChild(), nullptr);
    const auto names = [](const KRT_Director& director) {
        std::string joined;
        for (size_t i = 0; i < director.GetStopTagCount(); ++i) {
            // The names are a letter and digits, so copying each wide character into a char loses
            // nothing.
            const std::wstring& name = director.GetStopTag(i)->GetTagName();
            joined.append(i ? "," : "").append(std::string(name.begin(), name.end()));
        }
        return joined;
    };
    // Comparing the joined names checks order and number at once: a tag named nan that was not
    // left out would show up in the text.
    EXPECT_EQ(names(*main), lines[1]);
    EXPECT_EQ(names(*main->GetChild()), lines[2]);
}

} // namespace

} // namespace KRTObjectLoaderScene_test
