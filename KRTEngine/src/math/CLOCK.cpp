/*
 * Counts seconds up or down by adding the difference between two readings of a time source to a
 * stored time. Nothing ticks in the background: a running clock moves on when get_time is called,
 * which also applies the limit and takes a new stamp.
 */
#include "math/CLOCK.h"

#include "KRTAssert.h"
#include "math/KRTTimer.h"

#include <utility>

namespace {
double SystemSeconds() {
    KRTTimer timer;
    return static_cast<double>(timer.dtime());
}
} // namespace

CLOCK::CLOCK() : CLOCK(SystemSeconds) {}

// The stamp starts at the current reading, so the first reading does not count the whole
// time since the time base began.
CLOCK::CLOCK(TimeSource now) : m_now(std::move(now)) {
    // An empty source must be caught here, as the next line already calls it.
    KRT_ASSERT(m_now);
    m_stamp = get_computer_time();
}

void CLOCK::Start() {
    m_paused = false;
    m_time = m_startTime;
    m_running = true;
    m_stamp = get_computer_time();
}

// A running clock starts over from t; otherwise just the stored time changes.
void CLOCK::SetStartTime(float t) {
    m_time = m_startTime = t;
    if (m_running) {
        Start();
    }
}

void CLOCK::SetLimitTime(float t) {
    m_limit = t;
    m_hasLimit = true;
}

void CLOCK::Pause() {
    if (m_running) {
        m_running = false;
        m_paused = true;
    }
}

void CLOCK::Continue() {
    // A running clock has its elapsed time pending since the stamp; restamping it would
    // drop that time.
    if (m_running) {
        return;
    }
    m_running = true;
    if (!m_paused) {
        m_stamp = get_computer_time();
    }
    m_paused = false;
}

void CLOCK::Stop() {
    if (!m_running && !m_paused) {
        return;
    }
    m_running = false;
    const double now = get_computer_time();
    Advance(now - m_stamp);
    Clamp();
    m_stamp = now;
    m_paused = false;
}

double CLOCK::get_time() {
    if (!m_running) {
        return m_time;
    }
    const double now = get_computer_time();
    // Counting up from 2.0 with a stamp of 10.0, a reading at 10.5 gives 2.5; counting down it
    // gives 1.5.
    Advance(now - m_stamp);
    Clamp();
    m_stamp = now;
    return m_time;
}

void CLOCK::add_time_diff(double d) {
    Advance(d);
    Clamp();
}

double CLOCK::get_computer_time() const {
    return m_now();
}

void CLOCK::SetTimeSource(TimeSource now) {
    KRT_ASSERT(now);
    m_now = std::move(now);
    // A stamp from the old source means nothing on the new one's time base.
    m_stamp = get_computer_time();
}

void CLOCK::Advance(double d) {
    if (m_direction == CLOCK_UP) {
        m_time += d;
    } else {
        m_time -= d;
    }
}

// Reaching the limit exactly does not stop the clock, going past it does. Counting down to 0, a
// step from 1.0 by 1.5 gives -0.5, which is set back to 0.
void CLOCK::Clamp() {
    if (!m_hasLimit) {
        return;
    }
    const bool passed = m_direction == CLOCK_UP ? m_time > m_limit : m_time < m_limit;
    if (passed) {
        m_time = m_limit;
        m_running = false;
    }
}
