// The command channel's receiver reduced to its stored fields, for the director-session
// tests while the channel itself is not built: the tests hand the session a recording
// subclass, which needs the base class and nothing of the network.
#include "KRTCmdReceiver.h"

#include <mutex>

// One mutex guards all the fields, and each accessor holds it for a single read or write. Two
// calls in a row are therefore not atomic together.
struct KRTCmdReceiver::State {
    mutable std::mutex lock;
    // A plain pointer that is not owned: the observer must outlive its attachment.
    ICmdObserver* observer = nullptr;
    uint32_t aliveTime = kDefaultAliveTime;
    uint32_t station = 0;
    std::wstring director;
    std::string channelPath;
    std::wstring stationText;
    std::wstring sessionId;
};

// The constructor and destructor are defined here because State is a complete type only in this
// source file, and the unique_ptr needs the complete type to delete it.
KRTCmdReceiver::KRTCmdReceiver() : m_pState(std::make_unique<State>()) {}
KRTCmdReceiver::~KRTCmdReceiver() = default;

// Keeps the station text and session ID for the getters, ignores the first two arguments, and
// reports failure because no connection is made.
bool KRTCmdReceiver::Connect(const std::wstring&, const std::wstring&, const std::wstring& station,
                             const std::wstring& sessionId) {
    const std::lock_guard guard(m_pState->lock);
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
    const std::lock_guard guard(m_pState->lock);
    m_pState->observer = observer;
}
// Clears whichever observer is held without looking at the argument, so passing null or a
// different observer detaches the current one as well.
void KRTCmdReceiver::Detach(ICmdObserver*) {
    const std::lock_guard guard(m_pState->lock);
    m_pState->observer = nullptr;
}
ICmdObserver* KRTCmdReceiver::GetObserver() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->observer;
}
void KRTCmdReceiver::SetAliveTime(uint32_t ms) {
    const std::lock_guard guard(m_pState->lock);
    m_pState->aliveTime = ms;
}
uint32_t KRTCmdReceiver::GetAliveTime() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->aliveTime;
}
void KRTCmdReceiver::UpdateActiveTime() {}
// Stays at zero because UpdateActiveTime records nothing.
uint32_t KRTCmdReceiver::GetLastActiveTime() const {
    return 0;
}
void KRTCmdReceiver::SetCurrentStationId(uint32_t station) {
    const std::lock_guard guard(m_pState->lock);
    m_pState->station = station;
}
uint32_t KRTCmdReceiver::GetCurrentStationId() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->station;
}
void KRTCmdReceiver::SetCurrentKRTDirector(const std::wstring& director) {
    const std::lock_guard guard(m_pState->lock);
    m_pState->director = director;
}
// Returns a copy, which is made before the guard releases the lock, so the caller's string is
// unaffected by later changes.
std::wstring KRTCmdReceiver::GetCurrentKRTDirector() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->director;
}
void KRTCmdReceiver::SetChannelPath(const std::string& path) {
    const std::lock_guard guard(m_pState->lock);
    m_pState->channelPath = path;
}
std::string KRTCmdReceiver::GetChannelPath() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->channelPath;
}
std::wstring KRTCmdReceiver::GetStationText() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->stationText;
}
// Empty until Connect has stored a value.
std::wstring KRTCmdReceiver::GetSessionId() const {
    const std::lock_guard guard(m_pState->lock);
    return m_pState->sessionId;
}
// Stays false even after Connect, which never establishes a connection here.
bool KRTCmdReceiver::IsConnect() const {
    return false;
}
bool KRTCmdReceiver::IsReadyToReceive() const {
    return false;
}
uint32_t KRTCmdReceiver::getCurrentReceiverId() const {
    return 0;
}
