#pragma once
// The shapes the engine server's operations share: reading a caller's text, filling an
// out-parameter, and running an engine call behind the ready check.
#include "KRTEngineServer.h"

#include <string>

class KRT_Engine;

namespace engine_server_calls {

// A null text reads as the empty text.
inline std::wstring Text(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

template <typename T, typename V>
void Put(T* out, V value) {
    if (out != nullptr)
        *out = static_cast<T>(value);
}

inline void PutText(wchar_t** out, const std::wstring& text) {
    if (out != nullptr)
        *out = KRTEngineServer::KrtAllocString(text);
}

// A setter: 1 when not ready (engine null) or the engine answered 0 or false, else 0.
template <typename Call>
int Setter(KRT_Engine* engine, Call&& call) {
    if (engine == nullptr)
        return 1;
    return call(*engine) ? 0 : 1;
}

// A query: out gets notReady first; when ready, call fills value (which starts as notReady)
// and the result is 0.
template <typename T, typename Call>
int Getter(KRT_Engine* engine, T* out, T notReady, Call&& call) {
    T value = notReady;
    if (engine == nullptr) {
        Put(out, value);
        return 1;
    }
    call(*engine, value);
    Put(out, value);
    return 0;
}

// A text query: out always receives exactly one new text.
template <typename Call>
int TextGetter(KRT_Engine* engine, wchar_t** out, Call&& call) {
    std::wstring value;
    if (engine == nullptr) {
        PutText(out, value);
        return 1;
    }
    call(*engine, value);
    PutText(out, value);
    return 0;
}

} // namespace engine_server_calls
