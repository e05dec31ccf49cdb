#include "ConvertUTF.h"

#include "KRTAssert.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

namespace {

constexpr UTF32 kReplacementChar = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxLegalUtf32 = 0x10FFFF;
constexpr UTF32 kHighSurrogateStart = 0xD800;
constexpr UTF32 kHighSurrogateEnd = 0xDBFF;
constexpr UTF32 kLowSurrogateStart = 0xDC00;
constexpr UTF32 kLowSurrogateEnd = 0xDFFF;
constexpr UTF32 kSupplementaryBase = 0x10000;

constexpr bool IsHighSurrogate(UTF32 ch) {
    return ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd;
}
constexpr bool IsLowSurrogate(UTF32 ch) {
    return ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd;
}
constexpr bool IsSurrogate(UTF32 ch) {
    return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd;
}

// Bytes that follow each lead byte. Continuation bytes count as one-byte sequences so that
// the legality check refuses them; the lead bytes of the retired five- and six-byte forms
// keep their lengths, so such a sequence cut by the end of the input reports "exhausted".
constexpr std::array<unsigned char, 256> MakeTrailingBytes() {
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        if (byte < 0xC0)
            table[byte] = 0;
        else if (byte < 0xE0)
            table[byte] = 1;
        else if (byte < 0xF0)
            table[byte] = 2;
        else if (byte < 0xF8)
            table[byte] = 3;
        else if (byte < 0xFC)
            table[byte] = 4;
        else
            table[byte] = 5;
    }
    return table;
}
constexpr std::array<unsigned char, 256> kTrailingBytes = MakeTrailingBytes();

// Indexed by sequence length.
constexpr UTF8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
constexpr UTF8 kLeadValueMask[5] = {0x00, 0x7F, 0x1F, 0x0F, 0x07};

// `length` bytes are known to be readable.
bool IsLegalUtf8(const UTF8* source, long length) {
    if (length < 1 || length > 4)
        return false;
    const UTF8 lead = source[0];
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4)
        return false;
    for (long i = 1; i < length; ++i) {
        if (source[i] < 0x80 || source[i] > 0xBF)
            return false;
    }
    if (length >= 2) {
        // Overlong forms, surrogates and values above U+10FFFF show in the second byte.
        const UTF8 second = source[1];
        switch (lead) {
        case 0xE0:
            return second >= 0xA0;
        case 0xED:
            return second <= 0x9F;
        case 0xF0:
            return second >= 0x90;
        case 0xF4:
            return second <= 0x8F;
        default:
            break;
        }
    }
    return true;
}

// Only for sequences that passed IsLegalUtf8, so the value is a Unicode scalar value.
UTF32 DecodeUtf8(const UTF8* source, long length) {
    UTF32 ch = source[0] & kLeadValueMask[length];
    for (long i = 1; i < length; ++i)
        ch = (ch << 6) | (source[i] & 0x3F);
    return ch;
}

// ch is at most U+10FFFF.
long Utf8Length(UTF32 ch) {
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    return 4;
}

void EncodeUtf8(UTF32 ch, long length, UTF8* target) {
    for (long i = length - 1; i > 0; --i) {
        target[i] = static_cast<UTF8>(0x80 | (ch & 0x3F));
        ch >>= 6;
    }
    target[0] = static_cast<UTF8>(ch | kFirstByteMark[length]);
}

// Each writer stores one value and answers false, storing nothing, when the target has no
// room for it.
bool WriteUtf8(UTF32 ch, UTF8*& target, const UTF8* targetEnd) {
    const long length = Utf8Length(ch);
    if (targetEnd - target < length)
        return false;
    EncodeUtf8(ch, length, target);
    target += length;
    return true;
}

// A value above U+FFFF becomes a surrogate pair; ch is at most U+10FFFF.
bool WriteUtf16(UTF32 ch, UTF16*& target, const UTF16* targetEnd) {
    if (ch <= kMaxBmp) {
        if (target >= targetEnd)
            return false;
        *target++ = static_cast<UTF16>(ch);
        return true;
    }
    if (targetEnd - target < 2)
        return false;
    const UTF32 offset = ch - kSupplementaryBase;
    *target++ = static_cast<UTF16>(kHighSurrogateStart + (offset >> 10));
    *target++ = static_cast<UTF16>(kLowSurrogateStart + (offset & 0x3FF));
    return true;
}

template <typename Unit> bool WriteUtf32(UTF32 ch, Unit*& target, const Unit* targetEnd) {
    if (target >= targetEnd)
        return false;
    *target++ = static_cast<Unit>(ch);
    return true;
}

// Reads one value from UTF-16. On failure the cursor stays at the offending unit.
ConversionResult ReadUtf16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags,
                           UTF32& ch) {
    const UTF16* cursor = source;
    ch = *cursor++;
    if (IsHighSurrogate(ch)) {
        if (cursor >= sourceEnd)
            return sourceExhausted;
        const UTF32 low = *cursor;
        if (IsLowSurrogate(low)) {
            ch = ((ch - kHighSurrogateStart) << 10) + (low - kLowSurrogateStart) +
                 kSupplementaryBase;
            ++cursor;
        } else if (flags == strictConversion) {
            return sourceIllegal;
        }
    } else if (flags == strictConversion && IsLowSurrogate(ch)) {
        return sourceIllegal;
    }
    source = cursor;
    return conversionOK;
}

// ReadUtf16 with the flags bound, in the form Transcode calls.
auto Utf16Reader(ConversionFlags flags) {
    return [flags](const UTF16*& source, const UTF16* sourceEnd, UTF32& ch) {
        return ReadUtf16(source, sourceEnd, flags, ch);
    };
}

