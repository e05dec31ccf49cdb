#pragma once
// The engine server's log lines, under the module name "EngineServer".
#include "KRTError.h"

namespace engine_server_log {

template <typename... Args>
void Submit(unsigned int code, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, L"EngineServer", format, args...);
}

} // namespace engine_server_log
