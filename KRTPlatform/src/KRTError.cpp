/*
 * Turns an error code, a module name and an optional detail into one log line and sends it to the
 * console, the log file or the test log. SubmitError looks up the code's text, escapes the outside
 * texts and picks the output method; SubmitLog formats its arguments first and passes the result
 * on as the detail. The output methods encode the line as UTF-8 and hand it to KRTLogSink. The
 * last code submitted is kept until GetLastErrorID takes it.
 */
#include "KRTError.h"

#include "KRTAssert.h"
#include "KRTErrorTable.h"
#include "KRTLogFormat.h"
#include "KRTLogSink.h"
#include "KRTLoggedText.h"

#include <cstdarg>

KRT_Lock KRTError::s_cConsoleLock;

namespace {

// The module column is padded and cut to 12 characters so that the texts line up:
// "DownloadManager" appears as "DownloadMana".
constexpr const wchar_t* kLineWithDetail = L"[%-12.12ls] : %s [%s]\n";
constexpr const wchar_t* kLineWithoutDetail = L"[%-12.12ls] : %s\n";

std::string EncodedLine(const wchar_t* format, va_list args) {
    return KRTLogFormat::EncodeUtf8(KRTLogFormat::FormatLine(format, args));
}

} // namespace

KRTError::KRTError() : m_pFormatBuffer(new wchar_t[kFormatBufferSize]()) {}

KRTError::~KRTError() = default;

// A code without a table entry gives an empty string, so its line still goes out but without a
// text.
std::wstring KRTError::GetErrorString(unsigned int code) const {
    const wchar_t* text = KRTErrorTable::Find(code);
    return text ? std::wstring(text) : std::wstring();
}

void KRTError::SubmitError(unsigned int code, const wchar_t* module, const wchar_t* detail,
                           KRT_ERROR_OUTPUT_MODE mode) {
    KRT_ASSERT(module);
    // Stored before the mode is looked at, so the code is remembered even when the console is off
    // and no line is written.
    m_uiLastErrorID = code;

    void (KRTError::*output)(const wchar_t*, ...) const = nullptr;
    switch (mode) {
    case KRT_OUTPUT_CONSOLE:
        if (!m_bConsoleOutput)
            return;
        output = &KRTError::OutputDebugConsole;
        break;
    case KRT_OUTPUT_LOGFILE:
        output = &KRTError::OutputLogfile;
        break;
    case KRT_OUTPUT_TEST_LOGFILE:
        output = &KRTError::OutputTestLogfile;
        break;
    default:
        return;
    }

    // Module names and details carry texts from outside (commands, names, addresses): written
    // escaped, a line break in them cannot start a made-up line of its own.
    const std::wstring text = GetErrorString(code);
    const std::wstring lineModule = KRTLoggedText::Escaped(module);
    // Module, text and detail go in as arguments, never as the format, so a percent sign in them
    // is not read as a conversion.
    if (detail)
        (this->*output)(kLineWithDetail, lineModule.c_str(), text.c_str(),
                        KRTLoggedText::Escaped(detail).c_str());
    else
        (this->*output)(kLineWithoutDetail, lineModule.c_str(), text.c_str());
}

void KRTError::SubmitLog(unsigned int code, const wchar_t* module, const wchar_t* format, ...) {
    KRT_ASSERT(format);
    m_uiLastErrorID = code;
    if (!m_bConsoleOutput)
        return;

    // The lock must stay held until SubmitError returns, because the detail it reads is the shared
    // format buffer that another SubmitLog call would overwrite.
    KRT_LockGuard guard(s_cConsoleLock);
    va_list args;
    va_start(args, format);
    KRTLogFormat::FormatCut(m_pFormatBuffer.get(), kFormatBufferSize, format, args);
    va_end(args);
    SubmitError(code, module, m_pFormatBuffer.get(), KRT_OUTPUT_CONSOLE);
}

// Reads and clears in one atomic step, so two threads asking at once cannot both take the same
// stored code; 0 means nothing was submitted since the last call.
unsigned int KRTError::GetLastErrorID() {
    return m_uiLastErrorID.exchange(0);
}

void KRTError::SetConsoleTextColor(KRT_CONSOLE_TEXT_COLOR) {}

void KRTError::SetColorForErrorCode(unsigned int) {}

void KRTError::SetConsoleOutput(bool enabled) {
    m_bConsoleOutput = enabled;
}

bool KRTError::IsConsoleOutput() const {
    return m_bConsoleOutput;
}

void KRTError::OutputDebugConsole(const wchar_t* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = EncodedLine(format, args);
    va_end(args);
    KRTLogSink::WriteToStandardOutput(line);
    if (m_bConsoleOutput)
        KRTLogSink::AppendToCacheFile(L"quelm_console.log", line);
}

void KRTError::OutputLogfile(const wchar_t* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = EncodedLine(format, args);
    va_end(args);
    KRTLogSink::AppendToCacheFile(L"quelm_log.log", line);
}

void KRTError::OutputTestLogfile(const wchar_t* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = EncodedLine(format, args);
    va_end(args);
    KRTLogSink::AppendToCacheFile(L"quelm_test.log", line);
}
