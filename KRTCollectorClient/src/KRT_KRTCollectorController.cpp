/*
 * Queues messages for collectors and delivers them on a single worker thread, so that sending does
 * not make the caller wait for the network. SendMessageToCollector checks the list, finds or
 * creates its client, and queues a registration where needed followed by the message. The worker
 * takes commands in order, looks up the client by key and posts the outcome to the callback
 * poster. The queue and the client map have separate locks, and network calls run with neither
 * held. The byte counter has to match the texts in the queue, so both change under the queue lock.
 */
#include "KRT_KRTCollectorController.h"

#include "KRTConfig.h"
#include "KRTStrings.h"
#include "KRT_Blowfish.h"
#include "math/Hash.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <algorithm>
#include <vector>

namespace collector_controller {

constexpr uint32_t kKindError = 1;
constexpr uint32_t kKindStatus = 2;

} // namespace collector_controller

using namespace collector_controller;

KRT_KRTCollectorController::KRT_KRTCollectorController() : KRT_KRTCollectorController(Limits{}) {}

KRT_KRTCollectorController::KRT_KRTCollectorController(const Limits& limits) : m_cLimits(limits) {
    // The worker enciphers from its first command on: the cipher exists before it starts.
    m_pBlowfish = std::make_unique<KRT_Blowfish>();
    m_bRunning.store(true);
    m_cWorker = std::thread(&KRT_KRTCollectorController::_KrtCollectorThread, this);
}

KRT_KRTCollectorController::~KRT_KRTCollectorController() {
    {
        // The flag changes under the queue lock, so the worker cannot test its wait condition,
        // miss the change and then sleep through the notification.
        const std::lock_guard guard(m_cQueueLock);
        m_bRunning.store(false);
    }
    m_cQueued.notify_all();
    // Raised before the join, so that a registration in progress makes no further attempts while
    // the destructor waits.
    m_cStop.Raise();
    if (m_cWorker.joinable())
        m_cWorker.join();
    m_pBlowfish.reset();
    const std::lock_guard guard(m_cClientLock);
    m_cClients.clear();
}

std::unique_ptr<KRT_ICollectorController> KRT_KRTCollectorController::Make() {
    return std::make_unique<KRT_KRTCollectorController>();
}

bool KRT_KRTCollectorController::IsAllowed(const std::wstring& collectors) {
    return KRTConfig::IsCollectorListAllowed(collectors);
}

int KRT_KRTCollectorController::SendMessageToCollector(const std::wstring& collectors,
                                                       const std::wstring& message) {
    if (!IsAllowed(collectors)) {
        PostRefusal(L"Refused: a collector that is not on the allowed list");
        return 0;
    }
    Hash hash;
    hash.AddText(collectors);
    // The same list text gives the same key, so repeated sends to one list share a client and its
    // registration.
    const uint32_t key = hash.GetFinalHashValue();

    bool registered = false;
    {
        const std::lock_guard guard(m_cClientLock);
        auto found = m_cClients.find(key);
        if (found == m_cClients.end()) {
            // The cap applies to new lists only; known ones keep working once it is reached.
            if (m_cClients.size() >= m_cLimits.maxClients) {
                PostRefusal(L"Refused: too many collector lists");
                return 0;
            }
            found =
                m_cClients.emplace(key, std::make_unique<KRT_KRTCollectorClient>(&m_cStop)).first;
        }
        // Only a snapshot: until the worker has completed a registration, further messages queue
        // one of their own, and if the service no longer knows the client by the time of sending,
        // Run registers again.
        registered = found->second->IsRegistered();
    }

    // A message larger than the whole queue is never converted.
    if (message.size() > m_cLimits.maxQueuedBytes) {
        PostRefusal(L"Dropped: the collector queue is full");
        return 0;
    }
    std::string list = registered ? std::string() : KRTPlatform::ForceToMultiByte(collectors);
    std::string text = KRTPlatform::ForceToMultiByte(message);
    {
        // Both commands or neither: a registration without its message would be wasted.
        const std::lock_guard guard(m_cQueueLock);
        if (!FitsLocked(registered ? 1 : 2, list.size() + text.size())) {
            PostRefusal(L"Dropped: the collector queue is full");
            return 0;
        }
        m_uiQueuedBytes += list.size() + text.size();
        if (!registered)
            m_cQueue.push_back({KRTCOLLECTOR_REGISTER, key, std::move(list)});
        m_cQueue.push_back({KRTCOLLECTOR_SEND, key, std::move(text)});
    }
    // One wake-up is enough even for two commands, because the single worker tests the queue again
    // before it sleeps.
    m_cQueued.notify_one();
    return 1;
}

