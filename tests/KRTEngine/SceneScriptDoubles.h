/*
 * Stands in for a playing scene while scripts run against it, turning the director commands it
 * receives into readable strings. A test reads them back in call order through Calls and reads
 * script-written variables through Variable. Recorded commands pass through Record, which shares
 * one mutex with the variable map, so scripts and the test may work on different threads. Update
 * can also run a script from within the frame, handing this instance over as the script's scene.
 * The remaining overrides return fixed values and leave no trace in the list.
 */
#pragma once
// A scene instance that records what scripts ask of it, for the script engine's tests.
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_PlaybackResult.h"
#include "runtime/KRT_Engine.h"

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quelm::test {

class RecordingSceneInstance : public KRT_ISceneInstance {
public:
    // Returns a copy made under the lock, so the caller can walk it while scripts go on recording.
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    std::wstring Variable(const std::wstring& name) { return GetSceneVariableValue(name); }
    // A script the frame's update runs as a director's script tag would.
    std::wstring m_tagScript;

    int Init() override { return 0; }
    int CleanUp() override { return 0; }
    unsigned int GetTrackCount() const override { return 1; }
    std::shared_ptr<KRT_Scene> GetScene(unsigned int) const override { return nullptr; }
    int Update(float) override {
        // The script runs on every Update for as long as the string is not empty, not just once.
        // shared_from_this needs the instance to be held by a shared_ptr, so create it with
        // make_shared rather than on the stack. The mutex does not cover m_tagScript; set it while
        // no update is running.
        if (!m_tagScript.empty())
            if (KRT_Engine* engine = KRT_Engine::InstanceIfExists())
                engine->CallLuaScript(m_tagScript, shared_from_this());
        return 0;
    }
    int SetToRemove() override {
        Status(KRT_PLAYABLE_TO_REMOVE);
        return 1;
    }
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) override {
        // The out pointer is written only on success, and it is a plain pointer that does not
        // extend the instance's life.
        if (which != KRT_PLAYABLE_INTERFACE_SCENEINSTANCE || out == nullptr)
            return KRT_PlaybackResult::NOTHING_DONE;
        *out = static_cast<KRT_ISceneInstance*>(this);
        return KRT_PlaybackResult::DONE;
    }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Continue() override { return 0; }
    int Reset() override { return 0; }
    int Show(float) override { return 0; }
    int SetReverse(bool) override { return 0; }
    int ShowTag(const std::wstring&) const override { return 0; }
    int PlayToTag(const std::wstring&) const override { return 0; }
    int PlayToTime(float) const override { return 0; }
    int ShowPercent(float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&) const override { return 0; }
    int SetActiveCameraIndex(unsigned int index) override {
        // Index 2 is recorded as "Camera:2".
        return Record(L"Camera:" + std::to_wstring(index));
    }
    float GetTime() override { return 0.0f; }
    float GetStartTime() override { return 0.0f; }
    float GetEndTime() override { return 0.0f; }
    int SetControlChannelData(const std::wstring&, const std::wstring&) override { return 0; }
    std::wstring GetControlChannelData(const std::wstring&) override { return {}; }
    void ResetTextureAutoScaleForVideoImages() override {}
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>&) override {}

    int Start(const std::wstring& path) override { return Record(L"Start:" + path); }
    int Stop(const std::wstring& path) override { return Record(L"Stop:" + path); }
    int Continue(const std::wstring& path) override { return Record(L"Continue:" + path); }
    int Reset(const std::wstring& path) override { return Record(L"Reset:" + path); }
    int Show(const std::wstring& path, float time) override {
        std::wostringstream text;
        // The stream's default format drops trailing zeros: path "a" gives "Show:a:1.5" for 1.5
        // and "Show:a:2" for 2.0, where std::to_wstring would write "1.500000".
        text << L"Show:" << path << L":" << time;
        return Record(text.str());
    }
    int SetReverse(const std::wstring& path, bool reverse) override {
        return Record(L"Reverse:" + path + (reverse ? L":1" : L":0"));
    }
    int ShowTag(const std::wstring& path, const std::wstring& tag) const override {
        return Record(L"ShowTag:" + path + L":" + tag);
    }
    int PlayToTag(const std::wstring& path, const std::wstring& tag) const override {
        return Record(L"PlayToTag:" + path + L":" + tag);
    }
    // This overload and the two after it accept the call without recording it, so a test cannot
    // detect them through Calls.
    int PlayToTime(const std::wstring&, float) const override { return 0; }
    int ShowPercent(const std::wstring&, float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&,
                           const std::wstring&) const override {
        return 0;
    }
    // Only the path "clock" has a running time, and 2.5 is exact in binary, so a script's result
    // can be compared without tolerance. Other paths give -1.
    float GetTime(const std::wstring& path) override { return path == L"clock" ? 2.5f : -1.0f; }
    float GetStartTime(const std::wstring&) override { return 0.0f; }
    float GetEndTime(const std::wstring&) override { return 0.0f; }
    bool IsDirectorActive(const std::wstring&) override { return false; }
    bool IsDirectorAutoStart(const std::wstring&) override { return false; }
    std::wstring GetAllDirectorName() override { return {}; }
    void SetScene(std::shared_ptr<KRT_Scene>) override {}
    uint32_t GetSceneID() const override { return 0; }
    void ReloadScene(std::shared_ptr<KRT_Scene>) override {}
    int SetSceneVariableValue(const std::wstring& name, const std::wstring& value) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_variables[name] = value;
        return 1;
    }
    std::wstring GetSceneVariableValue(const std::wstring& name) const override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Looks up with find because operator[] would insert the name and is not available on a
        // const map. An unset variable and one set to an empty string read the same.
        const auto found = m_variables.find(name);
        return found == m_variables.end() ? std::wstring() : found->second;
    }

private:
    // Returns 1 so that each recording command can pass the result straight on to the script side.
    // It is const because ShowTag and PlayToTag are const in the interface, which is why the list
    // and the mutex are mutable.
    int Record(const std::wstring& call) const {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(call);
        return 1;
    }

    mutable std::mutex m_mutex;
    mutable std::vector<std::wstring> m_calls;
    std::map<std::wstring, std::wstring> m_variables;
};

} // namespace quelm::test
