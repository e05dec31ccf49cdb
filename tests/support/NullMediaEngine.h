/*
 * Supplies a concrete KRT_IMediaEngine for code that needs an engine but no playback. Commands and
 * queries are not connected: after Cmd_Play, Query_IsPlaying still answers false. The one piece of
 * state is m_media, which both GetMediaList overloads expose and no override here changes. A test
 * that needs consistent behaviour therefore has to override the command together with its matching
 * query.
 */
#pragma once
// A media engine that keeps no records: every command does nothing and every query answers
// as for a clip without a record. Tests derive from it and override what they observe.
#include "runtime/KRT_IMediaEngine.h"

#include <memory>
#include <string>

namespace quelm::test {

class NullMediaEngine : public KRT_IMediaEngine {
public:
    void Init(KRT_Engine*) override {}
    void Release() override {}
    // The clip is not entered in m_media, so a test that expects it in GetMediaList has to add it
    // itself.
    void AddClip(std::shared_ptr<KRT_Clip>, std::shared_ptr<KRT_Image>, bool, bool) override {}
    void ReleaseClip(std::shared_ptr<KRT_Clip>) override {}
    bool IsAudioAvailable() const override { return false; }
    void Cmd_Eject(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_Load(std::shared_ptr<KRT_Clip>, float, float) override {}
    void Cmd_Play(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_Pause(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_Seek(std::shared_ptr<KRT_Clip>, int) override {}
    void Cmd_Rewind(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_PlayFromStart(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_ShowFirstFrame(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_ShowLastFrame(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_ShowFrame(std::shared_ptr<KRT_Clip>, float) override {}
    bool Query_IsPause(std::shared_ptr<KRT_Clip>) override { return false; }
    bool Query_IsLoaded(std::shared_ptr<KRT_Clip>) override { return false; }
    bool Query_IsPlaying(std::shared_ptr<KRT_Clip>) override { return false; }
    bool Query_IsEnded(std::shared_ptr<KRT_Clip>) override { return false; }
    void Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip>, const std::wstring&, float, float) override {}
    void Cmd_SetVolume(std::shared_ptr<KRT_Clip>, int) override {}
    // Stays 0 whatever Cmd_SetVolume was given: setting 70 and reading back gives 0.
    int Cmd_GetVolume(std::shared_ptr<KRT_Clip>) override { return 0; }
    void SetWorkingDirectory(const std::wstring&) override {}
    void WriteLog(const std::string&, const std::string&) override {}
    int64_t GetDuration(std::shared_ptr<KRT_Clip>) const override { return 0; }
    int64_t GetCurrentPosition(std::shared_ptr<KRT_Clip>) const override { return 0; }
    // Callers get no frame buffer, even for a clip they have just loaded or played.
    KRT_IBuffer* GetCurrentVideoFrameBuffer(KRT_MediaStruct*) const override { return nullptr; }
    MediaList& GetMediaList() override { return m_media; }
    const MediaList& GetMediaList() const override { return m_media; }

protected:
    // Protected so that a derived engine can fill it. GetMediaList returns a reference to this
    // very object, so changes made through it persist and it must not be used after the engine is
    // destroyed.
    MediaList m_media;
};

} // namespace quelm::test
