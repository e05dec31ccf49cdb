#pragma once
// Holds a media pool's lock for a scope.
#include "runtime/KRT_IMediaBuffer.h"

class KRT_MediaPoolLock {
public:
    explicit KRT_MediaPoolLock(KRT_IMediaBuffer& pool) : m_pool(pool) { m_pool.Lock(); }
    ~KRT_MediaPoolLock() { m_pool.Unlock(); }
    KRT_MediaPoolLock(const KRT_MediaPoolLock&) = delete;
    KRT_MediaPoolLock& operator=(const KRT_MediaPoolLock&) = delete;

private:
    KRT_IMediaBuffer& m_pool;
};
