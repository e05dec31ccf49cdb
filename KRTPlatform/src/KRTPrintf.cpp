/*
 * Lets wide printf calls use %s for wide strings on Linux, where the C library expects %ls for
 * them. The formatting calls first rewrite the format, then hand it to the C library. Stream
 * output is formatted completely in memory before WriteText sends it, so the same call works on
 * wide and on byte streams. The variadic functions only collect their arguments for the va_list
 * ones.
 */
#include "KRTPrintf.h"

#include "KRTAssert.h"
#include "UtfConverter.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string_view>

namespace {

using LinuxFormat = std::unique_ptr<wchar_t[]>;

LinuxFormat ToLinuxForm(const wchar_t* format) {
    KRT_ASSERT(format != nullptr);
    return LinuxFormat(krt_convert_format_string_to_linux_form(format));
}

struct FreeDeleter {
    void operator()(wchar_t* text) const { std::free(text); }
};

// Most lines fit here; longer ones are formatted again into a growing memory stream.
constexpr size_t kShortTextLength = 1024;

// Asking with mode 0 reads the stream's orientation without setting it; a stream that has none yet
// takes the UTF-8 path. Both paths return the number of wide characters, not of bytes, or -1 on
// failure.
int WriteText(FILE* stream, std::wstring_view text) {
    if (std::fwide(stream, 0) > 0) {
        for (const wchar_t c : text) {
            if (std::fputwc(c, stream) == WEOF)
                return -1;
        }
        return static_cast<int>(text.size());
    }
    const std::string bytes = UtfConverter::ToUtf8Lenient(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return -1;
    return static_cast<int>(text.size());
}

} // namespace

// Returns a new[] array that the caller must release with delete[]. Each %s pair needs one extra
// character: "a=%s" has 4 characters and one pair, so 6 are allocated with the terminator. A
// format that already says %ls stays as it is.
wchar_t* krt_convert_format_string_to_linux_form(const wchar_t* format) {
    KRT_ASSERT(format != nullptr);
    const std::wstring_view text(format);
    size_t pairs = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == L'%' && text[i + 1] == L's')
            ++pairs;
    }
    auto* result = new wchar_t[text.size() + pairs + 1];
    wchar_t* out = result;
    for (size_t i = 0; i < text.size(); ++i) {
        *out++ = text[i];
        if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L's')
            *out++ = L'l';
    }
    *out = L'\0';
    return result;
}

int krt_vfwprintf(FILE* stream, const wchar_t* format, va_list args) {
    const LinuxFormat linuxFormat = ToLinuxForm(format);
    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }

    wchar_t shortText[kShortTextLength];
    va_list firstTry;
    // A va_list can be walked only once, so the first try works on a copy and leaves args for the
    // second pass.
    va_copy(firstTry, args);
    const int shortCount = std::vswprintf(shortText, kShortTextLength, linuxFormat.get(), firstTry);
    va_end(firstTry);
    if (shortCount >= 0)
        return WriteText(stream, std::wstring_view(shortText, static_cast<size_t>(shortCount)));

    // Too long for the short buffer, or a formatting error: a memory stream tells them apart.
    wchar_t* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_wmemstream(&buffer, &length);
    if (memory == nullptr)
        return -1;
    const int count = std::vfwprintf(memory, linuxFormat.get(), args);
    // Closing comes before any use of the buffer because it brings buffer and length up to date.
    // The buffer comes from malloc and is owned from here on, so the failure return frees it too.
    const bool closed = std::fclose(memory) == 0;
    const std::unique_ptr<wchar_t, FreeDeleter> text(buffer);
    if (count < 0 || !closed)
        return -1;
    return WriteText(stream, std::wstring_view(text.get(), length));
}

int krt_fwprintf(FILE* stream, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = krt_vfwprintf(stream, format, args);
    va_end(args);
    return result;
}

int krt_vwprintf(const wchar_t* format, va_list args) {
    return krt_vfwprintf(stdout, format, args);
}

int krt_wprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = krt_vfwprintf(stdout, format, args);
    va_end(args);
    return result;
}

// Returns the length without the terminator, or a negative value when the text does not fit:
// "hello" needs a size of at least 6.
int krt_vswprintf(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    const LinuxFormat linuxFormat = ToLinuxForm(format);
    KRT_ASSERT(buffer != nullptr || size == 0);
    if (size > 0)
        buffer[0] = L'\0';
    const int result = std::vswprintf(buffer, size, linuxFormat.get(), args);
    // The C library leaves a cut text unterminated.
    if (result < 0 && size > 0)
        buffer[size - 1] = L'\0';
    return result;
}

int krt_swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = krt_vswprintf(buffer, size, format, args);
    va_end(args);
    return result;
}
