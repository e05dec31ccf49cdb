// Station, location, playable-object and engine-wide ids; the station and channel registry,
// its rebuild from the viewports and its lookups. The registry is guarded by the window-list
// lock, the station-to-windows map by the station-map lock inside it.
#include "runtime/KRT_Engine.h"

#include "KRTAssert.h"
#include "output/KRT_IdGenerator.h"
#include "output/KRT_RenderViewport.h"

#include <algorithm>

// ---- ids ----

uint32_t KRT_Engine::GenerateStationIDbyStationName(const std::wstring& name) const {
    // This and the three id methods below read no member of the engine and take no lock here.
    return KRT_IdGenerator::GenerateStationIDbyStationName(name);
}

uint32_t KRT_Engine::GeneratePlayableObjectID(uint32_t stationId, uint32_t channelId,
                                              const std::wstring& name) const {
    return KRT_IdGenerator::GeneratePlayableObjectID(stationId, channelId, name);
}

uint32_t KRT_Engine::GenerateLocationID(const std::wstring& name, int number) const {
    return KRT_IdGenerator::GenerateLocationID(name, number);
}

uint32_t KRT_Engine::GenerateInternalId(int windowHandle, uint32_t localId) const {
    return KRT_IdGenerator::GenerateInternalId(windowHandle, localId);
}

// ---- the rebuild ----

// The caller's record array and how much of it is used.
struct KRT_Engine::CommitRecords {
    StationChannelToRegister* m_pRecords = nullptr;
    unsigned m_uiMaximum = 0;
    unsigned m_uiCount = 0;

    // A null array or a maximum of 0 turns recording off: HasRoom then stays true, changes are
    // made without limit and the count stays 0.
    bool Writing() const { return m_pRecords != nullptr && m_uiMaximum > 0; }
    // False when a record is due and the array is full: the change is not made.
    bool HasRoom() const { return !Writing() || m_uiCount < m_uiMaximum; }
    void Write(uint32_t station, uint32_t channel, bool registered) {
        if (Writing())
            m_pRecords[m_uiCount++] = StationChannelToRegister{station, channel, registered};
    }
};

// Marks every entry unused, lets GatherRegistry mark or create what the viewports show, then has
// SweepRegistry drop the rest. False means the record array filled up; changes made so far stay,
// and another call carries on from them. With a maximum of 2 and three new channels, the first
// call writes two records and returns false, the second writes the third and returns true.
bool KRT_Engine::CommitViewportChanges(int, StationChannelToRegister* records, unsigned maximum,
                                       unsigned* written) {
    CommitRecords out{records, maximum, 0};
    KRT_LockGuard guard(m_windowListLock);
    bool done = false;
    {
        // Held from the clearing to the end of the refill, because GetRenderWindowListByStation
        // takes only this lock and must not read the map in the middle of a rebuild.
        KRT_LockGuard stationGuard(m_stationMapLock);
        for (const auto& station : m_stations) {
            station->SetUsed(false);
            for (const auto& channel : station->GetServerChannelList()) {
                channel->SetUsed(false);
                channel->GetRenderViewportList().clear();
            }
        }
        m_stationWindows.clear();
        done = GatherRegistry(out);
    }
    // The sweep must not run after a gather that stopped early: channels it had not reached are
    // still marked unused and would be removed although a viewport shows them.
    done = done && SweepRegistry(out);
    if (written != nullptr)
        *written = out.m_uiCount;
    return done;
}

bool KRT_Engine::GatherRegistry(CommitRecords& out) {
    for (const auto& window : m_renderWindows) {
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        bool first = true;
        for (const auto& viewport : window->GetRenderViewportList()) {
            const uint32_t s = viewport->GetStationID();
            const uint32_t c = viewport->GetChannelID();
            // A window is listed under the station of its first viewport (lowest z) only.
            if (first) {
                m_stationWindows[s].push_back(window);
                first = false;
            }
            // Two viewports on the same station and channel give one record: the first creates the
            // channel, the second finds it here and is only added to its list.
            KRT_ServerStation* station = GetServerStation(s);
            KRT_ServerChannel* channel = station ? station->GetServerChannel(c) : nullptr;
            if (channel != nullptr) {
                station->SetUsed(true);
                channel->SetUsed(true);
                channel->GetRenderViewportList().push_back(viewport);
                continue;
            }
            // Asked before anything is created, so a full array never leaves a new station without
            // its channel or a channel without its record.
            if (!out.HasRoom())
                return false;
            if (station == nullptr) {
                auto created = std::make_unique<KRT_ServerStation>();
                created->SetStationID(s);
                // The plain pointer is taken before the move. It stays good when the list grows,
                // since the list holds pointers and the station itself does not move.
                station = created.get();
                m_stations.push_back(std::move(created));
            }
            station->SetUsed(true);
            auto created = std::make_unique<KRT_ServerChannel>();
            created->SetChannelID(c);
            // A new entry has to be marked like a found one, or the sweep that follows would
            // remove it at once.
            created->SetUsed(true);
            created->GetRenderViewportList().push_back(viewport);
            station->GetServerChannelList().push_back(std::move(created));
            out.Write(s, c, true);
        }
    }
    return true;
}

