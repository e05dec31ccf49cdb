#pragma once
#include "KRTAssert.h"

#include <atomic>

// Registers the one live instance of T. The owner creates and deletes the instance;
// this template only records it, so a service can be recreated after it was deleted.
//
// Registration and lookup may run on different threads: the pointer is atomic, stored
// with release and read with acquire, and a second registration is refused even when two
// threads race for it. The address is published by this base's constructor, before T's
// own members are built, so another thread may use the object only once its owner has
// finished creating it (owners create their services before they start the workers).
template <typename T>
class KRT_Singleton {
public:
    // Public so that a caller can tell whether a service exists; read it through
    // getSingletonPtr.
    static inline std::atomic<T*> s_lpSingleton{nullptr};

    // The registered instance, or null when there is none; never asserts.
    static T* getSingletonPtr() { return s_lpSingleton.load(std::memory_order_acquire); }

    static T& getSingleton() {
        T* const instance = getSingletonPtr();
        if (!instance)
            ::KRTPlatform::AssertionFailed("s_lpSingleton", __FILE__, __LINE__);
        return *instance;
    }

protected:
    // The derived part is not constructed yet; only its address is taken here.
    __attribute__((no_sanitize("vptr"))) KRT_Singleton() {
        T* expected = nullptr;
        if (!s_lpSingleton.compare_exchange_strong(expected, static_cast<T*>(this),
                                                   std::memory_order_release,
                                                   std::memory_order_relaxed))
            ::KRTPlatform::AssertionFailed("!s_lpSingleton", __FILE__, __LINE__);
    }
    ~KRT_Singleton() {
        if (!s_lpSingleton.exchange(nullptr, std::memory_order_acq_rel))
            ::KRTPlatform::AssertionFailed("s_lpSingleton", __FILE__, __LINE__);
    }

public:
    KRT_Singleton(const KRT_Singleton&) = delete;
    KRT_Singleton& operator=(const KRT_Singleton&) = delete;
};
