/*
 * Lets director code run against fakes whose answers are fixed and whose incoming calls are kept
 * as strings and lists for a test to compare. A test owns the log and hands its address to the
 * channels, so calls to several channels land in one list in the order they happened. Engine
 * events take another route, through the sink that RecordingEngine registers with
 * KRT_IEngineEvents.
 */
#pragma once
// Stand-ins for what a director talks to: channels, the engine's event sink and a
// playable object.
#include "StubPlayableObject.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_DirectorF.h"
#include "playback/KRT_IPlayableObject.h"
#include "runtime/KRT_IEngineEvents.h"

#include <memory>
#include <string>
#include <vector>

namespace director_test {

// Turns each wide character into one char with no encoding step, so it suits ASCII text, which
// comes through unchanged.
inline std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A channel whose window is [start, end] and that has animation ahead while the time is
// below its end. Playback notifications go to a shared log as "<call>:<name>".
class FakeChannel : public KRT_ChannelBase {
public:
    // The log is borrowed and has to outlive the channel; null turns the notes off.
    explicit FakeChannel(float end = 0.0f, std::vector<std::string>* log = nullptr,
                         std::string name = "")
        : m_pLog(log), m_sName(std::move(name)) {
        SetStartTime(0.0f);
        SetEndTime(end);
        SetPreLoop(1);
        SetPostLoop(1);
    }
    KRT_TOKEN GetObjectToken() const override { return FLOATCHANNEL; }
    bool Update(float time) override {
        m_vUpdates.push_back(time);
        // The end itself counts as finished: with an end of 2, time 1.5 returns true and time 2
        // returns false.
        return time < GetEndTime();
    }
    void Reset() override { Note("Reset"); }
    void Start() override { Note("Start"); }
    void Stop() override { Note("Stop"); }
    void Continue() override { Note("Continue"); }
    void Show(float) override { Note("Show"); }
    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int, const void*) override {}
    bool SetAllFrameTime(const void*, int) override { return true; }
    bool SetDestinationPointerToPrimitive(void*) override { return true; }
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) override { return true; }

    std::vector<float> m_vUpdates;

private:
    void Note(const char* call) {
        if (m_pLog)
            m_pLog->push_back(std::string(call) + ":" + m_sName);
    }
    std::vector<std::string>* m_pLog;
    std::string m_sName;
};

inline std::shared_ptr<FakeChannel> Window(float start, float end, unsigned int preLoop,
                                           bool preSwing, unsigned int postLoop, bool postSwing) {
    // No log is passed, so such a channel records its update times but not its playback calls.
    auto channel = std::make_shared<FakeChannel>(end);
    channel->SetStartTime(start);
    channel->SetPreLoop(preLoop);
    channel->SetPreSwing(preSwing);
    channel->SetPostLoop(postLoop);
    channel->SetPostSwing(postSwing);
    return channel;
}

// Records what reaches the engine as "trigger:<director>:<tag>:<param>" and
// "script:<text>", installed for its lifetime.
class RecordingEngine : public KRT_IEngineEvents {
public:
    RecordingEngine() { KRT_IEngineEvents::Set(this); }
    // Installs null rather than the sink that was there before, so two recorders must not overlap
    // in lifetime.
    ~RecordingEngine() override { KRT_IEngineEvents::Set(nullptr); }
    void CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring& director,
                             const std::wstring& tag, const std::wstring& param) override {
        // Scenes are listed per trigger, not per event: after trigger, script, trigger, the second
        // scene belongs to the third event. The shared pointer also keeps the scene alive as long
        // as the recorder holds it.
        m_vScenes.push_back(scene);
        m_vEvents.push_back("trigger:" + Narrow(director) + ":" + Narrow(tag) + ":" +
                            Narrow(param));
    }
    void CallLuaScript(const std::wstring& script,
                       std::shared_ptr<KRT_IPlayableObject> playable) override {
        m_vPlayables.push_back(playable);
        m_vEvents.push_back("script:" + Narrow(script));
    }

    std::vector<std::string> m_vEvents;
    std::vector<std::shared_ptr<KRT_Scene>> m_vScenes;
    std::vector<std::shared_ptr<KRT_IPlayableObject>> m_vPlayables;
};

// A playable object that plays no scene and counts which scenes were asked for.
class FakePlayable : public quelm::test::StubPlayableObject {
public:
    std::shared_ptr<KRT_Scene> GetScene(unsigned int index) const override {
        m_vAskedIndices.push_back(index);
        return nullptr;
    }
    mutable std::vector<unsigned int> m_vAskedIndices;
};

inline std::shared_ptr<KRT_DirectorF> MakeDirector(const std::wstring& name) {
    auto director = std::make_shared<KRT_DirectorF>();
    director->SetDirectorName(name);
    return director;
}

} // namespace director_test
