#pragma once
// The scene-script engine of the process, made and deleted by the engine runtime. For now it
// is a shell without a Lua state: it runs no script, and Release has nothing to drop.
#include "KRTSingleton.h"

class KRT_ScriptEngine : public KRT_Singleton<KRT_ScriptEngine> {
public:
    KRT_ScriptEngine();
    ~KRT_ScriptEngine();
    KRT_ScriptEngine(const KRT_ScriptEngine&) = delete;
    KRT_ScriptEngine& operator=(const KRT_ScriptEngine&) = delete;

    // Forgets the playable object the last script belonged to.
    void Release();
};
