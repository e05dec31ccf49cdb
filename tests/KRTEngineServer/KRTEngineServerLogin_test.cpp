// A window's login and logout through the engine server with fake director-service clients,
// the device-capability text against Python's own word split, and the snapshot that this
// build does not make.
#include "DirectorClientDoubles.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include "KRTController.h"
#include "KRTEngineServer.h"
#include "KRTError.h"
#include "KRTServerInterface.h"
#include "KRT_ASIONetwork.h"
#include "output/KRT_IdGenerator.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KRTEngineServerLogin_test {

namespace {

using quelm::test::ClientProbe;
using quelm::test::FakeDirectorClient;
using Text = KRTEngineServer::KrtStringPtr;

class KRTEngineServerLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_server.FinalConstruct(), 0);
        m_server.StartEngine();
        m_server.SetServerInterfaceMaker([this](ICmdObserver* observer, const std::wstring& servers) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_made.push_back(servers);
            return std::make_unique<FakeDirectorClient>(m_probe, observer);
        });
    }
    void TearDown() override { m_server.FinalRelease(); }

    // The words of the cache folder's devicecap.xml joined, by Python's own word split.
    std::string DeviceText() const {
        std::ifstream in(m_cache.path() / "devicecap.xml", std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        return quelm::test::RunPython(
            "import sys\nsys.stdout.write(''.join(sys.stdin.read().split()))\n", content);
    }
    size_t Made() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_made.size();
    }
    static KRTController& Controller() { return KRTController::getSingleton(); }

    quelm::test::ScopedCacheDir m_cache;
    std::shared_ptr<ClientProbe> m_probe = std::make_shared<ClientProbe>();
    std::mutex m_lock;
    std::vector<std::wstring> m_made;
    KRTEngineServer m_server;
};

TEST_F(KRTEngineServerLoginTest, TwoLoginsFromOneWindowShareOneSessionAndOneReference) {
    ASSERT_EQ(m_server.RegisterWindow(5, 64, 64, 0), 0);
    const wchar_t* servers = L"127.0.0.1 127.0.0.2";
    krtStaId first = 0;
    krtStaId second = 0;
    ASSERT_EQ(m_server.Login(5, 2, servers, &first), 0);
    ASSERT_EQ(m_server.Login(5, 2, servers, &second), 0);
    EXPECT_EQ(first, KRT_IdGenerator::GenerateStationIDbyStationName(servers));
    EXPECT_EQ(second, first);

    const krtStaId station = m_server.ToEngineStation(5, first);
    EXPECT_EQ(Made(), 1u);
    EXPECT_EQ(m_made.front(), servers);
    EXPECT_EQ(Controller().SessionCount(), 1);
    EXPECT_EQ(m_server.GetStationsOfWindow(5), (std::vector<krtStaId>{station}))
        << "listed once however often the window logs in";
    EXPECT_TRUE(m_server.GetPipesOfWindow(5).empty()) << "a login's pipe is not recorded";
    EXPECT_TRUE(Controller().IsNetworkWorkerStarted());
    ASSERT_TRUE(m_probe->WaitFor("session SESSION-0123456789"));
    EXPECT_EQ(Controller().DecreateStationRef(station), 2) << "one reference for both logins";
}

