#pragma once
// What the scene model reports outward to the engine: timeline triggers for the page and
// scripts of stop tags. The engine installs itself here; while nothing is installed the
// scene model fires nothing outward.
#include <memory>
#include <string>

class KRT_Scene;
class KRT_IPlayableObject;

class KRT_IEngineEvents {
public:
    virtual ~KRT_IEngineEvents() = default;

    virtual void CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring& director,
                                     const std::wstring& tag, const std::wstring& param) = 0;
    // playable is never empty.
    virtual void CallLuaScript(const std::wstring& script,
                               std::shared_ptr<KRT_IPlayableObject> playable) = 0;

    // The installed engine, or null. The installer keeps the object alive until it
    // installs null again.
    static KRT_IEngineEvents* Get();
    static void Set(KRT_IEngineEvents* events);
};
