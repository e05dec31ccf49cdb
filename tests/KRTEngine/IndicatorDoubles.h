/*
 * Stands in for real indicators in engine tests: each double turns a call into one line of text,
 * appends it to its own CallLog and answers 1. A test reads the log back afterwards, and since a
 * mutex guards both lists the calls may come from other threads than the reading one.
 */
#pragma once
// Indicator objects that record what the engine plays on them, as
// "Reverse:<director>:<0|1>", "Continue:<director>", "Percent:<director>:<fraction>" and
// "Control:<name>=<value>", with the thread each call came on.
#include "StubPlayableObject.h"
#include "StubSceneInstance.h"

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quelm::test {

class CallLog {
public:
    void Add(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(call);
        m_threads.push_back(std::this_thread::get_id());
    }
    // Hands over the calls gathered since the last Take and leaves that list empty. The thread ids
    // stay, so an index means the same call in both lists only until the first Take.
    std::vector<std::wstring> Take() {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::wstring> calls;
        calls.swap(m_calls);
        return calls;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_calls;
    std::vector<std::thread::id> m_threads;
};

class RecordingIndicator : public StubSceneInstance {
public:
    explicit RecordingIndicator(uint32_t id) { Id(id); }

    int SetReverse(const std::wstring& path, bool reverse) override {
        m_log.Add(L"Reverse:" + path + (reverse ? L":1" : L":0"));
        return 1;
    }
    int Continue(const std::wstring& path) override {
        m_log.Add(L"Continue:" + path);
        return 1;
    }
    int ShowPercent(const std::wstring& path, float fraction) const override {
        std::wostringstream text;
        // The stream's default format writes 0.5f as "0.5" and 1.0f as "1", which is what expected
        // strings must spell.
        text << L"Percent:" << path << L":" << fraction;
        m_log.Add(text.str());
        return 1;
    }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        m_log.Add(L"Control:" + name + L"=" + value);
        return 1;
    }

    // Mutable because ShowPercent is const and still has to record.
    mutable CallLog m_log;
};

// An indicator that is no scene instance: only its control channels can be written.
class RecordingPlainIndicator : public StubPlayableObject {
public:
    explicit RecordingPlainIndicator(uint32_t id) { Id(id); }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        m_log.Add(L"Control:" + name + L"=" + value);
        return 1;
    }
    CallLog m_log;
};

} // namespace quelm::test
