// The controller's station sessions and its network worker: logins, registrations and
// profiles run here with the station's director-service client, one call at a time under
// the station's record lock; a lost command channel is logged in again here too, never on
// the channel's own reader thread.
#include "KRTController.h"

#include "KRTCmdReceiver.h"
#include "KRTError.h"
#include "KRTStrings.h"

#include <optional>
#include <unordered_map>

namespace {

// A station as the channel and the client write it: decimal digits only, within 32 bits.
// Anything else ("*", a sign, trailing text) names no station.
std::optional<uint32_t> StationOfText(const std::wstring& text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// What an entry asks of the station's client.
using NetworkCall = int (*)(KRT_IServerInterface&, const KRT_CommandEntry&, const std::wstring&);

const std::unordered_map<int32_t, NetworkCall>& NetworkCalls() {
    static const std::unordered_map<int32_t, NetworkCall> table = {
        {KRT_COMMAND_LOGIN,
         [](KRT_IServerInterface& c, const KRT_CommandEntry& e, const std::wstring& version) {
             // The flag marks the login again after a lost command channel.
             if (e.m_bFlag)
                 return c.DirectorDisconnected();
             return c.Login(e.m_ulStationID, e.m_strText, e.m_strText2, version, false);
         }},
        {KRT_COMMAND_REGISTER,
         [](KRT_IServerInterface& c, const KRT_CommandEntry& e, const std::wstring&) {
             return c.Register(e.m_strText);
         }},
        {KRT_COMMAND_UNREGISTER,
         [](KRT_IServerInterface& c, const KRT_CommandEntry& e, const std::wstring&) {
             return c.Unregister(e.m_strText);
         }},
        {KRT_COMMAND_SETPROFILE,
         [](KRT_IServerInterface& c, const KRT_CommandEntry& e, const std::wstring&) {
             return c.UpdateProfile(e.m_strText);
         }},
    };
    return table;
}

// Whether the entry's result means the client's command channel now stands.
bool Connected(const KRT_CommandEntry& entry, int result) {
    if (entry.m_eCommand != KRT_COMMAND_LOGIN)
        return false;
    return entry.m_bFlag ? result == 1 : result == KRT_IServerInterface::LOGIN_OK;
}

} // namespace

// ---- sessions ----

bool KRTController::AddCmdClient(uint32_t station, std::unique_ptr<KRT_IServerInterface> server) {
    return m_sessions.AddNewSession(station, std::move(server));
}

KRTStationSession::Record KRTController::GetServerSession(uint32_t station) {
    return m_sessions.GetSession(station);
}

void KRTController::RemoveCmdClient(uint32_t station) {
    m_sessions.RemoveSession(station);
    ForgetRefusals(station);
}

KRTStationSession::Record KRTController::TakeCmdClient(uint32_t station) {
    ForgetRefusals(station);
    return m_sessions.TakeSession(station);
}

void KRTController::DisposeCmdClient(uint32_t station, const KRTStationSession::Record& record) {
    KRTStationSession::DisposeSession(station, record);
}

void KRTController::IncreaseStationRef(uint32_t station) {
    m_sessions.IncreaseStationRef(station);
}

int KRTController::DecreateStationRef(uint32_t station) {
    return m_sessions.DecreateStationRef(station);
}

void KRTController::ClearStationRef(uint32_t station) {
    m_sessions.ClearStationRef(station);
}

// ---- network entries ----

int KRTController::ExecuteLoginCommand(uint32_t pipe, uint32_t station,
                                       const std::wstring& profile,
                                       const std::wstring& deviceCapabilities) {
    StartNetworkWorker();
    return KRTCommandScheduler::ExecuteLoginCommand(pipe, station, profile, deviceCapabilities);
}

int KRTController::ExecuteReconnectCommand(uint32_t station) {
    if (!m_sessions.HaveClient(station))
        return 0;
    EntryPtr entry = CreateNetworkCommand(NetworkPipe(station, 0), KRT_COMMAND_LOGIN, station,
                                          std::wstring());
    if (!entry)
        return 0;
    entry->m_bFlag = true;
    StartNetworkWorker();
    return QueueCommand(std::move(entry));
}

void KRTController::ProcessNetworkCommand(KRT_CommandEntry& entry) {
    const auto call = NetworkCalls().find(entry.m_eCommand);
    if (call == NetworkCalls().end())
        return;
    // The record is shared: a removal meanwhile leaves it without a client, never freed.
    const KRTStationSession::Record record = m_sessions.GetSession(entry.m_ulStationID);
    const std::wstring version = KRTPlatform::GetVersionStringW(PLAYER_VERSION);

    ICmdObserver* observer = nullptr;
    std::wstring stationText;
    std::wstring sessionId;
    {
        std::unique_lock<std::mutex> guard;
        if (record)
            guard = std::unique_lock<std::mutex>(record->lock);
        if (!record || !record->server) {
            KrtLog(200, L"%s", L"Station not found in ProcessNetworkCommand.");
            return;
        }
        const int result = call->second(*record->server, entry, version);
        KRTCmdReceiver* const receiver = record->server->GetCommandReceiver();
        if (Connected(entry, result) && receiver != nullptr) {
            observer = receiver->GetObserver();
            stationText = receiver->GetStationText();
            sessionId = receiver->GetSessionId();
        }
    }
    // Told after the record's lock is let go: the observer (this controller) takes it again.
    if (observer != nullptr)
        observer->OnConnected(stationText, sessionId);
}

// ---- ICmdObserver: connection events ----

void KRTController::OnConnected(const std::wstring& station, const std::wstring& sessionId) {
    const std::optional<uint32_t> id = StationOfText(station);
    const KRTStationSession::Record record = id ? m_sessions.GetSession(*id) : nullptr;
    if (!record)
        return;
    {
        std::lock_guard<std::mutex> guard(record->lock);
        if (!record->server)
            return;
        record->server->SetSessionID(sessionId);
    }
    KrtLog(300, L"Connect", L"Station = %s, Session Id = %s", station.c_str(),
           MaskSessionId(sessionId).c_str());
}

// Called on the channel's reader thread, which the channel's reset joins: the login again
// runs on the network worker.
void KRTController::OnDisconnected(const std::wstring& station) {
    if (const std::optional<uint32_t> id = StationOfText(station))
        ExecuteReconnectCommand(*id);
}

bool KRTController::IsConnected(const std::wstring& station) {
    const std::optional<uint32_t> id = StationOfText(station);
    return id && m_sessions.HaveClient(*id);
}

std::wstring KRTController::MaskSessionId(const std::wstring& sessionId) {
    constexpr size_t kShown = 4;
    std::wstring masked(sessionId.size(), L'*');
    if (sessionId.size() > 2 * kShown)
        masked.replace(masked.size() - kShown, kShown, sessionId, sessionId.size() - kShown,
                       kShown);
    return masked;
}
