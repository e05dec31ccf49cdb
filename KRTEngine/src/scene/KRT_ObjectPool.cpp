#include "scene/KRT_ObjectPool.h"

#include "KRTAssert.h"

bool KRT_ObjectPool::AddBaseObject(const std::wstring& name, std::shared_ptr<KRT_Base> object) {
    KRT_ASSERT(object);
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    return pool.m_objects.emplace(name, std::move(object)).second;
}

bool KRT_ObjectPool::Exist(const std::wstring& name) {
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    return pool.m_objects.contains(name);
}

std::shared_ptr<KRT_Base> KRT_ObjectPool::GetFontObject(const std::wstring& name) {
    KRT_ObjectPoolClass& pool = KRT_ObjectPoolClass::getSingleton();
    std::lock_guard lock(pool.m_mutex);
    const auto found = pool.m_objects.find(name);
    if (found == pool.m_objects.end())
        KRT_ASSERT(false);
    return found->second;
}