// The page logs in again while logged in: a commit still sends each change of the
// station's channels once.
TEST_F(KRTEngineServerLoginTest, ACommitAfterRepeatedLoginsSendsItsChangesOnce) {
    ASSERT_EQ(m_server.RegisterWindow(3, 64, 64, 0), 0);
    krtStaId local = 0;
    ASSERT_EQ(m_server.Login(3, 0, L"director.test", &local), 0);
    ASSERT_EQ(m_server.CreateViewport(3, 1), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(3, 0, local, 5), 0);
    ASSERT_EQ(m_server.CommitViewportChanges(3, 0), 0);
    ASSERT_TRUE(m_probe->WaitFor("register 5;"));
    for (int again = 0; again < 3; ++again)
        ASSERT_EQ(m_server.Login(3, 0, L"director.test", &local), 0);

    ASSERT_EQ(m_server.SetViewportStationAndChannel(3, 0, local, 7), 0);
    ASSERT_EQ(m_server.CommitViewportChanges(3, 0), 0);
    // The entries of one pipe run in order: an extra pair would come before this one ends.
    ASSERT_EQ(m_server.SetViewportStationAndChannel(3, 0, local, 8), 0);
    ASSERT_EQ(m_server.CommitViewportChanges(3, 0), 0);
    ASSERT_TRUE(m_probe->WaitFor("register 8;"));
    const std::vector<std::string> calls = m_probe->Calls();
    for (const char* sent : {"register 5;", "unregister 5;", "register 7;", "unregister 7;"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), sent), 1) << sent;
}

TEST_F(KRTEngineServerLoginTest, TheSameServerInTwoWindowsIsTwoStations) {
    ASSERT_EQ(m_server.RegisterWindow(1, 64, 64, 0), 0);
    ASSERT_EQ(m_server.RegisterWindow(2, 64, 64, 0), 0);
    krtStaId one = 0;
    krtStaId two = 0;
    ASSERT_EQ(m_server.Login(1, 0, L"director.test", &one), 0);
    ASSERT_EQ(m_server.Login(2, 0, L"director.test", &two), 0);
    EXPECT_EQ(one, two) << "the window-local id is the server's";
    EXPECT_NE(m_server.ToEngineStation(1, one), m_server.ToEngineStation(2, two));
    EXPECT_EQ(Made(), 2u);
    EXPECT_EQ(Controller().SessionCount(), 2);

    // Unregistering one window removes only its own session, on a remover thread.
    EXPECT_EQ(m_server.UnregisterWindow(1), 0);
    m_server.FinalRelease();
    const std::vector<std::string> calls = m_probe->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroyed"), 2)
        << "the other went with the controller";
}

TEST_F(KRTEngineServerLoginTest, ALoginSendsTheProfileAndTheDeviceCapabilities) {
    // A record of an earlier run: the window's device writes its own before the login.
    const std::string content =
        "<DeviceCap>\n  <Renderer>Mesa  llvmpipe</Renderer>\n\t<Max>16</Max>\n</DeviceCap>\n";
    std::ofstream(m_cache.path() / "devicecap.xml") << content;
    ASSERT_EQ(m_server.RegisterWindow(3, 64, 64, 0), 0);
    krtStaId station = 0;
    ASSERT_EQ(m_server.Login(3, 0, L"director.test", &station), 0);
    const std::string joined = DeviceText();
    ASSERT_EQ(joined.rfind("<DC><COLORDEPTH>", 0), 0u) << joined;
    EXPECT_TRUE(m_probe->WaitFor("login " + std::to_string(m_server.ToEngineStation(3, station)) +
                                 " <Profile/> " + joined + " 1.5.8.0"));

    wchar_t* out = nullptr;
    ASSERT_EQ(m_server.GetDeviceCap(&out), 0);
    Text text(out);
    EXPECT_EQ(FakeDirectorClient::Narrow(text.get()), joined);
}

TEST_F(KRTEngineServerLoginTest, WithoutADeviceCapabilityFileTheTextIsEmpty) {
    wchar_t* out = nullptr;
    ASSERT_EQ(m_server.GetDeviceCap(&out), 0);
    Text text(out);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], L'\0');
}

