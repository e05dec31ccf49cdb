/*
 * Keeps shared objects under names in one process-wide map, with the singleton's mutex held around
 * each access to it. Adding stores a reference, lookup returns another, and removal drops only the
 * pool's own, so an object lives on while somebody still holds it.
 */
#include "scene/KRT_ObjectPool.h"

#include "KRTError.h"

namespace {

// Font names come from scene files: a missing or empty object is refused with a log line.
template <typename... Args> void Log(const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(111, L"ObjectPool", format, args...);
}

} // namespace

bool KRT_ObjectPool::AddBaseObject(const std::wstring& name, std::shared_ptr<KRT_Base> object) {
    if (!object) {
        Log(L"No object to keep under %s", name.c_str());
        return false;
    }
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    // A name already in use keeps its first object, and the result is false.
    return pool.m_objects.emplace(name, std::move(object)).second;
}

// The answer can be outdated once the lock is gone, so callers of GetFontObject still have to
// handle null.
bool KRT_ObjectPool::Exist(const std::wstring& name) {
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    return pool.m_objects.contains(name);
}

void KRT_ObjectPool::RemoveObject(const std::wstring& name) {
    // Locals are destroyed in reverse order, so this must stay declared above the lock guard.
    std::shared_ptr<KRT_Base> removed; // let go after the lock: a font may reach far
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    const auto found = pool.m_objects.find(name);
    if (found == pool.m_objects.end())
        return;
    removed = std::move(found->second);
    pool.m_objects.erase(found);
}

std::shared_ptr<KRT_Base> KRT_ObjectPool::GetFontObject(const std::wstring& name) {
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    const auto found = pool.m_objects.find(name);
    if (found == pool.m_objects.end()) {
        Log(L"No object named %s", name.c_str());
        return nullptr;
    }
    // The pointer is copied while the lock is held, so a later RemoveObject cannot destroy the
    // caller's object.
    return found->second;
}
