// The import commands run by the controller's import worker against Python's http.server on
// 127.0.0.1: whole and incremental imports (index, request, partial package), redirects,
// files that are no package, loads of scenes that are not cached, and a playlist with its
// scenes and video. The package writer (tools/krtpack) makes the packages and index files,
// and also says which request an index must give.
#include "ImportCommandSupport.h"
#include "SteppedClock.h"

#include "KRTConfig.h"
#include "import/KrtObjectManager.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_PlayableObject_Container.h"
#include "playback/KRT_Playlist.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

namespace KRTControllerImport_net_test {

namespace {

using namespace quelm::test::import_commands;
using Json = nlohmann::json;

constexpr uint32_t kScene = 300;

class KRTControllerImport : public ImportCommandTest {
protected:
    uint32_t InstanceId(const std::wstring& name, uint32_t scene = kScene) const {
        return KRT_IdGenerator::GeneratePlayableObjectID(m_station, scene, name);
    }
    // The diffuse colour of the square's material in the scene built for instance.
    KRT_Vector3D SquareColour(uint32_t instance) {
        const auto object = m_engine->GetSceneInstance(instance);
        EXPECT_NE(object, nullptr);
        if (!object)
            return {};
        const auto scene = object->GetScene(0);
        const auto root = scene ? scene->GetContainer() : nullptr;
        const auto colour = root ? root->GetColor() : nullptr;
        EXPECT_NE(colour, nullptr);
        return colour ? colour->GetDiffuse() : KRT_Vector3D{};
    }
    // Imports and loads, one after the other on one pipe of a view: the instance, or 0 when
    // the load logged a failure.
    uint32_t ImportAndLoad(const std::wstring& url, const std::wstring& name,
                           uint32_t scene = kScene, uint32_t pipe = kPipe,
                           int32_t window = kWindow) {
        const int counted = m_downloads.Decreases();
        EXPECT_EQ(m_controller->ExecuteImportCommand(pipe, m_station, window, url, scene), 1);
        EXPECT_EQ(m_controller->ExecuteLoadCommand(pipe, m_station, scene, name), 1);
        const uint32_t instance = InstanceId(name, scene);
        const std::string loaded =
            "Loaded SID " + std::to_string(scene) + " IID " + std::to_string(instance);
        const std::string failed =
            "Failed SID " + std::to_string(scene) + " IID " + std::to_string(instance);
        EXPECT_TRUE(WaitFor([&] {
            const std::string log = ConsoleLog();
            return log.find(loaded) != std::string::npos || log.find(failed) != std::string::npos;
        }));
        EXPECT_TRUE(WaitForCountedEntries(counted + 1));
        return ConsoleLog().find(loaded) != std::string::npos ? instance : 0;
    }
};

TEST_F(KRTControllerImport, APackageIsImportedWholeAndLoaded) {
    ServePackage("square", Square());
    const uint32_t instance = ImportAndLoad(Url("/files/square.krt"), L"first");
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(m_engine->GetSceneInstance(instance)->GetStationId(), m_station);
    const KRT_Vector3D colour = SquareColour(instance);
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    // The count raised when the import was queued went back down once.
    EXPECT_EQ(m_downloads.Increases(), 1);
    EXPECT_EQ(m_downloads.Decreases(), 1);
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    EXPECT_TRUE(ErrorRecords().empty());
}

TEST_F(KRTControllerImport, AnIndexAsksForTheMissingRecordsOnlyAndThenForNothing) {
    const std::string first = Square("[1, 1, 1]");
    const std::string second = Square("[1, 1, 0]");
    ServePackage("white", first);
    ServePackage("yellow", second);
    // Nothing cached: the index asks for the whole package, which comes by a plain GET of
    // the same address.
    ASSERT_NE(ImportAndLoad(Url("/package/a/white"), L"white", 1), 0u);
    EXPECT_EQ(RequestsTo("/package/a/white"),
              Json::parse(R"([["GET", "/package/a/white", ""], ["GET", "/package/a/white", ""]])"));

    // The second scene differs in its colour only: that record alone is asked for, as the
    // package writer reads the index.
    const std::string request = ExpectedRequest(second, first);
    ASSERT_NE(request.find('$'), std::string::npos) << request;
    const uint32_t yellow = ImportAndLoad(Url("/package/b/yellow"), L"yellow");
    ASSERT_NE(yellow, 0u);
    EXPECT_EQ(RequestsTo("/package/b/yellow"),
              Json::array({Json::array({"GET", "/package/b/yellow", ""}),
                           Json::array({"POST", "/package/b/yellow", "idx=$" + request + "$"})}));
    const KRT_Vector3D colour = SquareColour(yellow);
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.y, 1.0f);
    EXPECT_FLOAT_EQ(colour.z, 0.0f);

