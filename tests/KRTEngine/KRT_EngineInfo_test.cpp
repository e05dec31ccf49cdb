// The engine information report: the exact text of a small engine state against the text
// Python's printf-style formatting builds from the same numbers, the empty engine, the
// z-index format against Python's %g, and the edge cases of channels and overlays.
#include "EngineWithMediaTest.h"
#include "NullMediaEngine.h"
#include "PythonOracle.h"
#include "StubPlayableObject.h"

#include "KRTStrings.h"
#include "anim/KRT_Clip.h"
#include "output/KRT_RenderViewport.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_EngineInfo_test {

using quelm::test::EngineTest;
using quelm::test::EngineWithMediaTest;

namespace {

// Shows a fixed scene list, empty entries included.
class ScenesObject : public quelm::test::StubPlayableObject {
public:
    // The list is taken by value and moved into the member, so a caller can pass a temporary and
    // the object then shares ownership of its scenes.
    ScenesObject(uint32_t id, std::vector<std::shared_ptr<KRT_Scene>> scenes)
        : m_scenes(std::move(scenes)) {
        Id(id);
    }
    // Appends to the caller's vector and leaves what it already holds. Null entries are passed on
    // as they are, because the report has to write a line for them too.
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes.insert(scenes.end(), m_scenes.begin(), m_scenes.end());
    }

private:
    // Shared ownership keeps the scenes alive while the object lives, so the addresses printed in
    // the report stay those of existing scenes.
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;
};

// A media engine holding records for a given number of clips.
class CountedMediaEngine : public quelm::test::NullMediaEngine {
public:
    // Each record is keyed by a newly made clip, so no two keys coincide and the number of records
    // equals count. The value stays null, since only the size matters to the report's first
    // header.
    explicit CountedMediaEngine(int count) {
        for (int i = 0; i < count; ++i)
            m_media.emplace(std::make_shared<KRT_Clip>(), nullptr);
    }
};

// The id is the hexadecimal number that a scene line prints after the scene's address.
std::shared_ptr<KRT_Scene> SceneWithId(uint32_t id) {
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetID(id);
    return scene;
}

// Python's output and the failure messages are narrow strings while the report is wide, so
// comparisons and messages go through this conversion.
std::string Narrow(const std::wstring& text) {
    return KRTPlatform::ForceToMultiByte(text);
}

// Copies the bytes instead of converting the value, so Python gets exactly the same float. A
// decimal text such as 0.1 would be read there as a double and could hide a rounding difference.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Builds the report from a JSON description with Python's own formatting: %d for decimal,
// %x for the hexadecimal numbers, %g (six significant digits) for the z-index, which is
// handed over as the bits of the float.
const char* const kReportOracle = R"PY(
import json, struct, sys
d = json.load(sys.stdin)
out = []
out.append("m_cVideoFrameBufferList(%d)\n" % d["media"])
out.append("m_pRenderWindowList(%d)\n" % len(d["windows"]))
out.append("m_cSceneInstanceList(%d)\n\n" % d["objects"])

def scenes(indent, between, layers):
    for layer, entries in layers:
        for entry in entries:
            if entry is None:
                out.append("%sScene(layer %d) PTR(id) = NULL\n" % (indent, layer))
            else:
                out.append("%sScene(layer %d) PTR(id) = 0x%x%s0x%x )\n"
                           % (indent, layer, entry[0], between, entry[1]))

for station in d["stations"]:
    out.append("StationID = %d\n" % station["id"])
    for channel in station["channels"]:
        out.append("\tChannelID = %d\n" % channel["id"])
        scenes("\t\t", "( ", channel["layers"])
out.append("\nRenderWindow Count = %d\n" % len(d["windows"]))
for window in d["windows"]:
    out.append("\tRenderWindow ID = %d, w = %d, h = %d\n" % (window["id"], window["w"], window["h"]))
    for v in window["viewports"]:
        z = struct.unpack("<f", struct.pack("<I", v["zbits"]))[0]
        out.append("\t\tRenderViewport ID = %d\t[station id = %d, channel id = %d, x = %d, "
                   "y = %d, w = %d, h = %d, z = %g] %s\n"
                   % (v["id"], v["station"], v["channel"], v["x"], v["y"], v["w"], v["h"], z,
                      "*** active" if v["active"] else ""))
        scenes("\t\t\t", " ( ", v["layers"])
sys.stdout.write("".join(out))
)PY";

class KRT_EngineInfo : public EngineTest {};

// With no stations, two empty lines follow each other: one closes the headers, the other stands
// before the window count.
TEST_F(KRT_EngineInfo, AnEmptyEngineGivesTheHeadersAndAZeroWindowCount) {
    EXPECT_EQ(m_engine->GetInfo(), L"m_cVideoFrameBufferList(0)\n"
                                   L"m_pRenderWindowList(0)\n"
                                   L"m_cSceneInstanceList(0)\n"
                                   L"\n"
                                   L"\n"
                                   L"RenderWindow Count = 0\n");
}

