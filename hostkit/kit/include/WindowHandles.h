#pragma once
// Window handles for plug-in views: a UUID's 36-character text, whose decimal digits, the
// first seven of them (all when fewer), read as a decimal number give the handle (0 to
// 9999999).
//
// The UUIDs come from a source: libuuid in the product, a seeded generator in tests (the
// same seed gives the same handles). Handles of live windows never collide: a handle that is
// in use is drawn again.
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace hostkit {

class UuidSource {
public:
    virtual ~UuidSource() = default;
    // A UUID in its 36-character text form.
    virtual std::string NextUuidText() = 0;
};

// The system's UUID generator (libuuid).
class SystemUuidSource : public UuidSource {
public:
    std::string NextUuidText() override;
};

// Random-looking version-4 UUID texts from a seeded generator, the same for the same seed.
class SeededUuidSource : public UuidSource {
public:
    explicit SeededUuidSource(uint64_t seed) : m_generator(seed) {}
    std::string NextUuidText() override;

private:
    std::mt19937_64 m_generator;
};

class WindowHandles {
public:
    explicit WindowHandles(std::unique_ptr<UuidSource> source = std::make_unique<SystemUuidSource>());

    // The digit rule on a UUID text.
    static uint32_t HandleFromUuidText(std::string_view text);

    // A fresh number by the digit rule (may equal a live handle: for numbers that are not
    // window handles).
    uint32_t generateID();
    // A handle no live window holds; it is live until Release.
    uint32_t Acquire();
    void Release(uint32_t handle);
    bool IsLive(uint32_t handle) const { return m_live.count(handle) != 0; }

private:
    std::unique_ptr<UuidSource> m_source;
    std::set<uint32_t> m_live;
};

} // namespace hostkit
