#pragma once
// An engine whose mouse handlers record what they were given (and may post a handler
// name, as a scene script would), and a controller whose stations hold references that the
// test hands out, with the removals it was asked for kept where the test can read them after
// the controller is gone.
#include "KRTController.h"
#include "runtime/KRT_Engine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quelm::test {

class MouseRecordingEngine : public KRT_Engine {
public:
    int FireLButtonDown(int window, uint32_t position) override {
        return Fired("FireLButtonDown", window, position);
    }
    int FireLButtonUp(int window, uint32_t position) override {
        return Fired("FireLButtonUp", window, position);
    }
    int FireMouseMove(int window, uint32_t position, uint32_t flags) override {
        return Fired("FireMouseMove/" + std::to_string(flags), window, position);
    }
    int FireRButtonDown(int window, uint32_t position) override {
        return Fired("FireRButtonDown", window, position);
    }
    int FireRButtonUp(int window, uint32_t position) override {
        return Fired("FireRButtonUp", window, position);
    }

    // What the handlers post while they run; empty: nothing.
    std::wstring m_post;
    std::vector<std::string> m_fired;

private:
    int Fired(const std::string& name, int window, uint32_t position) {
        m_fired.push_back(name + " " + std::to_string(window) + " " + std::to_string(position));
        if (!m_post.empty())
            PostMouseEvent(m_post);
        return 1;
    }
};

struct StationRemovals {
    std::mutex lock;
    std::vector<uint32_t> removed;
};

class ReferenceCountingController : public KRTController {
public:
    explicit ReferenceCountingController(std::shared_ptr<StationRemovals> removals)
        : m_removals(std::move(removals)) {}

    void GiveReference(uint32_t station) { ++m_references[station]; }

    int DecreateStationRef(uint32_t station) override {
        ++m_drops;
        const auto found = m_references.find(station);
        if (found == m_references.end() || found->second == 0)
            return 0;
        return --found->second == 0 ? 2 : 1;
    }
    void RemoveCmdClient(uint32_t station) override {
        std::lock_guard<std::mutex> guard(m_removals->lock);
        m_removals->removed.push_back(station);
    }

    int m_drops = 0;

private:
    std::shared_ptr<StationRemovals> m_removals;
    std::map<uint32_t, int> m_references;
};

} // namespace quelm::test
