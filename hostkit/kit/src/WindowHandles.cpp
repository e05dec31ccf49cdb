/*
 * Hands out window handles of up to seven decimal digits that are distinct among the live ones,
 * taken from the digits of UUID texts. Acquire draws until it finds a free handle, counts upwards
 * if the draws run out, and records the result until Release.
 */
#include "WindowHandles.h"

#include "KRTAssert.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace hostkit {

namespace {

constexpr int kHandleDigits = 7;
// Ten to the power of kHandleDigits; the two must change together.
constexpr uint32_t kHandleCount = 10000000; // 0 .. 9999999
// Draws before giving up on the source and counting up from a drawn handle: a fixed source
// (or millions of live windows) must not hang the host.
constexpr int kDraws = 64;

} // namespace

std::string SystemUuidSource::NextUuidText() {
    uuid_t uuid;
    uuid_generate(uuid);
    // 36 characters and the terminating zero.
    char text[37];
    uuid_unparse(uuid, text);
    return std::string(text, 36);
}

std::string SeededUuidSource::NextUuidText() {
    uint64_t high = m_generator();
    uint64_t low = m_generator();
    high = (high & ~0xF000ull) | 0x4000ull;                    // version 4
    low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);      // variant 10
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return std::string(text, 36);
}

WindowHandles::WindowHandles(std::unique_ptr<UuidSource> source) : m_source(std::move(source)) {}

// Skips hex letters and dashes and stops at the seventh decimal digit: "3f2a-91b0-4c77" gives
// 3291047. Fewer digits give a shorter number, none gives 0.
uint32_t WindowHandles::HandleFromUuidText(std::string_view text) {
    uint32_t handle = 0;
    int digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            continue;
        handle = handle * 10 + static_cast<uint32_t>(c - '0');
        if (++digits == kHandleDigits)
            break;
    }
    return handle;
}

uint32_t WindowHandles::generateID() { return HandleFromUuidText(m_source->NextUuidText()); }

uint32_t WindowHandles::Acquire() {
    // With no handle free, the counting loop below would never end.
    KRT_ASSERT(m_live.size() < kHandleCount);
    uint32_t handle = generateID();
    for (int draw = 1; IsLive(handle) && draw < kDraws; ++draw)
        handle = generateID();
    // Wraps from 9999999 to 0, so it reaches a free handle wherever it starts.
    while (IsLive(handle))
        handle = (handle + 1) % kHandleCount;
    m_live.insert(handle);
    return handle;
}

void WindowHandles::Release(uint32_t handle) { m_live.erase(handle); }

} // namespace hostkit
