#include "CRC32.h"

#include "KRTAssert.h"
#include "KRT_StreamingCopy.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Slicing by 8: TABLES[k][n] is the register change caused by byte n followed by k zero
// bytes, so eight bytes fold into the register with eight independent lookups.
constexpr size_t SLICE = 8;

constexpr std::array<std::array<uint32_t, 256>, SLICE> MakeSlicingTables() {
    std::array<std::array<uint32_t, 256>, SLICE> tables{};
    tables[0] = CRC32::W32_TABLE;
    for (size_t k = 1; k < SLICE; ++k)
        for (size_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    return tables;
}

constexpr auto TABLES = MakeSlicingTables();

// Polynomial arithmetic modulo the CRC polynomial in the reflected bit order (bit 31 is
// the coefficient of x^0). Feeding n zero bytes multiplies the register by x^(8n).
constexpr uint32_t TimesX(uint32_t a) {
    return (a & 1) ? (a >> 1) ^ crc32_tables::POLYNOMIAL : a >> 1;
}

constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = TimesX(b);
    }
    return product;
}

constexpr uint32_t XPowerOfBytes(size_t bytes) {
    uint32_t power = 1u << 31;
    for (size_t i = 0; i < 8 * bytes; ++i)
        power = TimesX(power);
    return power;
}

// One register alone is bound by the latency of its lookup chain. Three registers run
// over three neighbouring lanes in parallel; the lanes are then joined, which is exact
// because the register after lane + more = register shifted over more, XOR the register
// of more alone.
constexpr size_t LANE = 4096;
constexpr uint32_t X_POWER_LANE = XPowerOfBytes(LANE);

inline uint64_t LoadLittleEndian64(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline uint32_t FoldEightBytes(uint32_t value, const unsigned char* p) {
    const uint64_t word = LoadLittleEndian64(p) ^ value;
    return TABLES[7][word & 0xFF] ^ TABLES[6][(word >> 8) & 0xFF] ^ TABLES[5][(word >> 16) & 0xFF] ^
           TABLES[4][(word >> 24) & 0xFF] ^ TABLES[3][(word >> 32) & 0xFF] ^
           TABLES[2][(word >> 40) & 0xFF] ^ TABLES[1][(word >> 48) & 0xFF] ^ TABLES[0][word >> 56];
}

uint32_t Step(uint32_t value, const unsigned char* data, size_t length) {
    while (length >= 3 * LANE) {
        uint32_t first = value, second = 0, third = 0;
        for (size_t i = 0; i < LANE; i += SLICE) {
            first = FoldEightBytes(first, data + i);
            second = FoldEightBytes(second, data + LANE + i);
            third = FoldEightBytes(third, data + 2 * LANE + i);
        }
        value = MultiplyModP(MultiplyModP(first, X_POWER_LANE) ^ second, X_POWER_LANE) ^ third;
        data += 3 * LANE;
        length -= 3 * LANE;
    }
    for (; length >= SLICE; data += SLICE, length -= SLICE)
        value = FoldEightBytes(value, data);
    for (; length > 0; ++data, --length)
        value = (value >> 8) ^ CRC32::W32_TABLE[(value ^ *data) & 0xFF];
    return value;
}

#if defined(__x86_64__)

// Folding with carry-less multiplication. Sixteen bytes loaded little-endian are a
// polynomial A of degree < 128 (bit j is the coefficient of x^(127 - j)); its low half H
// and high half L give A = H x^64 + L. Moved D bits further on, A x^D is congruent to
// H (x^(D+64) mod P) + L (x^D mod P), two products of degree < 96 that are XORed into the
// block found there, which leaves the checksum unchanged. A carry-less product of two
// reflected 64-bit halves comes out as the product times x, hence the constants x^(D+63)
// and x^(D-1). The one block left at the end, followed by the last bytes, is then run
// through the tables from a register of 0.
constexpr uint64_t ReflectedPower(size_t power) {
    uint32_t value = 1u << 31; // x^0
    for (size_t i = 0; i < power; ++i)
        value = TimesX(value);
    return uint64_t{value} << 32; // the coefficient of x^e at bit 63 - e
}

constexpr size_t FOLD_LANES = 4;
constexpr uint64_t FOLD_512_HIGH = ReflectedPower(512 + 63), FOLD_512_LOW = ReflectedPower(512 - 1);
constexpr uint64_t FOLD_128_HIGH = ReflectedPower(128 + 63), FOLD_128_LOW = ReflectedPower(128 - 1);
constexpr uint64_t FOLD_2048_HIGH = ReflectedPower(2048 + 63),
                   FOLD_2048_LOW = ReflectedPower(2048 - 1);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                         _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// At least 16 x FOLD_LANES bytes.
__attribute__((target("pclmul,sse2"))) uint32_t
FoldedStep(uint32_t value, const unsigned char* data, size_t length) {
    const __m128i by512 =
        _mm_set_epi64x(static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH));
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(FOLD_128_LOW), static_cast<long long>(FOLD_128_HIGH));
    // The register is the same as its value XORed into the first four bytes.
    __m128i lane0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(value)));
    __m128i lane1 = Load(data + 16), lane2 = Load(data + 32), lane3 = Load(data + 48);
    data += 16 * FOLD_LANES;
    length -= 16 * FOLD_LANES;
    for (; length >= 16 * FOLD_LANES; data += 16 * FOLD_LANES, length -= 16 * FOLD_LANES) {
        lane0 = _mm_xor_si128(Fold(lane0, by512), Load(data));
        lane1 = _mm_xor_si128(Fold(lane1, by512), Load(data + 16));
        lane2 = _mm_xor_si128(Fold(lane2, by512), Load(data + 32));
        lane3 = _mm_xor_si128(Fold(lane3, by512), Load(data + 48));
    }
    __m128i last = _mm_xor_si128(Fold(lane0, by128), lane1);
    last = _mm_xor_si128(Fold(last, by128), lane2);
    last = _mm_xor_si128(Fold(last, by128), lane3);
    for (; length >= 16; data += 16, length -= 16)
        last = _mm_xor_si128(Fold(last, by128), Load(data));
    unsigned char block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), last);
    return Step(Step(0, block, sizeof block), data, length);
}

