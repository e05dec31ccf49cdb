#pragma once
// The director-service sessions of the logged-in stations, keyed by engine-wide station id.
// The map has its own lock, each record its own (lock order: the map's, then a record's,
// never both while waiting on a director service).
#include "StationConnection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class KRTStationSession {
public:
    using Record = std::shared_ptr<StationConnection>;

    // DecreateStationRef's answers.
    static constexpr int LAST_REFERENCE_GONE = 2;
    static constexpr int REFERENCES_LEFT = -7;

    KRTStationSession() = default;
    // Records still held are removed as by RemoveAllSessions.
    ~KRTStationSession();
    KRTStationSession(const KRTStationSession&) = delete;
    KRTStationSession& operator=(const KRTStationSession&) = delete;

    // The station's record with count 0. A station that has one keeps it: false, and the
    // new client is deleted (replacing a record could delete a client a network entry uses).
    bool AddNewSession(uint32_t station, std::unique_ptr<KRT_IServerInterface> server);
    // The record, or null. It stays usable after a removal: check its server under its lock.
    Record GetSession(uint32_t station) const;
    bool HaveClient(uint32_t station) const;
    int Count() const;

    // A station without a record is left without one by these three.
    void IncreaseStationRef(uint32_t station);
    // LAST_REFERENCE_GONE when the count went from 1 to 0, else REFERENCES_LEFT (also for a
    // station without a record, or with no reference to drop).
    int DecreateStationRef(uint32_t station);
    void ClearStationRef(uint32_t station);

    // Takes the record out of the map, tells its client to stop (so that a login attempt in
    // progress gives up), then waits on the record's lock for a network entry that is
    // running, resets and disconnects the command channel and deletes the client. The map's
    // lock is not held while waiting: other stations go on meanwhile. Nothing for a station
    // without a record.
    void RemoveSession(uint32_t station);
    // RemoveSession in two steps: the record out of the map (null when there is none), then,
    // on any thread, its client stopped and deleted.
    Record TakeSession(uint32_t station);
    static void DisposeSession(uint32_t station, const Record& record);
    // RemoveSession of every station.
    void RemoveAllSessions();

private:
    mutable std::mutex m_lock;
    std::map<uint32_t, Record> m_sessions;
};
