#pragma once
#include "KRTAssert.h"

// Registers the one live instance of T. The owner creates and deletes the instance;
// this template only records it, so a service can be recreated after it was deleted.
template <typename T>
class KRT_Singleton {
public:
    // Public so that a caller can use a service only when it exists.
    static inline T* s_lpSingleton = nullptr;

    static T& getSingleton() {
        KRT_ASSERT(s_lpSingleton);
        return *s_lpSingleton;
    }

protected:
    // The derived part is not constructed yet; only its address is taken here.
    __attribute__((no_sanitize("vptr"))) KRT_Singleton() {
        KRT_ASSERT(!s_lpSingleton);
        s_lpSingleton = static_cast<T*>(this);
    }
    ~KRT_Singleton() {
        KRT_ASSERT(s_lpSingleton);
        s_lpSingleton = nullptr;
    }

public:
    KRT_Singleton(const KRT_Singleton&) = delete;
    KRT_Singleton& operator=(const KRT_Singleton&) = delete;
};