    // Everything cached now: the index is all that is fetched.
    const int before = m_downloads.Decreases();
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow,
                                                 Url("/package/c/yellow"), kScene),
              1);
    ASSERT_TRUE(WaitForCountedEntries(before + 1));
    EXPECT_EQ(Occurrences(ConsoleLog(), "No need to request KRT file"), 1u);
    EXPECT_EQ(RequestsTo("/package/c/yellow"),
              Json::parse(R"([["GET", "/package/c/yellow", ""]])"));
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    EXPECT_EQ(m_downloads.Decreases(), m_downloads.Increases());
    EXPECT_TRUE(ErrorRecords().empty());
}

TEST_F(KRTControllerImport, WithIncrementalUpdateOffTheWholePackageComesWithoutAQuery) {
    ServePackage("white", Square());
    ServePackage("yellow", Square("[1, 1, 0]"));
    ASSERT_NE(ImportAndLoad(Url("/files/white.krt"), L"white", 1), 0u);
    m_controller->SetIncrementalUpdateMode(false);
    ASSERT_NE(ImportAndLoad(Url("/package/a/yellow"), L"yellow"), 0u);
    EXPECT_EQ(Occurrences(ConsoleLog(), "IDX Disabled, Request full file"), 1u);
    EXPECT_EQ(
        RequestsTo("/package/a/yellow"),
        Json::parse(R"([["GET", "/package/a/yellow", ""], ["GET", "/package/a/yellow", ""]])"));
}

TEST_F(KRTControllerImport, RedirectsAreFollowedToTheAddressThatServesThePackage) {
    const std::string first = Square("[1, 1, 1]");
    const std::string second = Square("[0, 1, 1]");
    ServePackage("white", first);
    ServePackage("cyan", second);
    ASSERT_NE(ImportAndLoad(Url("/files/white.krt"), L"white", 1), 0u);
    // Two hops, the second relative; the request for the missing records goes to the
    // address the index finally came from.
    const std::wstring queued = Url("/redirect/301?to=/redirect/302?to=/package/r/cyan");
    ASSERT_NE(ImportAndLoad(queued, L"cyan"), 0u);
    const Json requests = Requests();
    ASSERT_GE(requests.size(), 4u);
    const std::string request = ExpectedRequest(second, first);
    EXPECT_EQ(
        Json(std::vector<Json>(requests.end() - 4, requests.end())),
        Json::array({Json::array({"GET", "/redirect/301?to=/redirect/302?to=/package/r/cyan", ""}),
                     Json::array({"GET", "/redirect/302?to=/package/r/cyan", ""}),
                     Json::array({"GET", "/package/r/cyan", ""}),
                     Json::array({"POST", "/package/r/cyan", "idx=$" + request + "$"})}));
    EXPECT_TRUE(ErrorRecords().empty());
}

TEST_F(KRTControllerImport, AFileThatIsNoPackageIsReportedOnceUnderTheAddressItCameFrom) {
    WriteServed("notes.txt", "plain words, no package");
    const std::wstring queued = Url("/redirect/302?to=/redirect/302?to=/files/notes.txt");
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, queued, 77), 1);
    ASSERT_TRUE(WaitForCountedEntries(1));
    ASSERT_TRUE(WaitForLog("SID 77"));
    EXPECT_EQ(ErrorRecords(),
              (std::vector<std::pair<int, std::string>>{{122, m_server->Url("/files/notes.txt")}}));
    // The failed entry's log names the address as it was queued.
    EXPECT_NE(ConsoleLog().find(UtfConverter::ToUtf8(queued) + " SID 77"), std::string::npos);
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    EXPECT_EQ(m_downloads.Decreases(), 1);
}

TEST_F(KRTControllerImport, FailedDownloadsGiveTheirCountBackOnceAndLogTheEntry) {
    const struct {
        const char* path;
        uint32_t scene;
    } cases[] = {{"/status/404", 81}, {"/loop", 82}, {"/files/missing.krt", 83}};
    for (const auto& c : cases)
        ASSERT_EQ(
            m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, Url(c.path), c.scene), 1);
    ASSERT_TRUE(WaitForCountedEntries(3));
    for (const auto& c : cases)
        EXPECT_TRUE(WaitForLog(m_server->Url(c.path) + " SID " + std::to_string(c.scene)))
            << c.path;
    EXPECT_EQ(m_downloads.Decreases(), 3);
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
}

