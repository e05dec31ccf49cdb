// Committing a window's viewport changes: the engine's station and channel registry is
// rebuilt, and the pairs that entered or left it are registered or unregistered with the
// director service per station of the window; the video inputs on a short-lived thread.
#include "KRTEngineServer.h"

#include "KRTController.h"
#include "KRTEngineServerLog.h"
#include "KRT_Lock.h"
#include "output/KRT_ServerStation.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Adds a change to what a window will report: a pair that changes back before it was
// reported cancels its first change.
void Fold(std::vector<StationChannelToRegister>& list, const StationChannelToRegister& record) {
    const auto same = std::find_if(list.begin(), list.end(), [&](const auto& listed) {
        return listed.m_uiStationID == record.m_uiStationID &&
               listed.m_uiChannelID == record.m_uiChannelID;
    });
    if (same == list.end())
        list.push_back(record);
    else if (same->m_bRegistered != record.m_bRegistered)
        list.erase(same);
}

} // namespace

unsigned KRTEngineServer::CommitCapacity() {
    // A commit reports at most one new pair per viewport of a listed window and one gone
    // pair per channel in the registry.
    uint64_t count = 0;
    m_pEngine->LockRenderWindowList();
    for (const auto& window : *m_pEngine->GetRenderWindowList()) {
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        count += window->GetRenderViewportList().size();
    }
    for (const auto& station : *m_pEngine->GetStationList())
        count += station->GetServerChannelList().size();
    m_pEngine->UnlockRenderWindowList();
    return static_cast<unsigned>(std::min<uint64_t>(count, std::numeric_limits<unsigned>::max()));
}

std::vector<StationChannelToRegister> KRTEngineServer::SortCommitRecords(
    krtHwnd window, const std::vector<StationChannelToRegister>& records) {
    std::vector<StationChannelToRegister> mine;
    if (const auto kept = m_pendingRecords.find(window); kept != m_pendingRecords.end()) {
        mine = std::move(kept->second);
        m_pendingRecords.erase(kept);
    }
    for (const StationChannelToRegister& record : records) {
        const auto owner = std::find_if(
            m_stationsPerWindow.begin(), m_stationsPerWindow.end(), [&](const auto& entry) {
                return std::find(entry.second.begin(), entry.second.end(),
                                 record.m_uiStationID) != entry.second.end();
            });
        // Stations no window logged in to are not the director service's business.
        if (owner == m_stationsPerWindow.end())
            continue;
        Fold(owner->first == window ? mine : m_pendingRecords[owner->first], record);
    }
    return mine;
}

int KRTEngineServer::CommitViewportChanges(krtHwnd window, uint32_t pipe) {
    if (!m_bReady.load() || m_pEngine == nullptr)
        return 1;
    const uint32_t enginePipe = ToEnginePipe(window, pipe);
    std::vector<StationChannelToRegister> records(m_stationsPerWindow.empty() ? 0
                                                                            : CommitCapacity());
    unsigned written = 0;
    if (!m_pEngine->CommitViewportChanges(window, records.data(),
                                          static_cast<unsigned>(records.size()), &written))
        return 1;
    records.resize(std::min<size_t>(written, records.size()));
    const std::vector<StationChannelToRegister> mine = SortCommitRecords(window, records);

    const auto stations = m_stationsPerWindow.find(window);
    KRTController* const controller = KRTController::getSingletonPtr();
    if (stations == m_stationsPerWindow.end() || controller == nullptr)
        return 0;
    for (const krtStaId station : stations->second) {
        std::wstring registered;
        std::wstring unregistered;
        for (const StationChannelToRegister& record : mine) {
            if (record.m_uiStationID != station)
                continue;
            (record.m_bRegistered ? registered : unregistered) +=
                std::to_wstring(record.m_uiChannelID) + L";";
        }
        engine_server_log::Submit(300, L"UnRegister Station ID : %u and Channel ID : %s",
                                  station, unregistered.c_str());
        controller->ExecuteUnregisterCommand(enginePipe, station, unregistered);
        engine_server_log::Submit(300, L"Register Station ID : %u and Channel ID : %s", station,
                                  registered.c_str());
        controller->ExecuteRegisterCommand(enginePipe, station, registered);
    }
    return 0;
}

int KRTEngineServer::CommitViewportVideoChanges(krtHwnd window) {
    if (!m_bReady.load() || m_pEngine == nullptr)
        return 1;
    m_videoCommitter.Request(window);
    return 0;
}
