#include "script/KRT_ScriptEngine.h"

KRT_ScriptEngine::KRT_ScriptEngine() = default;

KRT_ScriptEngine::~KRT_ScriptEngine() = default;

void KRT_ScriptEngine::Release() {}