TEST_F(KRTControllerImport, ALoadOfAnUncachedSceneLogsItsFailureAndAddsNothing) {
    const size_t objects = m_engine->GetPlayableObjectCount();
    ASSERT_EQ(m_controller->ExecuteLoadCommand(kPipe, m_station, 999, L"ghost"), 1);
    const uint32_t instance = InstanceId(L"ghost", 999);
    ASSERT_TRUE(WaitForLog("Failed SID 999 IID " + std::to_string(instance)));
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), objects);
    EXPECT_EQ(m_engine->GetPlayableObject(instance), nullptr);
    // A load is not counted as a download.
    EXPECT_EQ(m_downloads.Increases(), 0);
    EXPECT_EQ(m_downloads.Decreases(), 0);
}

// A station may push loads faster than frames let inactive objects go (here no frame runs
// at all): past the settings' maximum number of scenes each new one is refused, logged as a
// failed load and told to the page.
TEST_F(KRTControllerImport, LoadsPastTheMaximumNumberOfScenesAreRefused) {
    ServePackage("square", Square());
    const int most = KRTConfig::getSingleton().GetMaxScene();
    const int loads = most + 20;
    for (int i = 0; i < loads; ++i) {
        ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow,
                                                     Url("/files/square.krt"), kScene),
                  1);
        ASSERT_EQ(m_controller->ExecuteLoadCommand(kPipe, m_station, kScene,
                                                   L"copy" + std::to_wstring(i)),
                  1);
    }
    const std::string last = std::to_string(InstanceId(L"copy" + std::to_wstring(loads - 1)));
    ASSERT_TRUE(WaitForLog("SID " + std::to_string(kScene) + " IID " + last));
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), static_cast<size_t>(most));
    EXPECT_EQ(Occurrences(ConsoleLog(), "Failed SID " + std::to_string(kScene)), 20u);
    int refusals = 0;
    for (const auto& [code, text] : ErrorRecords())
        refusals += code == 110;
    EXPECT_EQ(refusals, 20);
}

TEST_F(KRTControllerImport, APlaylistLoadsItsScenesAndVideoAndGoesOnWithoutAFailedScene) {
    ServePackage("a", Square("[1, 0, 0]"));
    ServePackage("b", Square("[0, 1, 0]"));
    WriteServed("clip.mp4", std::string(1000, 'v'));
    const std::string a = m_server->Url("/files/a.krt");
    const std::string b = m_server->Url("/files/b.krt");
    const std::string missing = m_server->Url("/files/c.krt");
    const std::string video = m_server->Url("/files/clip.mp4");
    WriteServed("list.xml", "<?xml version=\"1.0\"?>\n<Playlist Duration=\"30\">\n"
                            "<Declaration><Scenes>"
                            "<Scene id=\"a\" url=\"" +
                                a + "\"/><Scene id=\"b\" url=\"" + b +
                                "\"/>"
                                "<Scene id=\"c\" url=\"" +
                                missing +
                                "\"/>"
                                "</Scenes><Videos><Video id=\"v\" url=\"" +
                                video +
                                "\"/></Videos></Declaration>"
                                "<Tracks><Track id=\"1\">"
                                "<TrackInfo start=\"0\" end=\"5\" sceneid=\"a\"/>"
                                "<TrackInfo start=\"5\" end=\"10\" sceneid=\"c\"/>"
                                "<TrackInfo start=\"10\" end=\"15\" sceneid=\"b\"/>"
                                "</Track></Tracks>"
                                "<VideoInputs><VideoInput input=\"1\">"
                                "<VideoInfo start=\"0\" end=\"15\" videoid=\"v\"/>"
                                "</VideoInput></VideoInputs>"
                                "</Playlist>\n");
    constexpr uint32_t kPlaylist = 4242;
    ASSERT_EQ(m_controller->ExecuteLoadPlaylistCommand(kPipe, kWindow, m_station, kPlaylist,
                                                       Url("/files/list.xml"), true, -1.0f),
              1);
    ASSERT_TRUE(WaitForCountedEntries(1));
    ASSERT_TRUE(WaitForLog("PID:" + std::to_string(kPlaylist)));

    const auto object = m_engine->GetPlayableObject(kPlaylist);
    ASSERT_NE(object, nullptr);
    const auto playlist = object->AsPlaylist();
    ASSERT_NE(playlist, nullptr);
    const std::string log = ConsoleLog();
    EXPECT_NE(log.find("File:" + m_server->Url("/files/list.xml") + " PID:4242"),
              std::string::npos);
    EXPECT_EQ(Occurrences(log, "Scene download failed : " + missing), 1u);
    EXPECT_EQ(Occurrences(log, "Video download failed"), 0u);
    // Both scenes that came are loaded into the playlist's own container under the ids the
    // playlist gave them; the failed one is not waited for.
    for (const auto& [key, url] : {std::pair{L"s_a", a}, std::pair{L"s_b", b}}) {
        const uint32_t location =
            KRT_IdGenerator::GenerateLocationID(UtfConverter::FromUtf8(url), kWindow);
        const uint32_t id = KRT_IdGenerator::GeneratePlayableObjectID(0, location, key);
        EXPECT_NE(playlist->GetPlayableObjectContainer().GetPlayableObject(id), nullptr) << url;
        EXPECT_EQ(m_engine->GetPlayableObject(id), nullptr) << url;
    }
    auto* const own = dynamic_cast<KRT_Playlist*>(playlist.get());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->CheckRunningMaterial(100.0f));
    std::vector<PlaylistObjectUsageData*> left;
    playlist->GetDownloadFileList(&left, 100.0f);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    EXPECT_EQ(m_downloads.Decreases(), 1);
}