#define QUELM_WIDE_FOLD __attribute__((target("avx512f,pclmul,vpclmulqdq")))

QUELM_WIDE_FOLD inline __m512i WideFold(__m512i blocks, __m512i constants) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(blocks, constants, 0x00),
                            _mm512_clmulepi64_epi128(blocks, constants, 0x11));
}

QUELM_WIDE_FOLD inline __m512i WideLoad(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

// The same folding with four blocks in each 64-byte register (one carry-less multiplication
// instruction does all four) and four such registers: 256 bytes a step. At least 256 bytes.
// The constants of one fold repeated in each 16-byte block of a register.
QUELM_WIDE_FOLD inline __m512i WideConstants(uint64_t high, uint64_t low) {
    const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

// The four blocks of the last register, 16 bytes apart, folded into one, then the bytes
// left (fewer than 64).
QUELM_WIDE_FOLD uint32_t WideFinish(__m512i last, const unsigned char* data, size_t length) {
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(FOLD_128_LOW), static_cast<long long>(FOLD_128_HIGH));
    unsigned char blocks[64];
    _mm512_storeu_si512(blocks, last);
    __m128i block = Load(blocks);
    for (size_t at = 16; at < sizeof blocks; at += 16)
        block = _mm_xor_si128(Fold(block, by128), Load(blocks + at));
    for (; length >= 16; data += 16, length -= 16)
        block = _mm_xor_si128(Fold(block, by128), Load(data));
    unsigned char bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
    return Step(Step(0, bytes, sizeof bytes), data, length);
}

QUELM_WIDE_FOLD uint32_t WideFoldedStep(uint32_t value, const unsigned char* data, size_t length) {
    const __m512i by2048 = WideConstants(FOLD_2048_HIGH, FOLD_2048_LOW);
    const __m512i by512 = WideConstants(FOLD_512_HIGH, FOLD_512_LOW);
    __m512i lane0 =
        _mm512_xor_si512(WideLoad(data), _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, static_cast<int>(value)));
    __m512i lane1 = WideLoad(data + 64), lane2 = WideLoad(data + 128), lane3 = WideLoad(data + 192);
    data += 256;
    length -= 256;
    for (; length >= 256; data += 256, length -= 256) {
        lane0 = _mm512_xor_si512(WideFold(lane0, by2048), WideLoad(data));
        lane1 = _mm512_xor_si512(WideFold(lane1, by2048), WideLoad(data + 64));
        lane2 = _mm512_xor_si512(WideFold(lane2, by2048), WideLoad(data + 128));
        lane3 = _mm512_xor_si512(WideFold(lane3, by2048), WideLoad(data + 192));
    }
    __m512i last = _mm512_xor_si512(WideFold(lane0, by512), lane1);
    last = _mm512_xor_si512(WideFold(last, by512), lane2);
    last = _mm512_xor_si512(WideFold(last, by512), lane3);
    for (; length >= 64; data += 64, length -= 64)
        last = _mm512_xor_si512(WideFold(last, by512), WideLoad(data));
    return WideFinish(last, data, length);
}

QUELM_WIDE_FOLD void WideStream(unsigned char* to, __m512i bytes) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to), bytes);
}

