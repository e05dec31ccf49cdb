#include "RunLoop.h"

#include <algorithm>
#include <utility>

namespace hostkit {

struct RepeatingTimer::Timers {
    struct Entry {
        RunLoop::Duration interval;
        RunLoop::Duration next;
        RunLoop::Group group;
        std::shared_ptr<std::function<void()>> fire;
        // The number of the loop's turn it last fired in (0: none).
        uint64_t firedInTurn = 0;
    };
    std::map<uint64_t, Entry> entries; // by id, which is the scheduling order
    uint64_t nextId = 1;
};

RepeatingTimer::RepeatingTimer(RepeatingTimer&& other) noexcept
    : m_timers(std::move(other.m_timers)), m_id(std::exchange(other.m_id, 0)) {}

RepeatingTimer& RepeatingTimer::operator=(RepeatingTimer&& other) noexcept {
    if (this != &other) {
        Cancel();
        m_timers = std::move(other.m_timers);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void RepeatingTimer::Cancel() {
    if (auto timers = m_timers.lock())
        timers->entries.erase(m_id);
    m_timers.reset();
    m_id = 0;
}

bool RepeatingTimer::IsScheduled() const {
    const auto timers = m_timers.lock();
    return timers && timers->entries.count(m_id) != 0;
}

RunLoop::RunLoop(RunLoopClock& clock)
    : m_clock(clock), m_timers(std::make_shared<RepeatingTimer::Timers>()) {}

RunLoop::~RunLoop() = default;

RepeatingTimer RunLoop::ScheduleRepeating(Duration interval, std::function<void()> fire,
                                          Group group) {
    if (interval < kMinimumInterval)
        interval = kMinimumInterval;
    const uint64_t id = m_timers->nextId++;
    m_timers->entries[id] =
        RepeatingTimer::Timers::Entry{interval, m_clock.Now() + interval, group,
                                      std::make_shared<std::function<void()>>(std::move(fire))};
    return RepeatingTimer(m_timers, id);
}

RepeatingTimer RunLoop::ScheduleRepeatingSeconds(double seconds, std::function<void()> fire,
                                                 Group group) {
    return ScheduleRepeating(DurationFromSeconds(seconds), std::move(fire), group);
}

uint64_t RunLoop::NextDue(Duration time, Duration* fireTime, std::optional<Group> group) const {
    uint64_t best = 0;
    for (const auto& [id, entry] : m_timers->entries) {
        if (entry.next > time || (group && entry.group != *group))
            continue;
        // Ids grow in scheduling order, so the first of equal times wins.
        if (best == 0 || entry.next < *fireTime) {
            best = id;
            *fireTime = entry.next;
        }
    }
    return best;
}

void RunLoop::Fire(uint64_t id) {
    auto found = m_timers->entries.find(id);
    if (found == m_timers->entries.end())
        return;
    auto& entry = found->second;
    // The timers due when the loop's turn began skip as one: each counts lateness from the
    // turn's beginning. Counted from its own fire, a timer firing after slow ones (a view drawn
    // after the others) would skip fire times the others keep, and the first timer of a late
    // turn would come first in every turn: its view would always draw longest before the
    // frame is shown. A timer fires once a turn: coming round again, it begins the next.
    // Timers that came due during a turn, or fire outside one, skip as one with those of
    // their fire time.
    if (m_turn && entry.firedInTurn == m_turn->number)
        BeginTurn();
    Duration now{};
    if (m_turn && entry.next <= m_turn->began) {
        now = m_turn->began;
    } else {
        if (entry.next != m_lateFrom.fireTime) {
            m_lateFrom.fireTime = entry.next;
            m_lateFrom.now = m_clock.Now();
        }
        now = m_lateFrom.now;
    }
    if (m_turn)
        entry.firedInTurn = m_turn->number;
    entry.next += entry.interval;
    if (entry.next <= now) // late: skip the fire times that passed
        entry.next += entry.interval * ((now - entry.next) / entry.interval + 1);
    // The callback may cancel this very timer: keep the function alive through the call.
    const auto fire = entry.fire;
    if (*fire)
        (*fire)();
}

void RunLoop::BeginTurn() { m_turn = Turn{++m_turns, m_clock.Now()}; }

uint64_t RunLoop::RunUntil(Duration time) {
    uint64_t fires = 0;
    Duration fireTime{};
    BeginTurn();
    while (const uint64_t id = NextDue(time, &fireTime)) {
        if (fireTime > m_clock.Now()) {
            m_clock.WaitUntil(fireTime);
            BeginTurn();
        }
        Fire(id);
        ++fires;
    }
    m_turn.reset();
    m_clock.WaitUntil(time);
    return fires;
}

uint64_t RunLoop::RunDue() {
    uint64_t fires = 0;
    BeginTurn();
    const Duration now = m_clock.Now();
    Duration fireTime{};
    while (const uint64_t id = NextDue(now, &fireTime)) {
        Fire(id);
        ++fires;
    }
    m_turn.reset();
    return fires;
}

std::vector<RunLoop::Group> RunLoop::DueGroups() const {
    const Duration now = m_clock.Now();
    std::vector<Group> groups;
    for (const auto& [id, entry] : m_timers->entries)
        if (entry.next <= now)
            groups.push_back(entry.group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

bool RunLoop::RunDueOf(Group group) {
    Duration fireTime{};
    const uint64_t id = NextDue(m_clock.Now(), &fireTime, group);
    if (id == 0)
        return false;
    Fire(id);
    return true;
}

size_t RunLoop::ScheduledCount() const { return m_timers->entries.size(); }

std::optional<RunLoop::Duration> RunLoop::NextFireTime() const {
    std::optional<Duration> earliest;
    for (const auto& [id, entry] : m_timers->entries)
        if (!earliest || entry.next < *earliest)
            earliest = entry.next;
    return earliest;
}

} // namespace hostkit
