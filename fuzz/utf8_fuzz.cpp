// Feeds arbitrary bytes to the UTF readers as UTF-8, UTF-16 and UTF-32, through targets of
// every small size, and checks that what converts also converts back unchanged.
#include "ConvertUTF.h"
#include "UtfConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Aborts directly instead of through assert, so the checks still run in a build that defines
// NDEBUG.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Exactly sized copies, so the sanitizer sees any read past the end.
template <typename Unit>
std::unique_ptr<Unit[]> Units(const uint8_t* data, size_t size, size_t& count) {
    // The division drops a trailing partial unit: 7 bytes give 3 two-byte units, and the last byte
    // is not used.
    count = size / sizeof(Unit);
    auto units = std::make_unique<Unit[]>(count);
    // An empty input may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (count > 0)
        std::memcpy(units.get(), data, count * sizeof(Unit));
    return units;
}

// Converts the source through one small target that is reused from its start each round, while the
// cursor carries on where the last call stopped.
template <typename S, typename T>
void ConvertInPieces(ConversionResult (*convert)(const S**, const S*, T**, T*, ConversionFlags),
                     const S* source, size_t count, size_t room, ConversionFlags flags) {
    auto target = std::make_unique<T[]>(room);
    const S* cursor = source;
    const S* end = source + count;
    // A round is followed by another only if it consumed at least one unit, so count + 1 rounds
    // are enough.
    for (size_t rounds = 0; rounds <= count; ++rounds) {
        T* out = target.get();
        const S* before = cursor;
        const ConversionResult result = convert(&cursor, end, &out, target.get() + room, flags);
        Check(cursor >= before && cursor <= end);
        Check(out >= target.get() && out <= target.get() + room);
        // With no progress a further call would repeat itself, as when room is 0 or a character
        // needs more units than the target holds.
        if (result != targetExhausted || cursor == before)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t count8 = 0, count16 = 0, count32 = 0;
    const auto utf8 = Units<UTF8>(data, size, count8);
    const auto utf16 = Units<UTF16>(data, size, count16);
    const auto utf32 = Units<UTF32>(data, size, count32);

    // Starts at every offset, so sequences are also entered in their middle and lead bytes meet
    // the end of the buffer.
    for (size_t i = 0; i < count8; ++i)
        isLegalUTF8Sequence(utf8.get() + i, utf8.get() + count8);

    for (const ConversionFlags flags : {strictConversion, lenientConversion}) {
        // The last size fits any whole result: 8 input bytes give room for 36 units.
        for (size_t room : {size_t{0}, size_t{1}, size_t{3}, size_t{4 * (count8 + 1)}}) {
            ConvertInPieces(ConvertUTF8toUTF32, utf8.get(), count8, room, flags);
            ConvertInPieces(ConvertUTF8toUTF16, utf8.get(), count8, room, flags);
            ConvertInPieces(ConvertUTF16toUTF32, utf16.get(), count16, room, flags);
            ConvertInPieces(ConvertUTF16toUTF8, utf16.get(), count16, room, flags);
            ConvertInPieces(ConvertUTF32toUTF8, utf32.get(), count32, room, flags);
            ConvertInPieces(ConvertUTF32toUTF16, utf32.get(), count32, room, flags);
        }
    }

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = UtfConverter::FromUtf8(bytes);
    if (!wide.empty()) {
        std::string kept = bytes;
        // Trailing zeros are not expected back: "ab\0\0" must return as "ab", while a zero between
        // characters must survive.
        while (!kept.empty() && kept.back() == '\0')
            kept.pop_back();
        Check(UtfConverter::ToUtf8(wide) == kept);
    }
    std::wstring units(count16, L'\0');
    for (size_t i = 0; i < count16; ++i)
        units[i] = static_cast<wchar_t>(utf16[i]);
    const std::wstring fromUtf16 = UtfConverter::Utf16ToUtf32(units);
    // A non-empty result is one longer than its input, whatever surrogate pairs it held: 4 units
    // give 5.
    Check(fromUtf16.empty() || fromUtf16.size() == count16 + 1);
    std::wstring wide32(count32, L'\0');
    for (size_t i = 0; i < count32; ++i)
        wide32[i] = static_cast<wchar_t>(utf32[i]);
    UtfConverter::ToUtf8Lenient(wide32);
    return 0;
}