TEST_F(KRTEngineServerLoginTest, LogoutDuringAStalledLoginReturnsAtOnce) {
    m_probe->holdLogin = true;
    m_probe->stopInterrupts = false; // the login stalls until the test lets it go
    ASSERT_EQ(m_server.RegisterWindow(4, 64, 64, 0), 0);
    krtStaId station = 0;
    ASSERT_EQ(m_server.Login(4, 0, L"director.test", &station), 0);
    const krtStaId engineStation = m_server.ToEngineStation(4, station);
    ASSERT_TRUE(m_probe->WaitFor("login " + std::to_string(engineStation) + " <Profile/> " +
                                 DeviceText() + " 1.5.8.0"));

    EXPECT_EQ(m_server.Logout(4, station), 0);
    EXPECT_FALSE(m_probe->Has("login-end")) << "the logout did not wait for the login";
    EXPECT_FALSE(Controller().IsConnected(std::to_wstring(engineStation)));
    ASSERT_TRUE(m_probe->WaitFor("stop"));

    // Logging in again makes a new session while the old one is still going.
    ASSERT_EQ(m_server.Login(4, 0, L"director.test", &station), 0);
    EXPECT_EQ(Made(), 2u);
    EXPECT_TRUE(Controller().IsConnected(std::to_wstring(engineStation)));
    m_probe->Release();
    m_server.FinalRelease();
    const std::vector<std::string> calls = m_probe->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroyed"), 2);
}

// The address space the process has mapped, from the kernel.
uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Each login makes a session with a command channel of its own, and each logout stops and
// deletes it off the page's thread. A page that logs in and out without end must not pile
// up threads (each maps a stack): neither those that remove sessions nor those that resolve
// the names of a channel's connection.
TEST_F(KRTEngineServerLoginTest, LoggingInAndOutWithoutEndLeavesNoThreadsBehind) {
    ASSERT_EQ(m_server.RegisterWindow(8, 64, 64, 0), 0);
    const auto cycle = [this](int times) {
        for (int i = 0; i < times; ++i) {
            krtStaId station = 0;
            ASSERT_EQ(m_server.Login(8, 0, L"director.test", &station), 0);
            ASSERT_EQ(m_server.Logout(8, station), 0);
        }
    };
    cycle(50);
    const uint64_t before = MappedBytes();
    cycle(600);
    const uint64_t after = MappedBytes();
    // 600 thread stacks take gigabytes.
    EXPECT_LT(after, before + (uint64_t{1} << 30)) << before << " -> " << after;
}

TEST_F(KRTEngineServerLoginTest, TheDefaultMakerGivesTheStationADirectorServiceSession) {
    m_server.SetServerInterfaceMaker({});
    ASSERT_EQ(m_server.RegisterWindow(6, 64, 64, 0), 0);
    krtStaId station = 0;
    ASSERT_EQ(m_server.Login(6, 0, L"director.test", &station), 0);
    EXPECT_NE(station, 0u);
    EXPECT_EQ(Controller().SessionCount(), 1);
    const std::unique_ptr<KRT_IServerInterface> made =
        KRTEngineServer::MakeServerInterface(&Controller(), L"http://127.0.0.1:1/director");
    EXPECT_NE(dynamic_cast<KRTServerInterface*>(made.get()), nullptr);
}

TEST(KRTEngineServerSnapshot, TheHighResolutionSnapshotIsNotMadeHere) {
    quelm::test::ScopedCacheDir cache;
    KRTEngineServer server;
    server.FinalConstruct();
    wchar_t* out = nullptr;
    EXPECT_EQ(server.TakeHiresSnapshot(1, 0, 1920, 1080, &out), 1) << "not ready";
    Text notReady(out);
    EXPECT_EQ(notReady[0], L'\0');

    server.StartEngine();
    ASSERT_EQ(server.RegisterWindow(2, 64, 64, 0), 0);
    EXPECT_EQ(server.TakeHiresSnapshot(2, 0, 1920, 1080, &out), 0);
    Text ready(out);
    EXPECT_EQ(ready[0], L'\0');
    EXPECT_EQ(server.GetEngine()->GetRenderWindowByHandle(1), nullptr) << "no off-screen copy";
    server.FinalRelease();
}

} // namespace

} // namespace KRTEngineServerLogin_test