// A media engine is installed before the engine is made and initialised.
class KRT_EngineInfoWithMedia : public EngineWithMediaTest<CountedMediaEngine, 2> {};

// Builds one state in the engine and describes it a second time as JSON, then compares the whole
// text. A change to the state below needs the same change in the JSON.
TEST_F(KRT_EngineInfoWithMedia, AStationWithTwoChannelsAndAWindowWithTwoViewportsMatchPython) {
    auto window = AddWindow(1, 320, 240, 2);
    // Viewport 0 goes in front of viewport 1: the list runs back to front.
    ASSERT_EQ(m_engine->SetViewportPositionAndSize(1, 0, -5, 10, 200, 100), 1);
    ASSERT_EQ(m_engine->SetViewportPositionAndSize(1, 1, 30, 40, 64, 48), 1);
    // 2.5 is exact in binary and 0.1 is not: the float nearest 0.1 is about 0.100000001, which six
    // significant digits still write as 0.1.
    ASSERT_EQ(m_engine->SetViewportZIndex(1, 0, 2.5f), 1);
    ASSERT_EQ(m_engine->SetViewportZIndex(1, 1, 0.1f), 1);
    // One viewport is switched off so that both endings of a viewport line occur: with the active
    // mark, and with nothing after the space that follows the bracket.
    ASSERT_EQ(m_engine->SetViewportActive(1, 1u, false), 1);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    Commit();

    // This id has its top bit set, so it would come out wrong if the report treated ids as signed
    // numbers.
    const auto s1 = SceneWithId(0xDEADBEEF);
    const auto s2 = SceneWithId(0x10);
    const auto s3 = SceneWithId(1);
    auto a = std::make_shared<ScenesObject>(11, std::vector{s1});
    // The element type is spelled out because it can't be deduced from a list that mixes a scene
    // pointer with nullptr.
    auto b =
        std::make_shared<ScenesObject>(12, std::vector<std::shared_ptr<KRT_Scene>>{s2, nullptr});
    auto c = std::make_shared<ScenesObject>(13, std::vector{s3});
    auto loadedOnly = std::make_shared<ScenesObject>(14, std::vector{s3});
    // All four objects are added, though only three are taken in. The third header counts loaded
    // objects, so it reads 4.
    for (const auto& object : {a, b, c, loadedOnly})
        ASSERT_EQ(m_engine->AddPlayableObject(object, false), 1);
    // Channel 1 gets layers 0 and 2, leaving a gap at layer 1. The report must keep the real layer
    // numbers and write nothing for the gap.
    ASSERT_EQ(m_engine->TakeIn(7, 1, 0, a), 1);
    ASSERT_EQ(m_engine->TakeIn(7, 1, 2, b), 1);
    ASSERT_EQ(m_engine->TakeIn(7, 2, 1, c), 1);
    // What an overlay shows is not part of the report.
    ASSERT_EQ(window->SetDefaultDownloadingObject(loadedOnly, L"Progress", L"InOut", L"Count"), 1);

    // Writes a scene as a JSON pair of address and id, both decimal because JSON has no
    // hexadecimal numbers. The script turns them back with %x, so id 0x10 travels as 16 and is
    // printed as 0x10.
    auto scene = [](const std::shared_ptr<KRT_Scene>& s) {
        return std::string(1, '[')
            .append(std::to_string(reinterpret_cast<uintptr_t>(s.get())))
            .append(", ")
            .append(std::to_string(s->GetID()))
            .append(1, ']');
    };
    // The JSON null becomes None in Python, which selects the line ending in NULL. Layer 2 thus
    // yields two lines, one for the scene and one for the empty entry.
    const std::string layersOfChannel1 =
        "[[0, [" + scene(s1) + "]], [2, [" + scene(s2) + ", null]]]";
    const std::string layersOfChannel2 = "[[1, [" + scene(s3) + "]]]";
    // The commit registers channels in the order it meets them in the window's list, back
    // to front: channel 2 (viewport 1) first.
    std::ostringstream json;
    // The layer texts are used twice, since the same scenes are listed under the channel and again
    // under the viewport showing it. The window id is asked from the window, not assumed to equal
    // the handle.
    json << R"({"media": 2, "objects": 4, "stations": [{"id": 7, "channels": [)"
         << R"({"id": 2, "layers": )" << layersOfChannel2 << "}, "
         << R"({"id": 1, "layers": )" << layersOfChannel1 << "}]}], "
         << R"("windows": [{"id": )" << window->GetRenderWindowID()
         << R"(, "w": 320, "h": 240, "viewports": [)"
         << R"({"id": 1, "station": 7, "channel": 2, "x": 30, "y": 40, "w": 64, "h": 48, )"
         << R"("zbits": )" << FloatBits(0.1f) << R"(, "active": false, "layers": )"
         << layersOfChannel2 << "}, "
         << R"({"id": 0, "station": 7, "channel": 1, "x": -5, "y": 10, "w": 200, "h": 100, )"
         << R"("zbits": )" << FloatBits(2.5f) << R"(, "active": true, "layers": )"
         << layersOfChannel1 << "}]}]}";

    const std::string expected = quelm::test::RunPython(kReportOracle, json.str());
    EXPECT_EQ(Narrow(m_engine->GetInfo()), expected);
}

