#pragma once
// A playable object that plays one loaded scene. Its path operations act on the
// directors a name path selects: "" every director of the tree but the auto-start ones,
// "*" every director, any other text the director that path names and its subtree.
//
// Playback operations are serialised with the frame's Update. The frame holds that
// serialisation while the director tree fires its tag callbacks into the engine; a
// callback may come back into the same instance on the same thread. Callers therefore
// must not hold an engine, window or container lock while calling a playback operation.
#include "playback/KRT_IPlayableObject.h"

#include <cstdint>
#include <memory>
#include <string>

class KRT_ISceneInstance : public KRT_IPlayableObject {
public:
    using KRT_IPlayableObject::Continue;
    using KRT_IPlayableObject::GetEndTime;
    using KRT_IPlayableObject::GetStartTime;
    using KRT_IPlayableObject::GetTime;
    using KRT_IPlayableObject::PlayToTag;
    using KRT_IPlayableObject::PlayToTime;
    using KRT_IPlayableObject::Reset;
    using KRT_IPlayableObject::SetReverse;
    using KRT_IPlayableObject::SetTagAttachedData;
    using KRT_IPlayableObject::Show;
    using KRT_IPlayableObject::ShowPercent;
    using KRT_IPlayableObject::ShowTag;
    using KRT_IPlayableObject::Start;
    using KRT_IPlayableObject::Stop;

    virtual int Start(const std::wstring& path) = 0;
    virtual int Stop(const std::wstring& path) = 0;
    virtual int Continue(const std::wstring& path) = 0;
    virtual int Reset(const std::wstring& path) = 0;
    virtual int Show(const std::wstring& path, float time) = 0;
    virtual int SetReverse(const std::wstring& path, bool reverse) = 0;
    virtual int ShowTag(const std::wstring& path, const std::wstring& tag) const = 0;
    virtual int PlayToTag(const std::wstring& path, const std::wstring& tag) const = 0;
    virtual int PlayToTime(const std::wstring& path, float time) const = 0;
    virtual int ShowPercent(const std::wstring& path, float fraction) const = 0;
    virtual int SetTagAttachedData(const std::wstring& path, const std::wstring& tag,
                                   const std::wstring& data) const = 0;
    // -1 when no director matches.
    virtual float GetTime(const std::wstring& path) = 0;
    virtual float GetStartTime(const std::wstring& path) = 0;
    virtual float GetEndTime(const std::wstring& path) = 0;
    virtual bool IsDirectorActive(const std::wstring& path) = 0;
    virtual bool IsDirectorAutoStart(const std::wstring& path) = 0;
    virtual std::wstring GetAllDirectorName() = 0;
    // Replaces the scene; nothing is reset.
    virtual void SetScene(std::shared_ptr<KRT_Scene> scene) = 0;
    virtual uint32_t GetSceneID() const = 0;
    // Takes a newly loaded scene of the same playable object; playback carries over when
    // the director trees have the same structure, else every director is reset.
    virtual void ReloadScene(std::shared_ptr<KRT_Scene> scene) = 0;
    // Stores or replaces: 1; 0 and nothing stored when the instance's variables would pass
    // their bounds.
    virtual int SetSceneVariableValue(const std::wstring& name, const std::wstring& value) = 0;
    // A copy: another thread may replace the value at any time. Empty for an unknown name.
    virtual std::wstring GetSceneVariableValue(const std::wstring& name) const = 0;
};
