/*
 * Lets a test see, after the fact, what a session did to the objects around it. RecordingReceiver
 * writes into a ReceiverLog it shares with the test, so the counts can be read whoever owns the
 * receiver, and after it is gone. RecordingObserver keeps its records in public members, while
 * RecordingPoster puts itself in the static KRT_ICallbackPoster slot and hands out copies.
 */
#pragma once
// What a director session reports to, recorded for the tests: a command receiver that
// records Connect, ActiveCmdReceiver, Reset and Terminate (and accepts or refuses the
// connection), an observer that records registrations, and a callback poster that records
// the error records it is given.
#include "ICmdObserver.h"
#include "KRTCmdReceiver.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quelm::test {

// Held by shared_ptr. The receiver's methods take lock, so a test that reads or changes a field
// while a session may still call has to take it too.
struct ReceiverLog {
    struct ConnectCall {
        std::wstring host, port, station, sessionId;
    };
    std::mutex lock;
    bool accept = true;
    std::vector<ConnectCall> connects;
    int activations = 0;
    int resets = 0;
    int terminations = 0;
};

class RecordingReceiver : public KRTCmdReceiver {
public:
    explicit RecordingReceiver(std::shared_ptr<ReceiverLog> log) : m_log(std::move(log)) {}

    bool Connect(const std::wstring& host, const std::wstring& port, const std::wstring& station,
                 const std::wstring& sessionId) override {
        const std::lock_guard guard(m_log->lock);
        // Recorded before the answer, so a refused connection is in connects as well.
        m_log->connects.push_back({host, port, station, sessionId});
        return m_log->accept;
    }
    void ActiveCmdReceiver() override {
        const std::lock_guard guard(m_log->lock);
        ++m_log->activations;
    }
    void Reset() override {
        const std::lock_guard guard(m_log->lock);
        ++m_log->resets;
    }
    void Terminate() override {
        const std::lock_guard guard(m_log->lock);
        ++m_log->terminations;
    }

private:
    std::shared_ptr<ReceiverLog> m_log;
};

class RecordingObserver : public ICmdObserver {
public:
    struct Registration {
        std::wstring station, channel, variables;
        bool ok;
    };
    void OnCommandArrived(const std::wstring&, const std::wstring&) override { ++commands; }
    void OnRegister(const std::wstring& station, const std::wstring& channel,
                    const std::wstring& variables, bool ok) override {
        registrations.push_back({station, channel, variables, ok});
    }
    void OnConnected(const std::wstring&, const std::wstring&) override {}
    void OnDisconnected(const std::wstring&) override {}
    bool IsConnected(const std::wstring&) override { return false; }

    // Unguarded, unlike commands: read it when no OnRegister can be running.
    std::vector<Registration> registrations;
    std::atomic<int> commands{0}; // counted on a channel's reader thread
};

// Installed for its lifetime.
class RecordingPoster : public KRT_ICallbackPoster {
public:
    struct Record {
        uint32_t kind;
        int32_t code;
        std::wstring text;
    };
    RecordingPoster() { KRT_ICallbackPoster::Set(this); }
    // Clears the slot rather than giving back an earlier poster, so two of these must not overlap.
    ~RecordingPoster() override { KRT_ICallbackPoster::Set(nullptr); }

    // The second int32_t is dropped: a record holds kind, code and text.
    void PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) override {
        const std::lock_guard guard(m_lock);
        m_records.push_back({kind, code, text});
    }
    std::vector<Record> Records() const {
        const std::lock_guard guard(m_lock);
        return m_records;
    }
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        // Records() takes the lock and returns a copy; holding m_lock here as well would lock a
        // non-recursive mutex twice.
        for (const Record& record : Records())
            codes.push_back(record.code);
        return codes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

} // namespace quelm::test