TEST_F(KRTControllerImport, ABadPackageFailsAloneAndTheCacheKeepsWhatItHad) {
    ServePackage("white", Square());
    // The package writer cuts the package inside its last record and writes a matching
    // trailer: a damaged record, not a damaged file.
    WriteServed("cut.krt", quelm::test::FromHex(quelm::test::RunPython(
                               "import json, sys\n"
                               "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                               "from kpack.package import build_package\n"
                               "from kpack.variants import truncated\n"
                               "data = build_package(json.loads(sys.stdin.read()))\n"
                               "sys.stdout.write(truncated(data, len(data) - 40).hex())\n",
                               Square("[0, 0, 1]"))));
    ASSERT_NE(ImportAndLoad(Url("/files/white.krt"), L"white"), 0u);
    ASSERT_EQ(
        m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, Url("/files/cut.krt"), 55),
        1);
    ASSERT_TRUE(WaitForCountedEntries(2));
    ASSERT_TRUE(WaitForLog(m_server->Url("/files/cut.krt") + " SID 55"));
    // The scene imported before is still cached whole: its index finds every record, and
    // the scene builds again.
    EXPECT_NE(ImportAndLoad(Url("/package/k/white"), L"again"), 0u);
    EXPECT_EQ(Occurrences(ConsoleLog(), "No need to request KRT file"), 1u);
    EXPECT_EQ(RequestsTo("/package/k/white"), Json::parse(R"([["GET", "/package/k/white", ""]])"));
}

TEST_F(KRTControllerImport, AnImageIsFetchedAndKeptUnderItsName) {
    const std::string png = quelm::test::FromHex(quelm::test::RunPython(
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.png import png_bytes\n"
        "rows = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]]\n"
        "sys.stdout.write(png_bytes(2, 2, rows, mode='rgb').hex())\n"));
    WriteServed("logo.png", png);
    ASSERT_EQ(m_controller->ExecuteLoadImageCommand(kPipe, kWindow, m_station, L"logo",
                                                    Url("/files/logo.png")),
              1);
    // An empty file gives no image at all.
    ASSERT_EQ(
        m_controller->ExecuteLoadImageCommand(kPipe, kWindow, m_station, L"words", Url("/empty")),
        1);
    ASSERT_TRUE(WaitForCountedEntries(2));
    const auto image = m_engine->GetExternalImage(L"logo");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetID(), KRT_IdGenerator::GenerateLocationID(L"logo", 0));
    EXPECT_EQ(m_engine->GetExternalImage(L"words"), nullptr);
    EXPECT_TRUE(WaitForLog("[Image"));
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
}

TEST_F(KRTControllerImport, AClearEndsTheRunningImportAndEachCountGoesBackOnce) {
    WriteServed("slow.krt", std::string(400000, 'x'));
    const std::wstring slow = Url("/slow/slow.krt?piece=4000&delay=0.05");
    const std::wstring after = Url("/files/after.krt");
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, slow, 61), 1);
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, after, 62), 1);
    ASSERT_TRUE(WaitFor([&] { return !RequestsTo("/slow/").empty(); }));
    ASSERT_EQ(m_controller->ExecuteClearCommand(kPipe), 1);
    ASSERT_TRUE(WaitForCountedEntries(2));
    EXPECT_TRUE(WaitForLog(UtfConverter::ToUtf8(slow) + " SID 61"));
    // The entry queued behind it was cancelled by the clear and never ran.
    EXPECT_TRUE(RequestsTo("/files/after.krt").empty());
    EXPECT_EQ(ConsoleLog().find("SID 62"), std::string::npos);
    EXPECT_EQ(m_downloads.Increases(), 2);
    EXPECT_EQ(m_downloads.Decreases(), 2);
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
}

