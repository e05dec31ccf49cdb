#pragma once
// The media engine: the player of video and audio clips. It keeps one media record per
// registered clip, answers transport commands and queries per clip and gives the renderer
// the video frame that is due. The engine runtime makes it through the factory and installs
// it here; while nothing is installed the scene model sends no commands.
//
// A clip the media engine keeps no record for is ignored by every command, and every query
// gives its answer for a missing record (false, 0).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class KRT_Clip;
class KRT_Engine;
class KRT_IBuffer;
class KRT_Image;
struct KRT_MediaStruct;

class KRT_IMediaEngine {
public:
    // The media records of all clips the engine keeps playback state for. The engine owns
    // the records; the list only points at them.
    using MediaList = std::map<std::shared_ptr<KRT_Clip>, KRT_MediaStruct*,
                               std::owner_less<std::shared_ptr<KRT_Clip>>>;

    virtual ~KRT_IMediaEngine() = default;

    // Opens and closes the audio device; engine is the runtime that owns the media engine.
    virtual void Init(KRT_Engine* engine) = 0;
    virtual void Release() = 0;

    // Registers the clip with the image the renderer fills with its frames; textureFlag is
    // handed to the device with the video texture, sceneVideo selects the renderer's
    // per-scene pass.
    virtual void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image,
                         bool textureFlag, bool sceneVideo) = 0;
    // Ends the clip's record; its worker threads are joined before the record goes.
    virtual void ReleaseClip(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual bool IsAudioAvailable() const = 0;

    // Transport commands; points in seconds, positions in milliseconds.
    virtual void Cmd_Eject(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_Load(std::shared_ptr<KRT_Clip> clip, float inPoint, float outPoint) = 0;
    virtual void Cmd_Play(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_Pause(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) = 0;
    virtual void Cmd_Rewind(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_PlayFromStart(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_ShowFirstFrame(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_ShowLastFrame(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual void Cmd_ShowFrame(std::shared_ptr<KRT_Clip> clip, float time) = 0;

    virtual bool Query_IsPause(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual bool Query_IsLoaded(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual bool Query_IsPlaying(std::shared_ptr<KRT_Clip> clip) = 0;
    virtual bool Query_IsEnded(std::shared_ptr<KRT_Clip> clip) = 0;

    // Names the clip after path when it has no name, then loads, seeks and plays it.
    virtual void Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip> clip, const std::wstring& path,
                                 float inPoint, float outPoint) = 0;
    // -10000 is silence, 0 full gain.
    virtual void Cmd_SetVolume(std::shared_ptr<KRT_Clip> clip, int volume) = 0;
    virtual int Cmd_GetVolume(std::shared_ptr<KRT_Clip> clip) = 0;

    virtual void SetWorkingDirectory(const std::wstring& path) = 0;
    virtual void WriteLog(const std::string& module, const std::string& text) = 0;

    // Milliseconds.
    virtual int64_t GetDuration(std::shared_ptr<KRT_Clip> clip) const = 0;
    virtual int64_t GetCurrentPosition(std::shared_ptr<KRT_Clip> clip) const = 0;

    // The decoded frame of the record to show now, or null.
    virtual KRT_IBuffer* GetCurrentVideoFrameBuffer(KRT_MediaStruct* media) const = 0;
    virtual MediaList& GetMediaList() = 0;
    virtual const MediaList& GetMediaList() const = 0;

    // The installed media engine, or null. The installer keeps the object alive until it
    // installs null again.
    static KRT_IMediaEngine* Get();
    static void Set(KRT_IMediaEngine* engine);
};