// The values cover the points where %g changes form: 0.0001 stays decimal but 0.00001 becomes
// 1e-05, 123456 stays whole but 1234567 becomes 1.23457e+06, and 999999.5 rounds up to 1e+06.
// Signed zero, the extremes and the infinities complete the set.
TEST_F(KRT_EngineInfo, TheZIndexIsWrittenLikePrintfG) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            0.1f,
                            2.5f,
                            -3.14159274f,
                            1e-5f,
                            0.0001f,
                            123456.0f,
                            1234567.0f,
                            100000.5f,
                            999999.5f,
                            1e20f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    AddWindow(1, 64, 64, 1);
    std::string written;
    std::string bits;
    for (const float z : values) {
        ASSERT_EQ(m_engine->SetViewportZIndex(1, 0, z), 1);
        const std::string report = Narrow(m_engine->GetInfo());
        // If the marker is missing, the search for the bracket starts at npos and fails as well,
        // so the one assertion on the end position covers both cases.
        const size_t from = report.find(", z = ");
        const size_t to = report.find(']', from);
        ASSERT_NE(to, std::string::npos) << report;
        // The marker is six characters long, so ", z = 0.1]" yields "0.1". The newline matches the
        // one Python's print adds after each value.
        written += report.substr(from + 6, to - from - 6) + "\n";
        bits += std::to_string(FloatBits(z)) + "\n";
    }
    const std::string expected = quelm::test::RunPython(R"PY(
import struct, sys
for line in sys.stdin.read().split():
    print("%g" % struct.unpack("<f", struct.pack("<I", int(line)))[0])
)PY",
                                                        bits);
    EXPECT_EQ(written, expected);
}

// Here an object is on the layer when the viewports vanish, so the missing scene lines come from
// the missing viewports and not from an empty layer.
TEST_F(KRT_EngineInfo, AChannelWithoutLiveViewportsHasOnlyItsChannelLine) {
    auto window = AddWindow(3, 100, 50, 1);
    Show(3, 0, 9, 4);
    Commit();
    auto object = std::make_shared<ScenesObject>(21, std::vector{SceneWithId(5)});
    ASSERT_EQ(m_engine->AddPlayableObject(object, false), 1);
    ASSERT_EQ(m_engine->TakeIn(9, 4, 0, object), 1);
    // The window drops its viewports; the registry keeps the channel until the next commit.
    window->LockViewportList();
    // The list is changed between lock and unlock, and no commit follows, because a commit would
    // bring the registry up to date and remove the case under test.
    window->ClearAllViewport();
    window->UnlockViewportList();

    const std::wstring id = std::to_wstring(window->GetRenderWindowID());
    // The object still counts as loaded in the third header, although no scene line is written for
    // it.
    EXPECT_EQ(m_engine->GetInfo(), L"m_cVideoFrameBufferList(0)\n"
                                   L"m_pRenderWindowList(1)\n"
                                   L"m_cSceneInstanceList(1)\n"
                                   L"\n"
                                   L"StationID = 9\n"
                                   L"\tChannelID = 4\n"
                                   L"\n"
                                   L"RenderWindow Count = 1\n"
                                   L"\tRenderWindow ID = " +
                                       id + L", w = 100, h = 50\n");
}

// Layer 1 holds an object with an empty scene list and the other layers hold nothing; neither case
// may leave a line behind.
TEST_F(KRT_EngineInfo, EmptyLayersAndObjectsWithoutScenesWriteNoSceneLines) {
    AddWindow(4, 80, 60, 1);
    Show(4, 0, 3, 3);
    Commit();
    auto empty = std::make_shared<ScenesObject>(31, std::vector<std::shared_ptr<KRT_Scene>>{});
    ASSERT_EQ(m_engine->AddPlayableObject(empty, false), 1);
    ASSERT_EQ(m_engine->TakeIn(3, 3, 1, empty), 1);

    const std::wstring report = m_engine->GetInfo();
    EXPECT_EQ(report.find(L"Scene(layer"), std::wstring::npos) << Narrow(report);
    // The channel line must be followed directly by the empty line before the window count, which
    // proves that nothing was written in between.
    EXPECT_NE(report.find(L"\tChannelID = 3\n\nRenderWindow Count = 1\n"), std::wstring::npos)
        << Narrow(report);
    // Neither the z-index nor the active state was set here, so this also fixes the defaults of a
    // new viewport: z 0, written without decimals, and active.
    EXPECT_NE(report.find(L", z = 0] *** active\n"), std::wstring::npos) << Narrow(report);
}

} // namespace

} // namespace KRT_EngineInfo_test
