// The engine's record of the mouse handler posted last, and the scene's mouse handlers.
#include "runtime/KRT_Engine.h"

void KRT_Engine::PostMouseEvent(const std::wstring& name) {
    KRT_LockGuard guard(m_lastMouseEventLock);
    m_strLastMouseEvent = name;
}

int KRT_Engine::FireLButtonDown(int, uint32_t) {
    return 0;
}

int KRT_Engine::FireLButtonUp(int, uint32_t) {
    return 0;
}

int KRT_Engine::FireMouseMove(int, uint32_t, uint32_t) {
    return 0;
}

int KRT_Engine::FireRButtonDown(int, uint32_t) {
    return 0;
}

int KRT_Engine::FireRButtonUp(int, uint32_t) {
    return 0;
}