TEST_F(KRTControllerImport, ThePlaylistsOwnFetchesAreReportedToItAndFailuresAreNotWaitedFor) {
    ServePackage("a", Square("[1, 0, 0]"));
    ServePackage("b", Square("[0, 1, 0]"));
    WriteServed("clip.mp4", std::string(1000, 'v'));
    const std::string a = m_server->Url("/files/a.krt");
    const std::string b = m_server->Url("/files/b.krt");
    const std::string video = m_server->Url("/files/gone.mp4");
    WriteServed("list.xml", "<?xml version=\"1.0\"?>\n<Playlist Duration=\"30\">\n"
                            "<Declaration><Scenes>"
                            "<Scene id=\"a\" url=\"" +
                                a + "\"/><Scene id=\"b\" url=\"" + b +
                                "\"/>"
                                "</Scenes><Videos><Video id=\"v\" url=\"" +
                                video +
                                "\"/></Videos></Declaration>"
                                "<Tracks><Track id=\"1\">"
                                "<TrackInfo start=\"0\" end=\"10\" sceneid=\"a\"/>"
                                "<TrackInfo start=\"20\" end=\"30\" sceneid=\"b\"/>"
                                "</Track></Tracks>"
                                "<VideoInputs><VideoInput input=\"1\">"
                                "<VideoInfo start=\"20\" end=\"30\" videoid=\"v\"/>"
                                "</VideoInput></VideoInputs>"
                                "</Playlist>\n");
    constexpr uint32_t kPlaylist = 4343;
    // A preload of one second: only scene a is fetched with the playlist.
    ASSERT_EQ(m_controller->ExecuteLoadPlaylistCommand(kPipe, kWindow, m_station, kPlaylist,
                                                       Url("/files/list.xml"), true, 1.0f),
              1);
    ASSERT_TRUE(WaitForCountedEntries(1));
    ASSERT_TRUE(WaitForLog("PID:" + std::to_string(kPlaylist)));
    const auto playlist = m_engine->GetPlayableObject(kPlaylist)->AsPlaylist();
    ASSERT_NE(playlist, nullptr);
    auto* const own = dynamic_cast<KRT_Playlist*>(playlist.get());
    ASSERT_NE(own, nullptr);
    const uint32_t location =
        KRT_IdGenerator::GenerateLocationID(UtfConverter::FromUtf8(b), kWindow);
    const uint32_t id = KRT_IdGenerator::GeneratePlayableObjectID(0, location, L"s_b");
    EXPECT_EQ(playlist->GetPlayableObjectContainer().GetPlayableObject(id), nullptr);
    EXPECT_FALSE(own->CheckRunningMaterial(25.0f));

    // The fetches the playlist asks for while it plays, as its own requests queue them;
    // one for a playlist that does not exist changes nothing.
    ASSERT_EQ(m_controller->ExecuteLoadSceneCommand(
                  kPipe, m_station, kWindow, UtfConverter::FromUtf8(b), location, id, kPlaylist),
              1);
    ASSERT_EQ(m_controller->ExecuteLoadVideoCommand(kPipe, m_station, kWindow,
                                                    UtfConverter::FromUtf8(video), kPlaylist),
              1);
    ASSERT_EQ(m_controller->ExecuteLoadSceneCommand(
                  kPipe, m_station, kWindow, UtfConverter::FromUtf8(b), location, id + 1, 999),
              1);
    ASSERT_TRUE(WaitFor([&] {
        return playlist->GetPlayableObjectContainer().GetPlayableObject(id) != nullptr &&
               own->CheckRunningMaterial(25.0f);
    }));
    EXPECT_EQ(m_engine->GetPlayableObject(id), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(id + 1), nullptr);
    EXPECT_EQ(m_downloads.Increases(), 1);
    EXPECT_EQ(m_downloads.Decreases(), 1);
}

TEST_F(KRTControllerImport, AStalledDownloadHoldsBackNoLocalImportOrLoad) {
    // A second view imports and loads a package from a local file while the first view's
    // download waits on a server that sent 10 of 1000 bytes and then nothing.
    const std::string local = (m_cache.path() / "local.krt").string();
    std::ofstream(local, std::ios::binary) << PackageAndIndex(Square("[0, 0, 1]")).first;
    m_network.SetTimeout(60000); // far beyond the wait below; the teardown aborts the download
    constexpr uint32_t kOtherPipe = kPipe + 1;
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, Url("/stall"), 71), 1);
    ASSERT_TRUE(WaitFor([&] { return !RequestsTo("/stall").empty(); }));
    const uint32_t instance =
        ImportAndLoad(UtfConverter::FromUtf8(local), L"beside", 72, kOtherPipe);
    ASSERT_NE(instance, 0u);
    EXPECT_FLOAT_EQ(SquareColour(instance).z, 1.0f);
    EXPECT_EQ(m_downloads.Decreases(), 1) << "the stalled download is still running";
    EXPECT_EQ(ConsoleLog().find("SID 71"), std::string::npos);
}