// Reads one value from UTF-8. On failure the cursor stays at the start of the sequence.
ConversionResult ReadUtf8(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch) {
    const long length = kTrailingBytes[*source] + 1;
    if (length > sourceEnd - source)
        return sourceExhausted;
    if (!IsLegalUtf8(source, length))
        return sourceIllegal;
    ch = DecodeUtf8(source, length);
    source += length;
    return conversionOK;
}

template <typename Source, typename Target>
void CheckCursors(const Source* const* sourceStart, const Source* sourceEnd,
                  Target* const* targetStart, const Target* targetEnd) {
    KRT_ASSERT(sourceStart != nullptr && targetStart != nullptr);
    KRT_ASSERT(*sourceStart <= sourceEnd && *targetStart <= targetEnd);
}

template <typename Unit>
ConversionResult Utf32UnitsToUtf8(const Unit** sourceStart, const Unit* sourceEnd,
                                  UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags) {
    CheckCursors(sourceStart, sourceEnd, targetStart, targetEnd);
    ConversionResult result = conversionOK;
    const Unit* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = static_cast<UTF32>(*source);
        if (ch < 0x80 && target < targetEnd) {
            *target++ = static_cast<UTF8>(ch);
            ++source;
            continue;
        }
        bool tooLarge = false;
        if (IsSurrogate(ch)) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            ch = kReplacementChar;
        } else if (ch > kMaxLegalUtf32) {
            ch = kReplacementChar;
            tooLarge = true;
        }
        // Not WriteUtf8: on this hot path g++ makes that about a third slower.
        const long length = Utf8Length(ch);
        if (targetEnd - target < length) {
            result = targetExhausted;
            break;
        }
        EncodeUtf8(ch, length, target);
        target += length;
        ++source;
        if (tooLarge)
            result = sourceIllegal; // replaced; the conversion goes on
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Copies the ASCII bytes at source while target has room.
template <typename Unit>
void CopyAscii(const UTF8*& source, const UTF8* sourceEnd, Unit*& target, const Unit* targetEnd) {
    const ptrdiff_t room = std::min(sourceEnd - source, targetEnd - target);
    ptrdiff_t run = 0;
    while (run < room && source[run] < 0x80) {
        target[run] = static_cast<Unit>(source[run]);
        ++run;
    }
    source += run;
    target += run;
}

// Moves value after value with read (a Read* function) and write (a Write* function). A
// value the target has no room for stays unread.
template <typename Source, typename Target, typename Read, typename Write>
ConversionResult Transcode(const Source** sourceStart, const Source* sourceEnd,
                           Target** targetStart, Target* targetEnd, Read read, Write write) {
    CheckCursors(sourceStart, sourceEnd, targetStart, targetEnd);
    ConversionResult result = conversionOK;
    const Source* source = *sourceStart;
    Target* target = *targetStart;
    while (source < sourceEnd) {
        if constexpr (std::is_same_v<Source, UTF8>) {
            // Runs of ASCII, the bulk of the engine's text, skip the sequence checks.
            if (*source < 0x80 && target < targetEnd) {
                CopyAscii(source, sourceEnd, target, targetEnd);
                continue;
            }
        }
        const Source* start = source;
        UTF32 ch = 0;
        result = read(source, sourceEnd, ch);
        if (result != conversionOK)
            break;
        if (!write(ch, target, targetEnd)) {
            source = start;
            result = targetExhausted;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags) {
    CheckCursors(sourceStart, sourceEnd, targetStart, targetEnd);
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        const UTF32 ch = *source;
        if (ch <= kMaxBmp) {
            if (IsSurrogate(ch)) {
                if (flags == strictConversion) {
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16>(kReplacementChar);
            } else {
                *target++ = static_cast<UTF16>(ch);
            }
        } else if (ch > kMaxLegalUtf32) {
            if (flags == strictConversion)
                result = sourceIllegal; // skipped; the conversion goes on
            else
                *target++ = static_cast<UTF16>(kReplacementChar);
        } else if (!WriteUtf16(ch, target, targetEnd)) {
            result = targetExhausted;
            break;
        }
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags) {
    return Transcode(sourceStart, sourceEnd, targetStart, targetEnd, Utf16Reader(flags),
                     WriteUtf32<UTF32>);
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags) {
    // A lenient unpaired surrogate is written as it is.
    return Transcode(sourceStart, sourceEnd, targetStart, targetEnd, Utf16Reader(flags), WriteUtf8);
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags) {
    return Utf32UnitsToUtf8(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

ConversionResult ConvertWidetoUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd,
                                   UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags) {
    return Utf32UnitsToUtf8(sourceStart, sourceEnd, targetStart, targetEnd, flags);
}

// Legal UTF-8 holds neither surrogates nor values above U+10FFFF, so the flag changes
// nothing in the conversions from UTF-8.

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd, ConversionFlags) {
    return Transcode(sourceStart, sourceEnd, targetStart, targetEnd, ReadUtf8, WriteUtf16);
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF32** targetStart, UTF32* targetEnd, ConversionFlags) {
    return Transcode(sourceStart, sourceEnd, targetStart, targetEnd, ReadUtf8, WriteUtf32<UTF32>);
}

ConversionResult ConvertUTF8toWide(const UTF8** sourceStart, const UTF8* sourceEnd,
                                   wchar_t** targetStart, wchar_t* targetEnd, ConversionFlags) {
    return Transcode(sourceStart, sourceEnd, targetStart, targetEnd, ReadUtf8, WriteUtf32<wchar_t>);
}

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    if (source == nullptr || source >= sourceEnd)
        return false;
    const long length = kTrailingBytes[*source] + 1;
    if (length > sourceEnd - source)
        return false;
    return IsLegalUtf8(source, length);
}
