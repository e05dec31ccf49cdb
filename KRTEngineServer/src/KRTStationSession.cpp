#include "KRTStationSession.h"

#include "KRTCmdReceiver.h"
#include "KRTError.h"


namespace {

// Stops and deletes the client of a record that is out of the map. Only the caller that took
// the record out gets here, so the client is read without the record's lock first: the stop
// must reach a network entry in progress, which holds that lock through its calls, pauses and
// the command channel's handshake. The stop ends them all; closing the channel as well wakes
// a handshake read at once.
void Dispose(uint32_t station, StationConnection& record) {
    if (record.server) {
        record.server->StopProcess();
        if (KRTCmdReceiver* const receiver = record.server->GetCommandReceiver()) {
            receiver->Reset();
            receiver->Disconnect();
        }
    }
    std::unique_ptr<KRT_IServerInterface> client;
    {
        // A network entry of the station that is running finishes first; one that looked
        // the record up and has not locked it yet finds no client afterwards.
        std::lock_guard<std::mutex> guard(record.lock);
        client = std::move(record.server);
    }
    if (!client)
        return;
    // What the entry did before it saw the stop (a registration that started the reader)
    // ends with the client, whose receiver joins its threads.
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(300, L"*KRTServer", L"Remove station Id %u", station);
}

} // namespace

KRTStationSession::~KRTStationSession() {
    RemoveAllSessions();
}

void KRTStationSession::RemoveAllSessions() {
    std::map<uint32_t, Record> left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        left.swap(m_sessions);
    }
    for (auto& [station, record] : left)
        Dispose(station, *record);
}

bool KRTStationSession::AddNewSession(uint32_t station,
                                      std::unique_ptr<KRT_IServerInterface> server) {
    if (!server)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions.try_emplace(station, std::make_shared<StationConnection>(std::move(server)))
        .second;
}

KRTStationSession::Record KRTStationSession::GetSession(uint32_t station) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(station);
    return found == m_sessions.end() ? nullptr : found->second;
}

bool KRTStationSession::HaveClient(uint32_t station) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions.count(station) != 0;
}

int KRTStationSession::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_sessions.size());
}

void KRTStationSession::IncreaseStationRef(uint32_t station) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(station);
    if (found != m_sessions.end())
        ++found->second->referenceCount;
}

int KRTStationSession::DecreateStationRef(uint32_t station) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(station);
    if (found == m_sessions.end() || found->second->referenceCount <= 0)
        return REFERENCES_LEFT;
    return --found->second->referenceCount == 0 ? LAST_REFERENCE_GONE : REFERENCES_LEFT;
}

void KRTStationSession::ClearStationRef(uint32_t station) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(station);
    if (found != m_sessions.end())
        found->second->referenceCount = 0;
}

void KRTStationSession::RemoveSession(uint32_t station) {
    DisposeSession(station, TakeSession(station));
}

KRTStationSession::Record KRTStationSession::TakeSession(uint32_t station) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_sessions.find(station);
    if (found == m_sessions.end())
        return nullptr;
    Record record = std::move(found->second);
    m_sessions.erase(found);
    return record;
}

void KRTStationSession::DisposeSession(uint32_t station, const Record& record) {
    if (record)
        Dispose(station, *record);
}
