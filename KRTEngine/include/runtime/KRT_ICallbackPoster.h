#pragma once
// How the import and the cache report failures the page must see: the engine appends them to
// its callback history. The engine installs itself here; while nothing is installed the
// reports go only to the log.
#include <cstdint>
#include <string>

class KRT_ICallbackPoster {
public:
    virtual ~KRT_ICallbackPoster() = default;

    // kind: the record's kind (1 error or status); code: the log code; value: ignored.
    virtual void PostCBMessage(uint32_t kind, int32_t code, int32_t value,
                               const std::wstring& text) = 0;

    // The installed poster, or null. The installer keeps it alive until it installs null.
    static KRT_ICallbackPoster* Get();
    static void Set(KRT_ICallbackPoster* poster);
};
