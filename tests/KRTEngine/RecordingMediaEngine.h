#pragma once
// A media engine that records every command it receives, one line per call, with the clip
// named by a label the test gives it. Installed for as long as it lives.
#include "NullMediaEngine.h"
#include "anim/KRT_Clip.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class RecordingMediaEngine : public quelm::test::NullMediaEngine {
public:
    RecordingMediaEngine() { KRT_IMediaEngine::Set(this); }
    ~RecordingMediaEngine() override { KRT_IMediaEngine::Set(nullptr); }

    void Name(const std::shared_ptr<KRT_Clip>& clip, const std::string& label) {
        m_labels[clip.get()] = label;
    }
    // The calls since the last Take.
    std::vector<std::string> Take() { return std::exchange(m_calls, {}); }

    void Cmd_Load(std::shared_ptr<KRT_Clip> clip, float in, float out) override {
        Record("Load", clip, in, out);
    }
    void Cmd_Play(std::shared_ptr<KRT_Clip> clip) override { Record("Play", clip); }
    void Cmd_Pause(std::shared_ptr<KRT_Clip> clip) override { Record("Pause", clip); }
    void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) override {
        Record("Seek", clip, position);
    }
    void Cmd_Rewind(std::shared_ptr<KRT_Clip> clip) override { Record("Rewind", clip); }
    void Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip> clip, const std::wstring& path, float in,
                         float out) override {
        m_paths.push_back(path);
        Record("LoadAndPlay", clip, in, out);
    }
    void Cmd_SetVolume(std::shared_ptr<KRT_Clip> clip, int volume) override {
        Record("SetVolume", clip, volume);
    }
    // "AddClip <label> <image or none> <texture flag> <scene video>".
    void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image,
                 bool textureFlag, bool sceneVideo) override {
        Record("AddClip", clip, image ? "image" : "none", textureFlag, sceneVideo);
    }

    // Paths handed to Cmd_LoadAndPlay, in order.
    std::vector<std::wstring> m_paths;

private:
    template <typename... Values>
    void Record(const char* operation, const std::shared_ptr<KRT_Clip>& clip, Values... values) {
        std::ostringstream line;
        line << operation << ' ' << (m_labels.count(clip.get()) ? m_labels[clip.get()] : "?");
        ((line << ' ' << values), ...);
        m_calls.push_back(line.str());
    }

    std::map<const KRT_Clip*, std::string> m_labels;
    std::vector<std::string> m_calls;
};
