/*
 * Creates one shared KRT_FactoryFGL on first use; later calls read the atomic pointer without
 * locking.
 */
#include "scene/KRT_Factory.h"

#include "scene/KRT_FactoryFGL.h"

#include <mutex>

namespace {
std::mutex g_factoryMutex;
}

std::atomic<KRT_IFactory*> KRT_Factory::m_lpKRTFactory{nullptr};

KRT_IFactory* KRT_Factory::GetFactory() {
    if (KRT_IFactory* factory = m_lpKRTFactory.load())
        return factory;
    std::lock_guard lock(g_factoryMutex);
    // Another thread may have created it while this one waited for the lock.
    if (!m_lpKRTFactory.load())
        m_lpKRTFactory.store(new KRT_FactoryFGL);
    return m_lpKRTFactory.load();
}

void KRT_Factory::ReleaseFactory() {
    std::lock_guard lock(g_factoryMutex);
    // Pointers returned earlier dangle after this; the next GetFactory builds a new factory.
    delete m_lpKRTFactory.exchange(nullptr);
}
