#pragma once
// A director-service client that talks to nobody: it records what it is asked (and on which
// thread), answers as the test says, and can hold a login until the test releases it, with
// or without letting StopProcess cut the wait short. Its probe outlives it, so a test can
// still read after the client was deleted.
#include "KRTCmdReceiver.h"
#include "KRT_IServerInterface.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelm::test {

struct ClientProbe {
    struct Call {
        std::string what;
        std::thread::id thread;
    };

    void Record(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({what, std::this_thread::get_id()});
        changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const Call& call : calls)
            out.push_back(call.what);
        return out;
    }
    std::vector<Call> CallsWithThreads() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    bool Has(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        for (const Call& call : calls)
            if (call.what == what)
                return true;
        return false;
    }
    // Waits at most ten seconds for a call.
    bool WaitFor(const std::string& what) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const Call& call : calls)
                if (call.what == what)
                    return true;
            return false;
        });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    // Login waits until released (or, when stopInterrupts, stopped).
    bool holdLogin = false;
    bool stopInterrupts = true;
    bool released = false;
    bool stopped = false;
    int loginResult = KRT_IServerInterface::LOGIN_OK;
};

class FakeDirectorClient final : public KRT_IServerInterface {
public:
    FakeDirectorClient(std::shared_ptr<ClientProbe> probe, ICmdObserver* observer,
                       std::wstring sessionId = L"SESSION-0123456789")
        : m_probe(std::move(probe)), m_sessionId(std::move(sessionId)) {
        m_receiver.Attach(observer);
    }
    ~FakeDirectorClient() override { m_probe->Record("destroyed"); }

    void Attach(ICmdObserver* observer) override { m_receiver.Attach(observer); }
    void Detach(ICmdObserver* observer) override { m_receiver.Detach(observer); }

    int Login(uint32_t station, std::wstring profile, std::wstring deviceCap,
              std::wstring version, bool force) override {
        m_probe->Record("login " + std::to_string(station) + " " + Narrow(profile) + " " +
                        Narrow(deviceCap) + " " + Narrow(version) + (force ? " force" : ""));
        {
            std::unique_lock<std::mutex> guard(m_probe->lock);
            if (m_probe->holdLogin)
                m_probe->changed.wait(guard, [&] {
                    return m_probe->released || (m_probe->stopInterrupts && m_probe->stopped);
                });
        }
        m_probe->Record("login-end");
        const int result = m_probe->loginResult;
        // The client opens the station's command channel with the session id it got; this
        // one names a port nothing listens on, so the channel only keeps the texts.
        if (result == LOGIN_OK)
            m_receiver.Connect(L"127.0.0.1", L"1", std::to_wstring(station), m_sessionId);
        return result;
    }
    int Register(const std::wstring& channels) override {
        m_probe->Record("register " + Narrow(channels));
        return REGISTER_OK;
    }
    int Unregister(const std::wstring& channels) override {
        m_probe->Record("unregister " + Narrow(channels));
        return UNREGISTER_OK;
    }
    int UpdateProfile(const std::wstring& profile) override {
        m_probe->Record("profile " + Narrow(profile));
        return PROFILE_OK;
    }
    void StopProcess() override {
        {
            std::lock_guard<std::mutex> guard(m_probe->lock);
            m_probe->stopped = true;
            m_probe->changed.notify_all();
        }
        m_probe->Record("stop");
    }
    void SetSessionID(const std::wstring& sessionId) override {
        m_probe->Record("session " + Narrow(sessionId));
    }
    int DirectorDisconnected() override {
        m_probe->Record("reconnect");
        return 1;
    }
    KRTCmdReceiver* GetCommandReceiver() override { return &m_receiver; }

    static std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

private:
    std::shared_ptr<ClientProbe> m_probe;
    std::wstring m_sessionId;
    KRTCmdReceiver m_receiver;
};

} // namespace quelm::test
