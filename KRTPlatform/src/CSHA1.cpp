/*
 * Computes a SHA-1 digest over bytes that arrive in pieces. Update gathers input in a 64-byte
 * buffer and passes each full block to Transform, which mixes it into the five state words; Final
 * pads the message, writes the digest and wipes the working state. HashFile only feeds a file's
 * bytes to Update, so the caller still runs Final before reading the result through ReportHash or
 * GetHash. After Final, Reset must come before more input.
 */
#include "CSHA1.h"

#include "KRTAssert.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t FILE_PIECE = 8000;

// bits must lie in 1 to 31, since a shift by 32 is undefined; the callers here use 1, 5 and 30.
uint32_t RotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

uint32_t LoadBigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreBigEndian32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// The compiler may drop a plain memset of memory that is not read again.
void SecureZero(void* p, size_t n) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    while (n-- > 0)
        *bytes++ = 0;
}

} // namespace

CSHA1::CSHA1() {
    std::memset(m_digest, 0, sizeof m_digest);
    Reset();
}

CSHA1::~CSHA1() {
    Wipe();
    SecureZero(m_digest, sizeof m_digest);
}

// m_digest is left alone, so the last result stays readable until the next Final.
void CSHA1::Reset() {
    m_state[0] = 0x67452301u;
    m_state[1] = 0xEFCDAB89u;
    m_state[2] = 0x98BADCFEu;
    m_state[3] = 0x10325476u;
    m_state[4] = 0xC3D2E1F0u;
    m_count[0] = m_count[1] = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_finalized = false;
}

void CSHA1::Wipe() {
    SecureZero(m_state, sizeof m_state);
    SecureZero(m_count, sizeof m_count);
    SecureZero(m_buffer, sizeof m_buffer);
}

void CSHA1::Update(const unsigned char* data, size_t length) {
    KRT_ASSERT(!m_finalized);
    if (length == 0)
        return;
    KRT_ASSERT(data);

    // The bit count also gives the buffer's fill level, so this is read before the count moves on.
    size_t used = (m_count[0] >> 3) & 63;
    const uint64_t bits = (uint64_t{m_count[1]} << 32 | m_count[0]) + uint64_t{length} * 8;
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    if (used + length < 64) {
        std::memcpy(m_buffer + used, data, length);
        return;
    }
    // With 60 bytes buffered and 100 arriving, 4 complete the buffer, 64 are hashed straight from
    // data and 32 stay buffered.
    size_t consumed = 64 - used;
    std::memcpy(m_buffer + used, data, consumed);
    Transform(m_buffer);
    for (; consumed + 64 <= length; consumed += 64)
        Transform(data + consumed);
    std::memcpy(m_buffer, data + consumed, length - consumed);
}

void CSHA1::Final() {
    KRT_ASSERT(!m_finalized);
    unsigned char length[8];
    // The length is saved first because the padding goes through Update, which would count it as
    // message bits.
    StoreBigEndian32(length, m_count[1]);
    StoreBigEndian32(length + 4, m_count[0]);

    static const unsigned char padding[64] = {0x80};
    const size_t used = (m_count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 bytes used take 53 more, while 60
    // used take 60 and spill into a second block.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, sizeof length);

    for (int i = 0; i < 5; ++i)
        StoreBigEndian32(m_digest + 4 * i, m_state[i]);
    Wipe();
    // Set last, because the Update calls above assert that it is still false.
    m_finalized = true;
}

void CSHA1::ReportHash(std::string& out, unsigned char type) const {
    if (type != REPORT_HEX && type != REPORT_DIGITS) {
        out = "Error: Unknown report type!";
        return;
    }
    char piece[4];
    for (unsigned char byte : m_digest) {
        std::snprintf(piece, sizeof piece, type == REPORT_HEX ? "%02X" : "%u", byte);
        out += piece;
    }
}

void CSHA1::ReportHash(char* out, unsigned char type) const {
    KRT_ASSERT(out);
    // Hex and digit reports append, so out must already hold a terminated string, with room for up
    // to 40 or 60 more characters and the terminator.
    std::string text = type == REPORT_HEX || type == REPORT_DIGITS ? std::string(out) : "";
    ReportHash(text, type);
    std::memcpy(out, text.c_str(), text.size() + 1);
}

void CSHA1::GetHash(unsigned char* out) const {
    KRT_ASSERT(out);
    std::memcpy(out, m_digest, sizeof m_digest);
}

bool CSHA1::HashFile(const char* path) {
    if (!path)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return false;
    unsigned char piece[FILE_PIECE];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0)
        Update(piece, n);
    // fread returns 0 both at the end and on an error; after an error the bytes already read
    // remain in the state.
    return !std::ferror(file.get());
}

void CSHA1::Transform(const unsigned char* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBigEndian32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    SecureZero(w, sizeof w);
}