// Trickles: an address whose body keeps just above the download rate floor (1 KiB a second,
// judged over 30 s windows by default): 75 bytes every 50 ms, of a megabyte, so that it runs
// far longer than any test. The view names the request apart. Each view is a window of its
// own (a page's plug-in instance).
class KRTControllerTrickles : public KRTControllerImport {
protected:
    static constexpr uint32_t kPatience = 200;

    void SetUp() override {
        KRTControllerImport::SetUp();
        WriteServed("trickle.bin", std::string(size_t{1} << 20, 'x'));
    }
    void TearDown() override {
        KRTConfig::getSingleton().SetParallelDownloads(0);
        KRTControllerImport::TearDown();
    }
    std::wstring Trickle(const std::string& view) const {
        return Url("/slow/trickle.bin?piece=75&delay=0.05&view=" + view);
    }
    // The views whose trickle the server has been asked for, in the order asked.
    std::vector<std::string> TricklesAsked() {
        std::vector<std::string> views;
        for (const auto& request : RequestsTo("/slow/trickle.bin")) {
            const std::string target = request[1].get<std::string>();
            views.push_back(target.substr(target.find("view=") + 5));
        }
        return views;
    }
    // A controller whose workers' patience is measured on the test's stepped clock: a
    // download holds its worker past the patience only once the test has moved that clock.
    void UseSteppedController() {
        KRTController::Bounds bounds;
        bounds.importWorkerPatienceMs = kPatience;
        m_controller.reset();
        m_controller = std::make_unique<KRTController>(m_steppedClock, &m_downloads,
                                                       KRTController::Processors{}, bounds);
    }
    void PassThePatience() { m_time.Advance(kPatience + 1); }
    // Four views trickle, one on each worker of the default setting (view "a" is window 11,
    // pipe 11, scene 91, and so on).
    void TrickleOnEveryWorker() {
        ASSERT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads);
        for (const auto& [view, id] : kFourViews)
            ASSERT_EQ(m_controller->ExecuteImportCommand(id, m_station, static_cast<int32_t>(id),
                                                         Trickle(view), 80 + id),
                      1);
        ASSERT_TRUE(WaitFor([&] { return TricklesAsked().size() == 4; }));
    }
    void ExpectTheFourStillTrickle() {
        EXPECT_EQ(TricklesAsked().size(), 4u);
        for (const auto& [view, id] : kFourViews)
            EXPECT_EQ(ConsoleLog().find(" SID " + std::to_string(80 + id)), std::string::npos)
                << view;
    }
    size_t WorkersStartedLogged() {
        return Occurrences(ConsoleLog(), "while an import waits: one more started");
    }

    const std::map<std::string, uint32_t> kFourViews = {{"a", 11}, {"b", 12}, {"c", 13},
                                                        {"d", 14}};
    quelm::test::SteppedClock m_time{1000};
    quelm::test::SourceClock m_steppedClock{m_time};
};

TEST_F(KRTControllerTrickles, ATrickleHoldsBackNoOtherViewsDownload) {
    ServePackage("square", Square("[0, 1, 0]"));
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, Trickle("a"), 71), 1);
    ASSERT_TRUE(WaitFor([&] { return TricklesAsked().size() == 1; }));
    // Another view's package, queued behind the trickle, is fetched, imported and loaded
    // while the trickle goes on.
    const uint32_t instance =
        ImportAndLoad(Url("/files/square.krt"), L"beside", 72, kPipe + 1, kWindow + 1);
    ASSERT_NE(instance, 0u) << "the second view's download waited for the trickle";
    EXPECT_FLOAT_EQ(SquareColour(instance).y, 1.0f);
    EXPECT_EQ(m_downloads.Decreases(), 1) << "the trickle is still running";
    EXPECT_EQ(ConsoleLog().find("SID 71"), std::string::npos);
}

