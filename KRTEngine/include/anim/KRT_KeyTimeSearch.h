#pragma once
// Finding the key a channel shows among keys at explicit times. The switching value
// channels and the clip, command and action channels pick a key by one scan: from a first
// key, the last key of the first run of keys at or before the time. A scene may hold a
// million keys and update their channel every frame, so the scan is answered by binary
// search over the times (or over their running maximum when a file lists them out of
// order), with the same result the scan gives; only tables holding times that are not
// finite numbers are scanned key by key.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

class KRT_KeyTimeSearch {
public:
    // Settles the search for a table of key times; call again whenever the table changes.
    void Rebuild(const float* times, size_t count);

    // With s(i) = offset + times[i] computed in float: the last key of the first run of keys
    // with s(i) <= t that starts at key from or later; none when no key from there on is at
    // or before t. times and count are those of the last Rebuild.
    std::optional<size_t> LastOfFirstRun(const float* times, size_t count, float offset, float t,
                                         size_t from = 0) const;

private:
    static std::optional<size_t> Scan(const float* times, size_t count, float offset, float t,
                                      size_t from);

    // Every time is a finite number: the sums keep the order of the times.
    bool m_bFinite = true;
    bool m_bAscending = true;
    // The largest time up to each key, for tables out of order; empty otherwise.
    std::vector<float> m_vRunningMax;
};

inline void KRT_KeyTimeSearch::Rebuild(const float* times, size_t count) {
    m_bFinite = true;
    m_bAscending = true;
    m_vRunningMax.clear();
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(times[i]))
            m_bFinite = false;
        else if (i > 0 && times[i] < times[i - 1])
            m_bAscending = false;
    }
    if (!m_bFinite || m_bAscending)
        return;
    m_vRunningMax.resize(count);
    float most = times[0];
    for (size_t i = 0; i < count; ++i)
        m_vRunningMax[i] = most = std::max(most, times[i]);
}

inline std::optional<size_t> KRT_KeyTimeSearch::Scan(const float* times, size_t count, float offset,
                                                     float t, size_t from) {
    std::optional<size_t> key;
    for (size_t i = from; i < count; ++i) {
        if (offset + times[i] <= t)
            key = i;
        else if (key)
            break;
    }
    return key;
}

// Adding one float to finite times keeps their order (rounding is monotonic), so whether
// offset + times[i] lies after t is decided by the times, or by their running maximum: the
// first key after t in a scan from key 0 is the first whose running maximum lies after t.
inline std::optional<size_t> KRT_KeyTimeSearch::LastOfFirstRun(const float* times, size_t count,
                                                               float offset, float t,
                                                               size_t from) const {
    if (from >= count)
        return std::nullopt;
    if (!m_bFinite)
        return Scan(times, count, offset, t, from);
    // No sum is at or before a time that is not a number, nor is one that is not a number.
    if (std::isnan(offset) || std::isnan(t))
        return std::nullopt;
    const auto atOrBefore = [offset, t](float time) { return offset + time <= t; };
    if (m_bAscending) {
        const size_t run =
            static_cast<size_t>(std::partition_point(times, times + count, atOrBefore) - times);
        if (from < run)
            return run - 1;
        return std::nullopt;
    }
    if (from == 0 && atOrBefore(times[0])) {
        const float* most = m_vRunningMax.data();
        const size_t after =
            static_cast<size_t>(std::partition_point(most + 1, most + count, atOrBefore) - most);
        return after - 1;
    }
    return Scan(times, count, offset, t, from);
}
