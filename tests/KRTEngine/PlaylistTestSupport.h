/*
 * Lets a test feed a playlist in and read back what it caused. The writers put XML on disk, and
 * PlaylistXmlText wraps a body in the root element for them. FakeController and FakeVideoInputs
 * install themselves through the static Set of their interface when constructed and clear it when
 * destroyed, so each must outlive the code that reaches it that way. RecordingItem is an object
 * the test hands over itself. The three recorders guard their logs with a mutex, so calls may
 * arrive on one thread while the test reads on another.
 */
#pragma once
// Fakes and fixtures for the playlist tests: playlist files written by Python in a chosen
// encoding, a controller and video inputs that record what they are asked, and items that
// record their playback calls.
#include "PythonOracle.h"
#include "StubPlayableObject.h"
#include "playback/KRT_Playlist.h"
#include "runtime/KRT_IControllerCommands.h"
#include "runtime/KRT_IViewportVideoInputs.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quelm::test {

// Writes text (UTF-8 here) to path in the encoding Python's codec of that name gives,
// with a byte-order mark first when bom is set.
inline void WritePlaylistFile(const std::filesystem::path& path, const std::string& xml,
                              const std::string& codec = "utf-8", bool bom = false) {
    const std::string script =
        "import sys\n"
        "text = sys.stdin.buffer.read().decode('utf-8')\n"
        "if " + std::string(bom ? "True" : "False") + ":\n"
        "    text = '\\ufeff' + text\n"
        "open(r'''" + path.string() + "''', 'wb').write(text.encode('" + codec + "'))\n";
    RunPython(script, xml);
}

// Writes UTF-8 text as it is, for the tests whose subject is not the encoding.
inline void WriteUtf8Playlist(const std::filesystem::path& path, const std::string& xml) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
}

// A playlist element around the given body.
inline std::string PlaylistXmlText(const std::string& attributes, const std::string& body) {
    // Both arguments go in verbatim: the caller escapes them and ends the body with its own
    // newline. The declaration names no encoding.
    return "<?xml version=\"1.0\"?>\n<Playlist " + attributes + ">\n" + body + "</Playlist>\n";
}

class FakeController : public KRT_IControllerCommands {
public:
    struct Call {
        bool m_bScene;
        uint32_t m_uiPipe;
        uint32_t m_uiStation;
        int m_iWindow;
        std::wstring m_strUrl;
        uint32_t m_uiLocation;
        uint32_t m_uiObject;
        uint32_t m_uiPlaylist;
    };

    FakeController() { KRT_IControllerCommands::Set(this); }
    // Clears the registration rather than restoring an earlier one, so two of these must not
    // overlap in lifetime.
    ~FakeController() override { KRT_IControllerCommands::Set(nullptr); }

    int ExecuteLoadSceneCommand(uint32_t pipeId, uint32_t stationId, int windowHandle,
                                const std::wstring& url, uint32_t locationId,
                                uint32_t playableObjectId, uint32_t playlistId) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecCalls.push_back(
            {true, pipeId, stationId, windowHandle, url, locationId, playableObjectId, playlistId});
        return m_iAnswer;
    }
    int ExecuteLoadVideoCommand(uint32_t pipeId, uint32_t stationId, int windowHandle,
                                const std::wstring& url, uint32_t playlistId) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A video command carries no location or object, so both are recorded as 0.
        m_vecCalls.push_back({false, pipeId, stationId, windowHandle, url, 0, 0, playlistId});
        return m_iAnswer;
    }
    // Returns a copy and keeps the log, so a later call sees the earlier entries again.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_vecCalls;
    }

    // What both commands return. It is written without the mutex, so set it before another thread
    // can issue commands.
    int m_iAnswer = 1;

private:
    std::mutex m_mutex;
    std::vector<Call> m_vecCalls;
};

class FakeVideoInputs : public KRT_IViewportVideoInputs {
public:
    FakeVideoInputs() { KRT_IViewportVideoInputs::Set(this); }
    ~FakeVideoInputs() override { KRT_IViewportVideoInputs::Set(nullptr); }

    int SetViewportVideoInput(int windowHandle, uint32_t viewportId, uint32_t input,
                              const std::wstring& url) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Window 1, viewport 0, input 2 and url "a" give "set 1/0/2=a".
        m_vecLog.push_back(L"set " + std::to_wstring(windowHandle) + L"/" +
                           std::to_wstring(viewportId) + L"/" + std::to_wstring(input) + L"=" + url);
        return 1;
    }
    int CommitViewportVideoChanges(int windowHandle) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecLog.push_back(L"commit " + std::to_wstring(windowHandle));
        return 1;
    }
    // Empties the log, so each call yields what came since the last one; sets and commits share
    // it, which keeps their relative order.
    std::vector<std::wstring> Take() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::exchange(m_vecLog, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_vecLog;
};

// An item that records its playback calls as text.
class RecordingItem : public StubPlayableObject {
public:
    explicit RecordingItem(uint32_t id) { Id(id); }

    int Start() override { return Note("start"); }
    int Stop() override { return Note("stop"); }
    int Continue() override { return Note("continue"); }
    int Reset() override { return Note("reset"); }
    int Show(float time) override { return Note("show " + Number(time)); }
    int Update(float frameTime) override { return Note("update " + Number(frameTime)); }

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::exchange(m_vecLog, {});
    }

private:
    static std::string Number(float value) {
        char text[32];
        // %g gives at most six significant digits and drops trailing zeros: 1.0f is logged as "1"
        // and 0.04f as "0.04", hiding float rounding from the expected text.
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    int Note(const std::string& call) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_vecLog.push_back(call);
        return 1;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_vecLog;
};

} // namespace quelm::test
