#pragma once
// Where the one factory of the process is kept: built on first use, deleted when the
// engine is released so that a later GetFactory builds a new one.
#include "scene/KRT_IFactory.h"

#include <atomic>

class KRT_Factory {
public:
    KRT_Factory() = delete;

    static KRT_IFactory* GetFactory();
    // Deletes the factory and forgets it; nothing when there is none.
    static void ReleaseFactory();

    static std::atomic<KRT_IFactory*> m_lpKRTFactory;
};
