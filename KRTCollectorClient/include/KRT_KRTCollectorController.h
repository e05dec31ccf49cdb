#pragma once
// The usage collector's controller: takes messages for lists of collectors from the
// rendering thread (a hash, a map lookup and two queue insertions) and delivers them on a
// worker thread of its own, one client per list, reporting each outcome as a status
// callback record.
//
// Only collectors on the settings' allowed list are ever contacted, the queue and the
// client map are bounded, and stopping raises a signal that ends a network call or a pause
// between attempts at once, so destruction never waits for the retries of a dead service.
#include "KRTSingleton.h"
#include "KRTStopSignal.h"
#include "KRT_CollectorCommand.h"
#include "KRT_KRTCollectorClient.h"
#include "runtime/KRT_ICollectorController.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class KRT_Blowfish;

class KRT_KRTCollectorController : public KRT_Singleton<KRT_KRTCollectorController>,
                                   public KRT_ICollectorController {
public:
    struct Limits {
        size_t maxQueuedCommands = 256;
        size_t maxClients = 32;
        // Bytes of the texts of the queued commands.
        size_t maxQueuedBytes = KRT_ICollectorController::MAX_QUEUED_BYTES;
    };

    // Record codes and texts.
    static constexpr int32_t kCodeOk = 221;
    static constexpr int32_t kCodeSendFailed = 222;
    static constexpr int32_t kCodeRegisterFailed = 223;

    KRT_KRTCollectorController();
    explicit KRT_KRTCollectorController(const Limits& limits);
    // Stops and joins the worker (a call under way ends at once), then deletes the cipher
    // and the clients.
    ~KRT_KRTCollectorController() override;

    // The engine's maker (KRT_EngineServices).
    static std::unique_ptr<KRT_ICollectorController> Make();

    // Queues the message for the list; returns at once. 1 queued; 0 refused (a collector
    // not on the allowed list, the client map or the queue full, in commands or bytes),
    // reported as an error record 222.
    int SendMessageToCollector(const std::wstring& collectors,
                               const std::wstring& message) override;

    // Appends under the queue lock; false (nothing queued) when the queue is full.
    bool AddCommand(KRTCOLLECTOR_COMMAND command, uint32_t key, const std::string& text);

    // Worker side.
    bool _HaveQueue();
    std::optional<KRT_Collector_Command> _GetNextCommand();
    KRT_KRTCollectorClient* _GetKrtCollector(uint32_t key);
    bool _IsRunning() const { return m_bRunning.load(); }

    // True when every collector of the blank-separated list is on the allowed list.
    static bool IsAllowed(const std::wstring& collectors);

    size_t GetClientCount();
    size_t GetQueueLength();

private:
    // Under m_cQueueLock: whether count more commands holding bytes more fit the queue.
    bool FitsLocked(size_t count, size_t bytes) const;
    void Start();
    void _KrtCollectorThread();
    void Run(const KRT_Collector_Command& command, KRT_KRTCollectorClient& client);
    static void PostStatus(int32_t code, const wchar_t* text);
    static void PostRefusal(const wchar_t* text);

    const Limits m_cLimits;
    std::mutex m_cClientLock;
    std::mutex m_cQueueLock;
    std::condition_variable m_cQueued;
    std::map<uint32_t, std::unique_ptr<KRT_KRTCollectorClient>> m_cClients;
    std::deque<KRT_Collector_Command> m_cQueue;
    size_t m_uiQueuedBytes = 0; // of the texts in m_cQueue, under m_cQueueLock
    std::atomic<bool> m_bRunning{false};
    KRTStopSignal m_cStop;
    std::unique_ptr<KRT_Blowfish> m_pBlowfish;
    std::thread m_cWorker;
};