// Removes the channels left unmarked, with one record each, and then the stations left unmarked.
// If the array fills up, stations emptied so far stay in the list; the next rebuild finds them
// unmarked and without channels, and drops them without a record.
bool KRT_Engine::SweepRegistry(CommitRecords& out) {
    std::vector<size_t> setAside;
    for (size_t i = m_stations.size(); i-- > 0;) {
        KRT_ServerStation& station = *m_stations[i];
        auto& channels = station.GetServerChannelList();
        // Walking backwards lets the erase below shift only channels that were already looked at.
        for (size_t j = channels.size(); j-- > 0;) {
            if (channels[j]->IsUsed())
                continue;
            if (!out.HasRoom())
                return false;
            out.Write(station.GetStationID(), channels[j]->GetChannelID(), false);
            channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(j));
        }
        // GatherRegistry marks a station whenever it marks one of its channels, so an unmarked
        // station has lost all its channels by now.
        if (!station.IsUsed())
            setAside.push_back(i);
    }
    // Set aside from the back of the list, so the indices still to erase stay valid.
    for (const size_t i : setAside)
        m_stations.erase(m_stations.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

// ---- lookups ----

KRT_ServerStation* KRT_Engine::GetServerStation(uint32_t stationId) const {
    // No lock is taken here. The registry owns the station, so the pointer is good only while the
    // caller keeps the registry from changing.
    for (const auto& station : m_stations)
        if (station->GetStationID() == stationId)
            return station.get();
    return nullptr;
}

KRT_ServerChannel* KRT_Engine::GetServerChannel(uint32_t stationId, uint32_t channelId) const {
    const KRT_ServerStation* station = GetServerStation(stationId);
    return station ? station->GetServerChannel(channelId) : nullptr;
}

// Returns a copy, so the caller can walk the windows after the lock is gone. An unknown station
// gives an empty list.
KRT_RenderWindowList KRT_Engine::GetRenderWindowListByStation(uint32_t stationId) {
    KRT_LockGuard guard(m_stationMapLock);
    const auto found = m_stationWindows.find(stationId);
    return found == m_stationWindows.end() ? KRT_RenderWindowList() : found->second;
}

// Searches every channel instead of asking the viewport for its ids, so it is found even if those
// changed since the last rebuild. The pointer is only compared, not followed. The result is 1
// whether or not it was listed.
int KRT_Engine::RemoveRenderViewportFromStationAndChannel(const KRT_RenderViewport* viewport) {
    KRT_ASSERT(viewport && "pViewport");
    for (const auto& station : m_stations) {
        for (const auto& channel : station->GetServerChannelList()) {
            auto& viewports = channel->GetRenderViewportList();
            // Viewports that went without leaving the registry are gone from it too.
            std::erase_if(viewports, [](const auto& listed) { return listed.expired(); });
            const auto found = std::find_if(viewports.begin(), viewports.end(), [viewport](const auto& listed) {
                return listed.lock().get() == viewport;
            });
            if (found != viewports.end())
                viewports.erase(found);
        }
    }
    RemoveEmptyStationAndChannel();
    return 1;
}

// Goes by live viewports, not by the used marks, and writes no records, unlike SweepRegistry. A
// channel whose listed viewports have all expired is dropped too.
void KRT_Engine::RemoveEmptyStationAndChannel() {
    std::vector<size_t> setAside;
    for (size_t i = m_stations.size(); i-- > 0;) {
        auto& channels = m_stations[i]->GetServerChannelList();
        for (size_t j = channels.size(); j-- > 0;) {
            if (channels[j]->GetLiveRenderViewports().empty())
                channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(j));
        }
        if (channels.empty())
            setAside.push_back(i);
    }
    // The indices run downwards: with stations 1 and 3 empty, setAside is {3, 1}, and erasing 3
    // first leaves 1 where it was.
    for (const size_t i : setAside)
        m_stations.erase(m_stations.begin() + static_cast<std::ptrdiff_t>(i));
}

// An unknown station or channel gives an empty string. The value is read under the lock because a
// rebuild may erase the channel.
std::wstring KRT_Engine::GetVariableValue(uint32_t stationId, uint32_t channelId,
                                          const std::wstring& name) {
    KRT_LockGuard guard(m_windowListLock);
    const KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
    return channel ? channel->GetVariableValue(name) : std::wstring();
}

int KRT_Engine::PostMessageToStation(uint32_t, uint32_t) {
    return 1;
}

// Each window's viewport-list lock is let go before the return, so the caller has to take the
// owner's again before it uses the viewport. The window pointer owns nothing and must not outlive
// the caller's hold on the window lists.
KRT_RenderWindow* KRT_Engine::FindViewportOwnerLocked(const KRT_RenderViewport* viewport) {
    for (const KRT_RenderWindowList* list : {&m_renderWindows, &m_unlistedWindows}) {
        for (const auto& window : *list) {
            KRT_LockGuard viewportGuard(window->GetViewportListLock());
            const auto& viewports = window->GetRenderViewportList();
            if (std::any_of(viewports.begin(), viewports.end(),
                            [viewport](const auto& held) { return held.get() == viewport; }))
                return window.get();
        }
    }
    return nullptr;
}

// Calls f with the owning window's viewport-list lock held, on top of the window-list lock the
// caller already has.
void KRT_Engine::ForEachChannelViewportLocked(const KRT_ServerChannel& channel,
                                              const std::function<void(KRT_RenderViewport&)>& f) {
    for (const auto& viewport : channel.GetLiveRenderViewports()) {
        // A viewport that no window holds any more is shown nowhere.
        KRT_RenderWindow* owner = FindViewportOwnerLocked(viewport.get());
        if (owner == nullptr)
            continue;
        KRT_LockGuard viewportGuard(owner->GetViewportListLock());
        f(*viewport);
    }
}
