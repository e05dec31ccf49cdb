#pragma once
// The import's log lines, under one module name each: forwards to the error service, and
// writes nothing while no service is registered (tests and tools run without one).
#include "KRTError.h"

class KRT_ImportLog {
public:
    explicit constexpr KRT_ImportLog(const wchar_t* module) : m_pModule(module) {}

    template <typename... Args>
    void operator()(unsigned int code, const wchar_t* format, Args... args) const {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(code, m_pModule, format, args...);
    }

private:
    const wchar_t* m_pModule;
};
