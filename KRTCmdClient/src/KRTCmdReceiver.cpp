#include "KRTCmdReceiver.h"

#include "KRTError.h"
#include "KRTLoggedText.h"
#include "KRTRepeatLog.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRT_ASIONetwork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace cmd_receiver {

// How long the watchdog waits between two looks at the idle time.
constexpr std::chrono::milliseconds kWatchdogPeriod{1000};

// What the reader and the watchdog share with the receiver. The threads hold it by shared
// ownership: a receiver deleted from inside its own reader's observer call leaves the
// reader a valid object to find its run ended in.
struct Link {
    std::atomic<uint32_t> connectionId{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> ready{false};
    std::atomic<uint32_t> aliveTime{KRTCmdReceiver::kDefaultAliveTime};
    std::atomic<uint32_t> lastActive{0};
    std::atomic<uint32_t> stationId{0};
    std::atomic<ICmdObserver*> observer{nullptr};
    // What the channel of the last Connect did: commands it carried, and when its handshake
    // was accepted (standing: it was).
    std::atomic<uint32_t> carried{0};
    std::atomic<bool> standing{false};
    std::atomic<uint32_t> stoodSince{0};

    // Each start of the threads, each Reset and each reconnect opens a new run; a thread
    // of an older run ends at its next look, even when the flags were set again meanwhile.
    std::atomic<uint64_t> run{0};
    std::mutex wakeLock;
    std::condition_variable wake;

    mutable std::mutex textLock;
    std::wstring station;
    std::wstring peer; // the command server's address, as the log names it

    // Reads that bring no command (a stream of garbage brings one per read) are logged
    // summarised per command server.
    KRTRepeatLog emptyReads{300, L"CmdReceiver"};

    bool Runs(uint64_t mine) const { return run.load() == mine; }

    uint64_t NewRun() {
        uint64_t next;
        {
            const std::lock_guard guard(wakeLock);
            next = run.load() + 1;
            run.store(next);
        }
        wake.notify_all();
        return next;
    }

    // Waits one watchdog period; false when the run ended meanwhile.
    bool Pause(uint64_t mine) {
        std::unique_lock guard(wakeLock);
        return !wake.wait_for(guard, kWatchdogPeriod, [&] { return !Runs(mine); });
    }

    std::wstring Station() const {
        const std::lock_guard guard(textLock);
        return station;
    }

    std::wstring Peer() const {
        const std::lock_guard guard(textLock);
        return peer;
    }
};

void CloseConnection(const Link& link) {
    if (KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr())
        network->CloseSocket(link.connectionId);
}

// Observer calls run on the reader; whatever an observer throws stays with it, so a
// failing command does not pass for a lost channel.
template <typename Call>
void Notify(const Link& link, unsigned int code, const wchar_t* dropped, Call call) {
    ICmdObserver* const observer = link.observer.load();
    if (!observer) {
        KrtLog(code, L"CmdReceiver", dropped);
        return;
    }
    try {
        call(*observer);
    } catch (const std::exception& e) {
        KrtLog(code, L"CmdReceiver", L"Observer failed [%s]",
               KRTPlatform::ForceToWideChar(e.what()).c_str());
    }
}

void Deliver(const Link& link, const std::wstring& text) {
    const std::wstring station = link.Station();
    Notify(link, 301, L"No observer: command dropped",
           [&](ICmdObserver& observer) { observer.OnCommandArrived(station, text); });
}

void ReportLoss(const Link& link) {
    const std::wstring station = KRTPlatform::StringOfW(link.stationId.load());
    Notify(link, 306, L"No observer: channel loss not reported",
           [&](ICmdObserver& observer) { observer.OnDisconnected(station); });
}

// The reader: one frame per read, each non-empty one handed to the observer. A failed
// read (closed, reset, a refused frame) ends it; it is a loss unless the run was ended.
void GetCommandFromSocket(std::shared_ptr<Link> link, uint64_t mine) {
    KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr();
    if (!network)
        return;
    const std::wstring peer = link->Peer();
    try {
        while (link->Runs(mine) && link->connected) {
            while (link->Runs(mine) && link->ready) {
                std::string command;
                boost::system::error_code ec;
                network->ReadBuffer(link->connectionId, command, ec);
                if (command.empty()) {
                    link->emptyReads.Submit(peer, L"ReadBuffer []", L"ReadBuffer []");
                    KRTPlatform::KrtSleep(1);
                    continue;
                }
                const std::wstring text = KRTPlatform::ForceToWideChar(command);
                // A frame may be a megabyte long: the line carries its start and its length.
                KrtLog(300, L"CmdReceiver", L"ReadBuffer [%s]",
                       KRTLoggedText::Command(text).c_str());
                Deliver(*link, text);
                ++link->carried;
                link->lastActive = KRTPlatform::GetTimeSnapshot();
            }
            KRTPlatform::KrtSleep(1);
        }
    } catch (const std::exception&) {
        if (link->Runs(mine) && (link->connected || link->ready)) {
            // The channel is lost: the watchdog ends too instead of timing out a dead
            // connection later.
            link->connected = false;
            link->NewRun();
            ReportLoss(*link);
        }
    }
    // The counts of this run's empty reads not written yet.
    link->emptyReads.Forget(peer);
}

// The watchdog: drops the connection once no command has come for the alive time plus
// the grace. Compared in 64 bits, so a large alive time does not wrap to a small bound.
void TimeoutTimerThread(std::shared_ptr<Link> link, uint64_t mine) {
    link->lastActive = KRTPlatform::GetTimeSnapshot();
    while (link->Runs(mine) && link->connected) {
        while (link->Runs(mine) && link->ready && link->connected) {
            const uint32_t alive = link->aliveTime;
            const uint32_t idle = KRTPlatform::GetTimeSnapshot() - link->lastActive;
            if (uint64_t{idle} >= uint64_t{alive} + KRTCmdReceiver::kIdleGrace) {
                link->connected = false; // before the close, so whoever it wakes sees it
                CloseConnection(*link);
                KrtLog(305, L"CmdReceiver", L"Time out [idle time > %d]", static_cast<int>(alive));
                return;
            }
            if (!link->Pause(mine))
                return;
        }
        if (!link->Pause(mine))
            return;
    }
}

// A thread that cannot wait for itself (a Reset or delete from inside an observer call on
// the reader) lets its handle go; its run has ended, so it stops at its next look.
void Retire(std::thread& thread) {
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace cmd_receiver

using cmd_receiver::Link;

struct KRTCmdReceiver::State {
    std::shared_ptr<Link> link = std::make_shared<Link>();

    std::mutex threadLock;
    std::thread reader;
    std::thread watchdog;

    std::atomic<const std::atomic<bool>*> stop{nullptr};

    mutable std::mutex textLock;
    std::wstring sessionId;
    std::wstring director;
    std::string channelPath;

    bool HasThreads() {
        const std::lock_guard guard(threadLock);
        return reader.joinable() || watchdog.joinable();
    }

    // Ends the current run, wakes a blocked read and waits for both threads.
    void EndThreads() {
        link->NewRun();
        cmd_receiver::CloseConnection(*link);
        JoinThreads();
    }

    // Handles are taken out under the lock and waited for outside it, so an observer call
    // on the reader that comes back into the receiver does not wait for its own caller.
    void JoinThreads() {
        std::thread oldReader, oldWatchdog;
        {
            const std::lock_guard guard(threadLock);
            oldReader = std::move(reader);
            oldWatchdog = std::move(watchdog);
        }
        cmd_receiver::Retire(oldReader);
        cmd_receiver::Retire(oldWatchdog);
    }
};

KRTCmdReceiver::KRTCmdReceiver() : m_pState(std::make_unique<State>()) {
    if (KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr())
        m_pState->link->connectionId = network->RequestId();
}

KRTCmdReceiver::~KRTCmdReceiver() {
    m_pState->link->connected = false;
    m_pState->link->ready = false;
    m_pState->EndThreads();
    // Each session has a receiver of its own: its connection goes with it.
    if (KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr())
        network->ReleaseId(m_pState->link->connectionId);
}

bool KRTCmdReceiver::Connect(const std::wstring& host, const std::wstring& port,
                             const std::wstring& station, const std::wstring& sessionId) {
    Link& link = *m_pState->link;
    {
        const std::lock_guard guard(link.textLock);
        link.station = station;
        link.peer = host + L":" + port;
    }
    std::string channelPath;
    {
        const std::lock_guard guard(m_pState->textLock);
        m_pState->sessionId = sessionId;
        channelPath = m_pState->channelPath;
    }
    KRT_ASIONetwork* const network = KRT_ASIONetwork::getSingletonPtr();
    if (!network) {
        KrtLog(305, L"CmdClient", L"QueryAndConnect Fail! [%s]", L"no network transport");
        return false;
    }
    if (link.connectionId == 0)
        link.connectionId = network->RequestId();
    // One thread drives a connection at a time: a reader still running on the old
    // connection is ended before this one is made.
    if (m_pState->HasThreads())
        m_pState->EndThreads();

    const std::string hostText = KRTPlatform::ForceToMultiByte(host);
    const std::atomic<bool>* const stop = m_pState->stop;
    const boost::system::error_code ec = network->QueryAndConnect(
        link.connectionId, hostText, KRTPlatform::ForceToMultiByte(port), stop);
    if (ec) {
        KrtLog(305, L"CmdClient", L"QueryAndConnect Fail! [%s]",
               KRTPlatform::ForceToWideChar(ec.message()).c_str());
        return false;
    }
    network->SetHttpHost(hostText);
    link.connected = true;
    link.carried = 0;
    link.standing = false;
    boost::system::error_code handshake;
    const bool accepted = network->SubmitEncryptUserData(
        link.connectionId, KRTPlatform::ForceToMultiByte(sessionId), channelPath, handshake, stop);
    if (accepted) {
        link.stoodSince = KRTPlatform::GetTimeSnapshot();
        link.standing = true;
    }
    return accepted;
}

bool KRTCmdReceiver::HasWorked() const {
    const Link& link = *m_pState->link;
    if (link.carried > 0)
        return true;
    if (!link.standing)
        return false;
    const uint32_t alive = link.aliveTime != 0 ? link.aliveTime.load() : kDefaultAliveTime;
    return KRTPlatform::GetTimeSnapshot() - link.stoodSince.load() > alive;
}

void KRTCmdReceiver::ActiveCmdReceiver() {
    Link& link = *m_pState->link;
    if (link.ready.exchange(true))
        return;
    // Handles left by a Reset made from inside the reader's own observer call; their run
    // has ended.
    m_pState->JoinThreads();
    const uint64_t run = link.NewRun();
    const std::lock_guard guard(m_pState->threadLock);
    try {
        m_pState->reader = std::thread(cmd_receiver::GetCommandFromSocket, m_pState->link, run);
        if (link.aliveTime != 0)
            m_pState->watchdog = std::thread(cmd_receiver::TimeoutTimerThread, m_pState->link, run);
    } catch (const std::system_error& e) {
        KrtLog(305, L"CmdReceiver", L"Thread start failed [%s]",
               KRTPlatform::ForceToWideChar(e.what()).c_str());
    }
}

void KRTCmdReceiver::Process(const std::string& command) {
    cmd_receiver::Deliver(*m_pState->link, KRTPlatform::ForceToWideChar(command));
}

void KRTCmdReceiver::Disconnect() {
    m_pState->link->connected = false;
    cmd_receiver::CloseConnection(*m_pState->link);
}

void KRTCmdReceiver::Reset() {
    m_pState->link->connected = false;
    m_pState->link->ready = false;
    m_pState->EndThreads();
}

void KRTCmdReceiver::Terminate() {
    Reset();
}

void KRTCmdReceiver::SetStopFlag(const std::atomic<bool>* stop) {
    m_pState->stop = stop;
}

void KRTCmdReceiver::Attach(ICmdObserver* observer) {
    if (observer)
        m_pState->link->observer = observer;
}

void KRTCmdReceiver::Detach(ICmdObserver*) {
    m_pState->link->observer = nullptr;
}

ICmdObserver* KRTCmdReceiver::GetObserver() const {
    return m_pState->link->observer;
}

void KRTCmdReceiver::SetAliveTime(uint32_t ms) {
    m_pState->link->aliveTime = ms;
}

uint32_t KRTCmdReceiver::GetAliveTime() const {
    return m_pState->link->aliveTime;
}

void KRTCmdReceiver::UpdateActiveTime() {
    m_pState->link->lastActive = KRTPlatform::GetTimeSnapshot();
}

uint32_t KRTCmdReceiver::GetLastActiveTime() const {
    return m_pState->link->lastActive;
}

void KRTCmdReceiver::SetCurrentStationId(uint32_t station) {
    m_pState->link->stationId = station;
}

uint32_t KRTCmdReceiver::GetCurrentStationId() const {
    return m_pState->link->stationId;
}

void KRTCmdReceiver::SetCurrentKRTDirector(const std::wstring& director) {
    const std::lock_guard guard(m_pState->textLock);
    m_pState->director = director;
}

std::wstring KRTCmdReceiver::GetCurrentKRTDirector() const {
    const std::lock_guard guard(m_pState->textLock);
    return m_pState->director;
}

void KRTCmdReceiver::SetChannelPath(const std::string& path) {
    const std::lock_guard guard(m_pState->textLock);
    m_pState->channelPath = path;
}

std::string KRTCmdReceiver::GetChannelPath() const {
    const std::lock_guard guard(m_pState->textLock);
    return m_pState->channelPath;
}

std::wstring KRTCmdReceiver::GetStationText() const {
    return m_pState->link->Station();
}

std::wstring KRTCmdReceiver::GetSessionId() const {
    const std::lock_guard guard(m_pState->textLock);
    return m_pState->sessionId;
}

bool KRTCmdReceiver::IsConnect() const {
    return m_pState->link->connected;
}

bool KRTCmdReceiver::IsReadyToReceive() const {
    return m_pState->link->ready;
}

uint32_t KRTCmdReceiver::getCurrentReceiverId() const {
    return m_pState->link->connectionId;
}