bool KRT_KRTCollectorController::AddCommand(KRTCOLLECTOR_COMMAND command, uint32_t key,
                                            const std::string& text) {
    {
        const std::lock_guard guard(m_cQueueLock);
        if (!FitsLocked(1, text.size()))
            return false;
        m_uiQueuedBytes += text.size();
        m_cQueue.push_back({command, key, text});
    }
    m_cQueued.notify_one();
    return true;
}

// The caller must hold the queue lock. The byte test subtracts instead of adding, so it cannot
// overflow: with a cap of 100 and 70 queued, 30 more fit (70 <= 70) but 31 do not (70 <= 69).
// Testing bytes against the cap first keeps the subtraction from wrapping.
bool KRT_KRTCollectorController::FitsLocked(size_t count, size_t bytes) const {
    return m_cQueue.size() + count <= m_cLimits.maxQueuedCommands &&
           bytes <= m_cLimits.maxQueuedBytes && m_uiQueuedBytes <= m_cLimits.maxQueuedBytes - bytes;
}

bool KRT_KRTCollectorController::_HaveQueue() {
    const std::lock_guard guard(m_cQueueLock);
    return !m_cQueue.empty();
}

std::optional<KRT_Collector_Command> KRT_KRTCollectorController::_GetNextCommand() {
    const std::lock_guard guard(m_cQueueLock);
    if (m_cQueue.empty())
        return std::nullopt;
    KRT_Collector_Command command = std::move(m_cQueue.front());
    // Counted from the moved-out command, since the text left in the queue's front may be empty
    // after the move.
    m_uiQueuedBytes -= command.text.size();
    m_cQueue.pop_front();
    return command;
}

KRT_KRTCollectorClient* KRT_KRTCollectorController::_GetKrtCollector(uint32_t key) {
    const std::lock_guard guard(m_cClientLock);
    const auto found = m_cClients.find(key);
    return found == m_cClients.end() ? nullptr : found->second.get();
}

size_t KRT_KRTCollectorController::GetClientCount() {
    const std::lock_guard guard(m_cClientLock);
    return m_cClients.size();
}

size_t KRT_KRTCollectorController::GetQueueLength() {
    const std::lock_guard guard(m_cQueueLock);
    return m_cQueue.size();
}

void KRT_KRTCollectorController::_KrtCollectorThread() {
    while (_IsRunning()) {
        {
            // Sleeps until a command or the stop arrives rather than polling the queue.
            std::unique_lock guard(m_cQueueLock);
            m_cQueued.wait(guard, [this] { return !m_cQueue.empty() || !m_bRunning.load(); });
        }
        // A stop takes precedence over waiting commands: whatever is still queued is not sent.
        if (!_IsRunning())
            break;
        const std::optional<KRT_Collector_Command> command = _GetNextCommand();
        if (!command)
            continue;
        // Clients are deleted only after the worker is joined, so the pointer stays valid.
        if (KRT_KRTCollectorClient* const client = _GetKrtCollector(command->key))
            Run(*command, *client);
    }
}

void KRT_KRTCollectorController::Run(const KRT_Collector_Command& command,
                                     KRT_KRTCollectorClient& client) {
    using Client = KRT_KRTCollectorClient;
    if (command.command == KRTCOLLECTOR_REGISTER) {
        if (client.Register(command.text) == Client::RESULT_DONE)
            PostStatus(kCodeOk, L"Register Ok");
        else
            PostStatus(kCodeRegisterFailed, L"Register Failed");
        return;
    }
    if (command.command != KRTCOLLECTOR_SEND)
        return;
    int sent = client.SendMessage(command.text);
    // Only this result is retried, and only once, after registering with the endpoints the client
    // already holds. A second refusal counts as a failed send, and a successful registration here
    // posts no status of its own.
    if (sent == Client::RESULT_NOT_REGISTERED) {
        if (client.Register(std::string()) != Client::RESULT_DONE) {
            PostStatus(kCodeRegisterFailed, L"Register Failed");
            PostStatus(kCodeSendFailed, L"Send Failed");
            return;
        }
        sent = client.SendMessage(command.text);
    }
    if (sent == Client::RESULT_DONE)
        PostStatus(kCodeOk, L"Send Ok");
    else
        PostStatus(kCodeSendFailed, L"Send Failed");
}

void KRT_KRTCollectorController::PostStatus(int32_t code, const wchar_t* text) {
    if (KRT_ICallbackPoster* const poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(kKindStatus, code, 0, text);
}

// Called from SendMessageToCollector and so on the caller's thread, whereas PostStatus runs on the
// worker. Without a poster the text is dropped.
void KRT_KRTCollectorController::PostRefusal(const wchar_t* text) {
    if (KRT_ICallbackPoster* const poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(kKindError, kCodeSendFailed, 0, text);
}
