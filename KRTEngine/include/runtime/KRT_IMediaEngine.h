#pragma once
// The media engine as the scene model sees it: transport commands for the playback state
// it keeps per clip, and the media records the renderer reads. The engine runtime installs
// its media engine here; while nothing is installed the scene model sends no commands.
#include <map>
#include <memory>
#include <string>

class KRT_Clip;
class KRT_IBuffer;
struct KRT_MediaStruct;

class KRT_IMediaEngine {
public:
    // The media records of all clips the engine keeps playback state for. The engine owns
    // the records; the list only points at them.
    using MediaList = std::map<std::shared_ptr<KRT_Clip>, KRT_MediaStruct*,
                               std::owner_less<std::shared_ptr<KRT_Clip>>>;

    virtual ~KRT_IMediaEngine() = default;

    // Transport commands. A clip the engine keeps no playback state for is ignored.
    virtual void Cmd_Load(std::shared_ptr<KRT_Clip> clip, float inPoint, float outPoint) = 0;
    virtual void Cmd_Play(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_Pause(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) = 0;
    virtual void Cmd_Rewind(std::shared_ptr<KRT_Clip> clip) = 0;
    // Names the clip after path when it has no name, then loads, seeks and plays it.
    virtual void Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip> clip, const std::wstring& path,
                                 float inPoint, float outPoint) = 0;
    virtual void Cmd_SetVolume(std::shared_ptr<KRT_Clip> clip, int volume) = 0;

    virtual void AddClip(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual bool IsAudioAvailable() const = 0;
    virtual const MediaList& GetMediaList() const = 0;
    // The decoded frame of the record to show now, or null.
    virtual KRT_IBuffer* GetCurrentVideoFrameBuffer(KRT_MediaStruct* media) const = 0;

    // The installed media engine, or null. The installer keeps the object alive until it
    // installs null again.
    static KRT_IMediaEngine* Get();
    static void Set(KRT_IMediaEngine* engine);
};