TEST_F(KRTControllerTrickles, DownloadsRunSideBySideUpToTheSetCountAndAClearFreesAPlace) {
    // Three views each pointing at a trickle hold two downloads at once, no more; the third
    // waits in the queue until a place is free.
    KRTConfig::getSingleton().SetParallelDownloads(2);
    m_controller.reset();
    m_controller = std::make_unique<KRTController>(KRTClock::System(), &m_downloads,
                                                   KRTController::Processors{});
    ASSERT_EQ(m_controller->GetImportWorkerCount(), 2u);
    const std::map<std::string, uint32_t> pipes = {{"a", 11}, {"b", 12}, {"c", 13}};
    for (const auto& [view, pipe] : pipes)
        ASSERT_EQ(m_controller->ExecuteImportCommand(pipe, m_station, static_cast<int32_t>(pipe),
                                                     Trickle(view), 80 + pipe),
                  1);
    ASSERT_TRUE(WaitFor([&] { return TricklesAsked().size() == 2; }));
    // Both workers are inside their downloads: nothing takes the third entry.
    EXPECT_EQ(m_controller->GetQueue(KRT_QUEUE_IMPORT).Size(), 1);
    const std::vector<std::string> running = TricklesAsked();
    ASSERT_EQ(running.size(), 2u);

    // A clear of one running view ends its download; its worker takes the waiting view's.
    const uint32_t cleared = pipes.at(running[0]);
    ASSERT_EQ(m_controller->ExecuteClearCommand(cleared), 1);
    ASSERT_TRUE(WaitFor([&] { return TricklesAsked().size() == 3; }));
    EXPECT_TRUE(WaitForLog(" SID " + std::to_string(80 + cleared)));
    EXPECT_EQ(m_downloads.Decreases(), 1);
    EXPECT_EQ(m_controller->GetQueue(KRT_QUEUE_IMPORT).Size(), 0);
    // The other running view's download was not touched by the clear.
    EXPECT_EQ(ConsoleLog().find(" SID " + std::to_string(80 + pipes.at(running[1]))),
              std::string::npos);
}

TEST_F(KRTControllerTrickles, TricklesOnEveryWorkerHoldAnotherViewsImportNoLongerThanThePatience) {
    // A fifth view's package queued behind the four trickles gets a worker of its own once
    // every worker has been held past the patience, and is fetched, imported and loaded while
    // the four still trickle.
    ServePackage("square", Square("[0, 1, 0]"));
    UseSteppedController();
    TrickleOnEveryWorker();
    PassThePatience();
    const uint32_t instance = ImportAndLoad(Url("/files/square.krt"), L"fifth", 72, 15, 15);
    ASSERT_NE(instance, 0u) << "the fifth view's download waited for the trickles";
    EXPECT_FLOAT_EQ(SquareColour(instance).y, 1.0f);
    EXPECT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads + 1);
    EXPECT_EQ(m_downloads.Decreases(), 1) << "the trickles are still running";
    ExpectTheFourStillTrickle();
}

TEST_F(KRTControllerTrickles, AWorkerGrownForTricklesIsLoggedAndEndsWhenIdleForThePatience) {
    ServePackage("square", Square("[0, 1, 0]"));
    UseSteppedController();
    TrickleOnEveryWorker();
    PassThePatience();
    ASSERT_NE(ImportAndLoad(Url("/files/square.krt"), L"fifth", 72, 15, 15), 0u);
    ASSERT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads + 1);
    EXPECT_EQ(WorkersStartedLogged(), 1u) << ConsoleLog();

    // Idle for the patience, the grown worker ends; the four trickles keep theirs.
    PassThePatience();
    EXPECT_TRUE(WaitFor([&] {
        return m_controller->GetImportWorkerCount() == KRTConfig::kDefaultParallelDownloads;
    }));
    ExpectTheFourStillTrickle();

    // The trickles still hold every worker past the patience: the next view's import grows
    // the workers again, with a line of its own.
    ASSERT_NE(ImportAndLoad(Url("/files/square.krt"), L"sixth", 73, 16, 16), 0u);
    EXPECT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads + 1);
    EXPECT_EQ(WorkersStartedLogged(), 2u);
    ExpectTheFourStillTrickle();
}

TEST_F(KRTControllerTrickles, SlowViewsQueuedFirstHoldAnotherViewsImportNoLongerThanThePatience) {
    // A page whose slow views outnumber the workers, and another page's view queued behind
    // them: once the patience has passed (the stepped clock moves once), each of them has
    // waited that long, and each gets a grown worker, the other page's view too, rather than
    // one slow view a patience.
    ServePackage("square", Square("[0, 1, 0]"));
    UseSteppedController();
    TrickleOnEveryWorker();
    const std::map<std::string, uint32_t> queuedSlow = {{"e", 15}, {"f", 16}, {"g", 17}};
    for (const auto& [view, id] : queuedSlow)
        ASSERT_EQ(m_controller->ExecuteImportCommand(id, m_station, static_cast<int32_t>(id),
                                                     Trickle(view), 80 + id),
                  1);
    constexpr uint32_t kOther = 20;
    ASSERT_EQ(m_controller->ExecuteImportCommand(kOther, m_station, kOther,
                                                 Url("/files/square.krt"), 72),
              1);
    ASSERT_EQ(m_controller->ExecuteLoadCommand(kOther, m_station, 72, L"other"), 1);
    PassThePatience();
    const uint32_t instance = InstanceId(L"other", 72);
    ASSERT_TRUE(WaitForLog("Loaded SID 72 IID " + std::to_string(instance)))
        << "the other page's view waited behind the slow views queued before it: "
        << m_controller->GetImportWorkerCount() << " workers";
    EXPECT_FLOAT_EQ(SquareColour(instance).y, 1.0f);
    EXPECT_TRUE(WaitFor([&] { return TricklesAsked().size() == 7; }));
    EXPECT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads + 4);
    EXPECT_EQ(m_downloads.Decreases(), 1) << "the trickles are still running";
}

