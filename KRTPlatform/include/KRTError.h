#pragma once
// The log and error service: numbered codes with a fixed text each, written as one line
// per report to standard output and to the log files of the cache folder.
#include "KRTSingleton.h"
#include "KRT_Lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Target of SubmitError. Values outside the table are accepted and write nothing.
enum KRT_ERROR_OUTPUT_MODE : int {
    KRT_OUTPUT_CONSOLE = 0, // standard output and "quelm_console.log", while console output is on
    KRT_OUTPUT_LOGFILE = 1, // "quelm_log.log"
    KRT_OUTPUT_TEST_LOGFILE = 2, // "quelm_test.log"
};

// Console colours have no effect on this platform; the type stays for the callers.
enum KRT_CONSOLE_TEXT_COLOR : int {
    KRT_TEXT_COLOR_DEFAULT = 0,
    KRT_TEXT_COLOR_RED,
    KRT_TEXT_COLOR_GREEN,
    KRT_TEXT_COLOR_YELLOW,
    KRT_TEXT_COLOR_BLUE,
    KRT_TEXT_COLOR_WHITE,
};

class KRTError : public KRT_Singleton<KRTError> {
public:
    // Characters of the format buffer of SubmitLog, the terminator included; longer
    // messages are cut.
    static constexpr size_t kFormatBufferSize = 40960;

    KRTError();
    ~KRTError();

    // The table text of code, or "" when the table has no entry for it.
    std::wstring GetErrorString(unsigned int code) const;

    // Records code as the last error id, then writes "[module] : text [detail]" (or
    // without the bracketed detail when detail is null) to the output of mode. module
    // and detail are arguments of a fixed format, never a format themselves.
    void SubmitError(unsigned int code, const wchar_t* module, const wchar_t* detail,
                     KRT_ERROR_OUTPUT_MODE mode = KRT_OUTPUT_CONSOLE);

    // Records code as the last error id; while console output is on, formats format
    // (a wide format in which "%s" takes a wide string) and submits it in mode 0.
    // Safe from any thread; must not be called while s_cConsoleLock is held.
    void SubmitLog(unsigned int code, const wchar_t* module, const wchar_t* format, ...);

    // The last error id, which is reset to 0.
    unsigned int GetLastErrorID();

    void SetConsoleTextColor(KRT_CONSOLE_TEXT_COLOR color);
    void SetColorForErrorCode(unsigned int code);

    // The console output flag: off when constructed, set by the command controller.
    void SetConsoleOutput(bool enabled);
    bool IsConsoleOutput() const;

    // The three outputs, each taking a wide format and its arguments.
    void OutputDebugConsole(const wchar_t* format, ...) const;
    void OutputLogfile(const wchar_t* format, ...) const;
    void OutputTestLogfile(const wchar_t* format, ...) const;

    // Serialises SubmitLog; exists from program load on, before any instance.
    static KRT_Lock s_cConsoleLock;

private:
    std::atomic<bool> m_bConsoleOutput{false};
    std::atomic<uint32_t> m_uiLastErrorID{0};
    // Used only under s_cConsoleLock.
    std::unique_ptr<wchar_t[]> m_pFormatBuffer;
};

// SubmitLog through the process's error service, or nothing while there is none (before the
// engine made it, after it went, and in programs that never make one).
template <typename... Args>
void KrtLog(unsigned int code, const wchar_t* module, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, module, format, args...);
}