// WideFoldedStep with every 64 bytes loaded also streamed to destination, which must be
// 64-byte aligned: the copy costs no second read of data, and runs while the folds wait
// on their multiplications. At least 256 bytes.
QUELM_WIDE_FOLD uint32_t WideFoldedCopy(uint32_t value, unsigned char* to,
                                        const unsigned char* data, size_t length) {
    const __m512i by2048 = WideConstants(FOLD_2048_HIGH, FOLD_2048_LOW);
    const __m512i by512 = WideConstants(FOLD_512_HIGH, FOLD_512_LOW);
    __m512i lane0 = WideLoad(data), lane1 = WideLoad(data + 64), lane2 = WideLoad(data + 128),
            lane3 = WideLoad(data + 192);
    WideStream(to, lane0);
    WideStream(to + 64, lane1);
    WideStream(to + 128, lane2);
    WideStream(to + 192, lane3);
    lane0 = _mm512_xor_si512(lane0, _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     static_cast<int>(value)));
    data += 256;
    to += 256;
    length -= 256;
    for (; length >= 256; data += 256, to += 256, length -= 256) {
        const __m512i a = WideLoad(data), b = WideLoad(data + 64), c = WideLoad(data + 128),
                      d = WideLoad(data + 192);
        WideStream(to, a);
        WideStream(to + 64, b);
        WideStream(to + 128, c);
        WideStream(to + 192, d);
        lane0 = _mm512_xor_si512(WideFold(lane0, by2048), a);
        lane1 = _mm512_xor_si512(WideFold(lane1, by2048), b);
        lane2 = _mm512_xor_si512(WideFold(lane2, by2048), c);
        lane3 = _mm512_xor_si512(WideFold(lane3, by2048), d);
    }
    __m512i last = _mm512_xor_si512(WideFold(lane0, by512), lane1);
    last = _mm512_xor_si512(WideFold(last, by512), lane2);
    last = _mm512_xor_si512(WideFold(last, by512), lane3);
    for (; length >= 64; data += 64, to += 64, length -= 64) {
        const __m512i a = WideLoad(data);
        WideStream(to, a);
        last = _mm512_xor_si512(WideFold(last, by512), a);
    }
    // Streamed stores are ordered with later ones only after a fence.
    _mm_sfence();
    std::memcpy(to, data, length);
    return WideFinish(last, data, length);
}

bool ProcessorHasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

bool ProcessorHasWideCarrylessMultiply() {
    static const bool has = ProcessorHasCarrylessMultiply() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("vpclmulqdq");
    return has;
}

#else

uint32_t FoldedStep(uint32_t value, const unsigned char* data, size_t length) {
    return Step(value, data, length);
}

uint32_t WideFoldedStep(uint32_t value, const unsigned char* data, size_t length) {
    return Step(value, data, length);
}

uint32_t WideFoldedCopy(uint32_t value, unsigned char* to, const unsigned char* data,
                        size_t length) {
    std::memcpy(to, data, length);
    return Step(value, data, length);
}

bool ProcessorHasCarrylessMultiply() {
    return false;
}

bool ProcessorHasWideCarrylessMultiply() {
    return false;
}

#endif

// Below this the tables are as fast.
constexpr size_t FOLD_MINIMUM = 256;

} // namespace

bool CRC32::HasMethod(Method method) {
    switch (method) {
    case Method::Tables:
        return true;
    case Method::CarrylessMultiply:
        return ProcessorHasCarrylessMultiply();
    case Method::WideCarrylessMultiply:
        return ProcessorHasWideCarrylessMultiply();
    }
    return false;
}

void CRC32::Update(const unsigned char* data, size_t length) {
    Update(data, length, Method::WideCarrylessMultiply);
}

void CRC32::Update(const unsigned char* data, size_t length, Method method) {
    if (length == 0)
        return;
    KRT_ASSERT(data);
    if (length >= FOLD_MINIMUM && method == Method::WideCarrylessMultiply &&
        ProcessorHasWideCarrylessMultiply())
        m_crc = WideFoldedStep(m_crc, data, length);
    else if (length >= FOLD_MINIMUM && method != Method::Tables && ProcessorHasCarrylessMultiply())
        m_crc = FoldedStep(m_crc, data, length);
    else
        m_crc = Step(m_crc, data, length);
}

void CRC32::UpdateAndCopy(unsigned char* destination, const unsigned char* data, size_t length) {
    UpdateAndCopy(destination, data, length, Method::WideCarrylessMultiply);
}

void CRC32::UpdateAndCopy(unsigned char* destination, const unsigned char* data, size_t length,
                          Method method) {
    if (length == 0)
        return;
    KRT_ASSERT(destination && data);
    if (length < KRT_StreamingCopy::MINIMUM) {
        Update(data, length, method);
        std::memcpy(destination, data, length);
        return;
    }
    if (method == Method::WideCarrylessMultiply && ProcessorHasWideCarrylessMultiply()) {
        const size_t head = (64 - (reinterpret_cast<uintptr_t>(destination) & 63)) & 63;
        Update(data, head, method);
        std::memcpy(destination, data, head);
        m_crc = WideFoldedCopy(m_crc, destination + head, data + head, length - head);
        return;
    }
    // Otherwise in pieces that stay in the core's first cache between the two passes.
    constexpr size_t PIECE = KRT_StreamingCopy::MINIMUM;
    for (size_t done = 0; done < length; done += PIECE) {
        const size_t step = std::min(PIECE, length - done);
        Update(data + done, step, method);
        KRT_StreamingCopy::Copy(destination + done, data + done, step);
    }
}
