// Stands in for the command channel's receiver while its own source is not in the tree
// (KRTEngineServer/CMakeLists.txt adds this file only then): it keeps what it is given and
// never connects, so the command server links and its sessions can be exercised.
#include "KRTCmdReceiver.h"

#include <mutex>

// One lock covers all the fields, and it is mutable so that the const getters can take it too.
struct KRTCmdReceiver::State {
    mutable std::mutex lock;
    ICmdObserver* observer = nullptr;
    uint32_t aliveTime = kDefaultAliveTime;
    uint32_t lastActive = 0;
    uint32_t station = 0;
    std::wstring director;
    std::string path;
    std::wstring stationText;
    std::wstring sessionId;
};

// State is created here and never replaced, so the methods use m_pState without a null check.
KRTCmdReceiver::KRTCmdReceiver() : m_pState(std::make_unique<State>()) {}
KRTCmdReceiver::~KRTCmdReceiver() = default;

// The first two arguments are ignored. Station text and session id are stored although the result
// is false, so GetStationText and GetSessionId report the latest attempt. The numeric station id
// is separate and changes only through SetCurrentStationId.
bool KRTCmdReceiver::Connect(const std::wstring&, const std::wstring&,
                             const std::wstring& station, const std::wstring& sessionId) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->stationText = station;
    m_pState->sessionId = sessionId;
    return false;
}
void KRTCmdReceiver::ActiveCmdReceiver() {}
void KRTCmdReceiver::Process(const std::string&) {}
void KRTCmdReceiver::Disconnect() {}
void KRTCmdReceiver::Reset() {}
void KRTCmdReceiver::Terminate() {}

void KRTCmdReceiver::Attach(ICmdObserver* observer) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->observer = observer;
}
// Clears the pointer only if it is still the given observer: when B was attached after A, a late
// Detach(A) leaves B in place.
void KRTCmdReceiver::Detach(ICmdObserver* observer) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    if (m_pState->observer == observer)
        m_pState->observer = nullptr;
}
// The lock protects the pointer, not the object behind it. The caller must make sure that the
// observer outlives its use.
ICmdObserver* KRTCmdReceiver::GetObserver() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->observer;
}
void KRTCmdReceiver::SetAliveTime(uint32_t ms) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->aliveTime = ms;
}
uint32_t KRTCmdReceiver::GetAliveTime() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->aliveTime;
}
void KRTCmdReceiver::UpdateActiveTime() {}
// Stays 0, because UpdateActiveTime does nothing and no other method writes lastActive.
uint32_t KRTCmdReceiver::GetLastActiveTime() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->lastActive;
}
void KRTCmdReceiver::SetCurrentStationId(uint32_t station) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->station = station;
}
uint32_t KRTCmdReceiver::GetCurrentStationId() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->station;
}
void KRTCmdReceiver::SetCurrentKRTDirector(const std::wstring& director) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->director = director;
}
// Returns a copy made while the lock is held, so a concurrent SetCurrentKRTDirector cannot change
// the string under the reader. The other string getters work the same way.
std::wstring KRTCmdReceiver::GetCurrentKRTDirector() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->director;
}
void KRTCmdReceiver::SetChannelPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->path = path;
}
std::string KRTCmdReceiver::GetChannelPath() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->path;
}
std::wstring KRTCmdReceiver::GetStationText() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->stationText;
}
std::wstring KRTCmdReceiver::GetSessionId() const {
    std::lock_guard<std::mutex> guard(m_pState->lock);
    return m_pState->sessionId;
}
// These answers are constant and agree with Connect, which returns false for every call.
bool KRTCmdReceiver::IsConnect() const { return false; }
bool KRTCmdReceiver::IsReadyToReceive() const { return false; }
uint32_t KRTCmdReceiver::getCurrentReceiverId() const { return 0; }
