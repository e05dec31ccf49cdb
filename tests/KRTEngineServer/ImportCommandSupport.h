#pragma once
// Shared by the import-command tests: an engine with one window showing a station and
// channel, the controller with its real workers and a download count that records every
// change, and Python's http.server on 127.0.0.1 serving packages that the package writer
// (tools/krtpack) made, their index files, playlists and videos.
#include "CommandTestDoubles.h"
#include "KRTLogFile.h"
#include "EngineTest.h"
#include "LoopbackServer.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include "KRTConfig.h"
#include "KRTController.h"
#include "KRTDownloadCounter.h"
#include "KRTError.h"
#include "KRT_ASIONetwork.h"
#include "UtfConverter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelm::test::import_commands {

// A textured square half a unit wide in the middle of the view, seen from 10 units away:
// its texture is red on the left half and blue on the right. colour is its material's
// diffuse colour.
inline std::string Square(const char* colour = "[1, 1, 1]") {
    return std::string(R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "COLOR_F", "id": 105, "diffuse": )") +
           colour + R"(, "alpha": 1.0},
        {"kind": "IMAGE", "id": 110, "png": {"width": 4, "height": 1, "mode": "rgb",
            "rows": [[[255, 0, 0], [255, 0, 0], [0, 0, 255], [0, 0, 255]]]}},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1,
         "env_mode": 2},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.25, -0.25, 0], [0.25, -0.25, 0], [0.25, 0.25, 0], [-0.25, 0.25, 0]],
         "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
         "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [0, 0, 0]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": []},
        {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
            ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TEXTURE_F", 113],
            ["TRANSFORMATION_FGL", 106]]}]}
    ]})";
}

// The package writer's files of a description: (package bytes, "KRTX" index bytes).
inline std::pair<std::string, std::string> PackageAndIndex(const std::string& description) {
    const std::string out =
        RunPython("import json, sys\n"
                  "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                  "from kpack.package import build_package\n"
                  "from kpack.index import build_index\n"
                  "d = json.loads(sys.stdin.read())\n"
                  "sys.stdout.write(build_package(d).hex() + ' ' + build_index(d).hex())\n",
                  description);
    const size_t space = out.find(' ');
    return {FromHex(out.substr(0, space)), FromHex(out.substr(space + 1))};
}

// What reading the index of wanted answers when the records of cached are in the cache,
// by the package writer's own reading of the index: the request text.
inline std::string ExpectedRequest(const std::string& wanted, const std::string& cached) {
    return RunPython("import json, sys\n"
                     "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                     "from kpack.package import Package\n"
                     "from kpack.index import build_index\n"
                     "from kpack.request import request_for_index\n"
                     "wanted, cached = json.loads(sys.stdin.read())\n"
                     "hashes = [r.hash for r in Package(cached).records]\n"
                     "sys.stdout.write(request_for_index(build_index(wanted), hashes)[0])\n",
                     "[" + wanted + ", " + cached + "]");
}

class ImportCommandTest : public EngineTest {
protected:
    static constexpr int kWindow = 1;
    static constexpr uint32_t kChannel = 4;
    static constexpr uint32_t kPipe = 3;

    void SetUp() override {
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Weather");
        AddWindow(kWindow, Width(), Height(), 1);
        Show(kWindow, 0, m_station, kChannel);
        Commit();
        m_network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
        m_server = std::make_unique<LoopbackHttpServer>(m_root.path().string());
        m_controller = std::make_unique<KRTController>(
            KRTClock::System(), &m_downloads, KRTController::Processors{}, ControllerBounds());
        // The log lines go to the console log of the cache folder, where the tests read them.
        KRTError::getSingletonPtr()->SetConsoleOutput(true);
    }
    void TearDown() override {
        m_controller.reset();
        m_server.reset();
        EngineTest::TearDown();
    }

    virtual unsigned Width() const { return 64; }
    virtual KRTController::Bounds ControllerBounds() const { return {}; }
    virtual unsigned Height() const { return 64; }

    // Serves the package and index of description as /package/<tag>/<name> and the package
    // alone as /files/<name>.krt.
    void ServePackage(const std::string& name, const std::string& description) {
        const auto [package, index] = PackageAndIndex(description);
        WriteServed(name + ".krt", package);
        WriteServed(name + ".idx", index);
    }
    void WriteServed(const std::string& name, const std::string& bytes) {
        std::ofstream(m_root.path() / name, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::wstring Url(const std::string& path) const {
        return UtfConverter::FromUtf8(m_server->Url(path));
    }

    // Waits (at most 30 s) for done; false when it never came.
    static bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits for the download counts of n counted entries to come back.
    bool WaitForCountedEntries(int n) {
        return WaitFor([&] { return m_downloads.Decreases() >= n; });
    }
    bool WaitForLog(const std::string& text) {
        return WaitFor([&] { return ConsoleLog().find(text) != std::string::npos; });
    }

    std::string ConsoleLog() const {
        KRTLogFile::Flush();
        std::ifstream in(m_cache.path() / "quelm_console.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // Every request the server has had: [method, target, body].
    nlohmann::json Requests() {
        const std::string local = (m_root.path() / "requests.json").string();
        const int status = RunCommand("curl -s -S --max-time 10 -o '" + local + "' '" +
                                      m_server->Url("/requests") + "'");
        EXPECT_EQ(status, 0);
        std::ifstream in(local, std::ios::binary);
        return nlohmann::json::parse(in);
    }
    // The requests whose target begins with prefix.
    nlohmann::json RequestsTo(const std::string& prefix) {
        nlohmann::json found = nlohmann::json::array();
        for (const auto& request : Requests())
            if (request[1].get<std::string>().rfind(prefix, 0) == 0)
                found.push_back(request);
        return found;
    }

    // The error records posted to the page: (code, text).
    std::vector<std::pair<int, std::string>> ErrorRecords() {
        std::vector<std::pair<int, std::string>> records;
        EngineHistory& history = m_engine->GetHistory();
        while (!history.check_empty(EngineHistory::HISTORY_LAST_ERROR)) {
            const auto record = nlohmann::json::parse(
                UtfConverter::ToUtf8(history.get_log(EngineHistory::HISTORY_LAST_ERROR)));
            history.pop_log(EngineHistory::HISTORY_LAST_ERROR);
            // Numbers travel in the records as their text.
            records.emplace_back(std::stoi(record["ErrorCode"].get<std::string>()),
                                 record["AddString"].get<std::string>());
        }
        return records;
    }

    uint32_t m_station = 0;
    TempDir m_root;
    KRT_ASIONetwork m_network; // the controller's file loader downloads through it
    std::unique_ptr<LoopbackHttpServer> m_server;
    CountingDownloads m_downloads;
    std::unique_ptr<KRTController> m_controller;
};

} // namespace quelm::test::import_commands
