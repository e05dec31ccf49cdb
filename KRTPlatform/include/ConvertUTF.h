#pragma once
// The Unicode conversion routines with the reference behaviour of the Unicode
// consortium's published conversion code. Each takes the address of a source cursor,
// the source end, the address of a target cursor and the target end; on return both
// cursors point past what was converted, or at the start of the offending unit.
#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;

enum ConversionResult {
    conversionOK = 0,    // conversion successful
    sourceExhausted = 1, // partial character in source, but hit end
    targetExhausted = 2, // insufficient room in target for conversion
    sourceIllegal = 3    // source sequence is illegal or malformed
};

enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags);
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// The UTF-32 conversions to and from UTF-8 over the engine's wide characters, which hold
// UTF-32; a negative wide character counts as a value above U+10FFFF.
ConversionResult ConvertUTF8toWide(const UTF8** sourceStart, const UTF8* sourceEnd,
                                   wchar_t** targetStart, wchar_t* targetEnd,
                                   ConversionFlags flags);
ConversionResult ConvertWidetoUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd,
                                   UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