TEST_F(KRTControllerTrickles, AViewTricklingOnManyPipesHoldsOneWorkerAndLeavesTheOthers) {
    // One view (a page that moves its view from pipe to pipe) points four pipes at trickles:
    // it holds one worker, and another view's package is fetched, imported and loaded at once,
    // without waiting for the patience (the stepped clock never reaches it here).
    ServePackage("square", Square("[0, 1, 0]"));
    UseSteppedController();
    for (const auto& [view, pipe] : kFourViews)
        ASSERT_EQ(m_controller->ExecuteImportCommand(pipe, m_station, kWindow, Trickle(view),
                                                     80 + pipe),
                  1);
    ASSERT_TRUE(WaitFor([&] { return !TricklesAsked().empty(); }));
    const uint32_t instance =
        ImportAndLoad(Url("/files/square.krt"), L"other", 72, kPipe, kWindow + 1);
    ASSERT_NE(instance, 0u) << "the other view's download waited for the first view's trickles";
    EXPECT_FLOAT_EQ(SquareColour(instance).y, 1.0f);
    EXPECT_EQ(TricklesAsked().size(), 1u);
    EXPECT_EQ(m_controller->GetImportWorkerCount(), KRTConfig::kDefaultParallelDownloads);

    // The view's next trickle takes a worker once its running one is cleared.
    const std::vector<std::string> first = TricklesAsked();
    ASSERT_EQ(m_controller->ExecuteClearCommand(kFourViews.at(first[0])), 1);
    ASSERT_TRUE(WaitFor([&] { return TricklesAsked().size() == 2; }));
}

TEST_F(KRTControllerImport, ADownloadThatTricklesFailsWithTheLoadersTimeOutCode) {
    KRTConfig& config = KRTConfig::getSingleton();
    config.SetMinDownloadRate(2000);
    config.SetDownloadRateWindow(300);
    ServePackage("white", Square());
    // 20 bytes every 50 ms: each read comes well within the network time-out.
    const std::wstring trickle = Url("/slow/white.krt?piece=20&delay=0.05");
    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, trickle, 73), 1);
    ASSERT_TRUE(WaitForCountedEntries(1));
    EXPECT_TRUE(WaitForLog(UtfConverter::ToUtf8(trickle) + " SID 73"));
    const auto records = ErrorRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, 220);
    EXPECT_EQ(records[0].second.rfind("200|http://", 0), 0u) << records[0].second;
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    config.SetMinDownloadRate(0);
    config.SetDownloadRateWindow(0);
}

TEST_F(KRTControllerImport, ImportResultsByWhatTheAddressGives) {
    ServePackage("white", Square());
    WriteServed("notes.txt", "plain words, no package");
    const struct {
        const char* path;
        int result;
        size_t records; // error records posted to the page
    } cases[] = {
        {"/files/white.krt", 1, 0},
        {"/package/t/white", 1, 0}, // its index finds every record cached now
        {"/files/notes.txt", KRTController::IMPORT_NOT_A_PACKAGE, 1},
        {"/empty", KRTController::IMPORT_NOT_A_PACKAGE, 1},
        {"/status/500", KRTController::IMPORT_DOWNLOAD_FAILED, 1},
        {"/loop", KRTController::IMPORT_DOWNLOAD_FAILED, 1}, // the eleventh redirect refused
    };
    // Run on the test thread: the workers have nothing queued meanwhile.
    for (const auto& c : cases) {
        KRT_CommandEntry entry;
        entry.m_eCommand = KRT_COMMAND_IMPORT;
        entry.m_eKind = KRT_CMD_KIND_IMPORT;
        entry.m_ulStationID = m_station;
        entry.m_iWindow = kWindow;
        entry.m_strText = Url(c.path);
        entry.m_ulSceneID = kScene;
        EXPECT_EQ(m_controller->Command_Import(entry), c.result) << c.path;
        EXPECT_EQ(ErrorRecords().size(), c.records) << c.path;
    }
}

} // namespace

} // namespace KRTControllerImport_net_test
