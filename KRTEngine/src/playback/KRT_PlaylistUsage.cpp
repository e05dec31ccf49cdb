// The usage plan of a playlist: which scenes and videos it needs from when on, what to
// fetch ahead, and the fetch reports.
#include "playback/KRT_Playlist.h"

#include "KRTError.h"
#include "KRT_PlaylistEffects.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_PlaylistTimeline.h"

#include <algorithm>

namespace {

// Callers run this after giving up m_lock, so logging never holds up other users of the playlist.
// Without a KRTError singleton the message is dropped.
void LogSkippedItem(const std::wstring& key, const std::wstring& url) {
    if (KRTError* error = KRTError::getSingletonPtr()) {
        error->SubmitLog(900, L"Playlist", L"Item %s from %s could not be fetched; played without it",
                         key.c_str(), url.c_str());
    }
}

} // namespace

// Takes m_lock and hands over to the Locked variant. The Locked methods here take no lock
// themselves, so whoever calls them must already hold m_lock.
int KRT_Playlist::CalculateObjectUsageData() {
    KRT_LockGuard guard(m_lock);
    return CalculateObjectUsageDataLocked();
}

void KRT_Playlist::UpdateObjectUsageMapItem(PL_OBJECT_TYPE type, const std::wstring& key,
                                            const std::wstring& url, float time) {
    KRT_LockGuard guard(m_lock);
    UpdateObjectUsageMapItemLocked(type, key, url, time);
}

// Walks the events of both timeline maps and looks each event's name up in the scene or video
// table to get its url. A name missing from its table ends the run with 0; m_listUsage then keeps
// its previous content, though m_mapUsage may already have gained records.
int KRT_Playlist::CalculateObjectUsageDataLocked() {
    const auto plan = [this](const TimelineMap& timelines, const std::map<std::wstring, std::wstring>& table,
                             PL_OBJECT_TYPE type) {
        for (const auto& [key, timeline] : timelines) {
            for (const KRT_Playlist_Event* event = timeline->GetFirstEvent(); event != nullptr;
                 event = event->GetNext()) {
                const auto found = table.find(event->GetName());
                if (found == table.end())
                    return false;
                UpdateObjectUsageMapItemLocked(type, event->GetName(), found->second,
                                               event->GetStartTime());
            }
        }
        return true;
    };
    if (!plan(m_mapTrackTimelines, m_mapScenes, PL_OBJECT_SCENE) ||
        !plan(m_mapVideoTimelines, m_mapVideos, PL_OBJECT_VIDEO))
        return 0;
    // The list holds plain pointers to records that m_mapUsage owns, so a record must stay in the
    // map as long as it is listed. It is rebuilt whole because a new event can add a record or
    // move an existing one earlier.
    m_listUsage.clear();
    for (const auto& [key, record] : m_mapUsage)
        m_listUsage.push_back(record.get());
    // CheckRunningMaterialLocked stops at the first record that is needed later, so it depends on
    // this ascending order.
    std::stable_sort(m_listUsage.begin(), m_listUsage.end(),
                     [](const PlaylistObjectUsageData* a, const PlaylistObjectUsageData* b) {
                         return a->m_fFirstUseTime < b->m_fFirstUseTime;
                     });
    return 1;
}

// Keeps one record per key, holding the earliest use: events at 12 and then 4 leave
// m_fFirstUseTime at 4. The load flags of an existing record are left alone, so planning again
// does not fetch it a second time.
void KRT_Playlist::UpdateObjectUsageMapItemLocked(PL_OBJECT_TYPE type, const std::wstring& key,
                                                  const std::wstring& url, float time) {
    const auto found = m_mapUsage.find(key);
    if (found != m_mapUsage.end()) {
        found->second->m_fFirstUseTime = std::min(found->second->m_fFirstUseTime, time);
        return;
    }
    auto record = std::make_unique<PlaylistObjectUsageData>(type, key, url, time);
    if (type == PL_OBJECT_SCENE) {
        // The ids the track events were given, fixed here once: a report finds its record
        // whoever queued the fetch, and a later move to another window changes nothing.
        record->m_uiLocationId = KRT_IdGenerator::GenerateLocationID(url, m_iLoadWindowHandle);
        record->m_uiPlayableObjectId =
            KRT_IdGenerator::GeneratePlayableObjectID(0, record->m_uiLocationId, key);
    }
    m_mapUsage.emplace(key, std::move(record));
}

// Appends to the caller's list without clearing it. The pointers still belong to m_mapUsage, and
// nothing is marked as requested here. A null list also returns 1.
int KRT_Playlist::GetDownloadFileList(std::vector<PlaylistObjectUsageData*>* list, float time) {
    if (list == nullptr)
        return 1;
    KRT_LockGuard guard(m_lock);
    CollectDownloadsLocked(time, *list);
    return 1;
}

// A record is due when its first use lies strictly before time plus m_fPreloadTime: with a preload
// of 10 at time 5, a first use at 14 is due and one at 15 is not. A negative preload time makes
// all outstanding records due at once.
void KRT_Playlist::CollectDownloadsLocked(float time, std::vector<PlaylistObjectUsageData*>& list) {
    for (PlaylistObjectUsageData* record : m_listUsage) {
        if (record->m_bLoaded || record->m_bRequested || record->m_bFailed)
            continue;
        if (m_fPreloadTime < 0.0f || record->m_fFirstUseTime < m_fPreloadTime + time)
            list.push_back(record);
    }
}

// The fetches are gathered under m_lock but run after the inner block has released it, so the work
// they start does not run inside this guard.
int KRT_Playlist::ExecuteDownload(float time) {
    KRT_PlaylistEffects effects;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        ExecuteDownloadLocked(time, effects);
    }
    effects.Run(*this);
    return 1;
}

void KRT_Playlist::ExecuteDownloadLocked(float time, KRT_PlaylistEffects& effects) {
    std::vector<PlaylistObjectUsageData*> list;
    CollectDownloadsLocked(time, list);
    for (PlaylistObjectUsageData* record : list) {
        effects.m_vecFetches.push_back({record->m_eType, record->m_strKey, record->m_strUrl,
                                        record->m_uiLocationId, record->m_uiPlayableObjectId});
        // Set as soon as the fetch is queued, so the next call does not queue the same item again
        // while it is still loading.
        record->m_bRequested = true;
    }
}

bool KRT_Playlist::CheckRunningMaterial(float time) {
    KRT_LockGuard guard(m_lock);
    return CheckRunningMaterialLocked(time);
}

// Tells whether playback at the given time has what it needs. With records first used at 2 and 8,
// a call for time 5 looks at the first and returns true at the second, whatever the state of that
// one.
bool KRT_Playlist::CheckRunningMaterialLocked(float time) {
    for (const PlaylistObjectUsageData* record : m_listUsage) {
        if (record->m_fFirstUseTime > time)
            return true;
        // A failed fetch is not waited for: its items play as empty tracks and inputs.
        if (!record->m_bLoaded && !record->m_bFailed)
            return false;
    }
    // Reached when no record is needed later than time and all are loaded or failed, which
    // includes an empty list. The early return above leaves the flag untouched.
    m_bAllMaterialLoaded = true;
    return true;
}

// Finds the record by the playable object id it was given when planned. A null object or an
// unknown id is ignored and still returns 1. A success that arrives after a failure report clears
// the failure.
int KRT_Playlist::ReportFinishLoadScene(std::shared_ptr<KRT_IPlayableObject> object) {
    if (!object)
        return 1;
    KRT_LockGuard guard(m_lock);
    const auto found = std::find_if(m_listUsage.begin(), m_listUsage.end(), [&](const auto* record) {
        return record->m_eType == PL_OBJECT_SCENE && record->m_uiPlayableObjectId == object->Id();
    });
    if (found == m_listUsage.end())
        return 1;
    (*found)->m_spObject = object;
    (*found)->m_bLoaded = true;
    (*found)->m_bFailed = false;
    m_items.AddPlayableObject(object, false);
    return 1;
}

// Updates all video records with this url, since several keys may share one fetched file.
int KRT_Playlist::ReportFinishLoadVideo(const std::wstring& url, const std::wstring& localPath) {
    KRT_LockGuard guard(m_lock);
    for (PlaylistObjectUsageData* record : m_listUsage) {
        if (record->m_eType == PL_OBJECT_VIDEO && record->m_strUrl == url) {
            record->m_strLocalPath = localPath;
            record->m_bLoaded = true;
            record->m_bFailed = false;
        }
    }
    return 1;
}

// A record already loaded or failed is passed over, so a repeated report neither undoes a finished
// load nor logs twice. Key and url are copied out under the lock for the logging after it.
int KRT_Playlist::ReportFailLoadScene(uint32_t playableObjectId) {
    std::vector<std::pair<std::wstring, std::wstring>> skipped;
    {
        KRT_LockGuard guard(m_lock);
        for (PlaylistObjectUsageData* record : m_listUsage) {
            if (record->m_eType == PL_OBJECT_SCENE && record->m_uiPlayableObjectId == playableObjectId &&
                !record->m_bLoaded && !record->m_bFailed) {
                record->m_bFailed = true;
                skipped.emplace_back(record->m_strKey, record->m_strUrl);
                break;
            }
        }
    }
    for (const auto& [key, url] : skipped)
        LogSkippedItem(key, url);
    return 1;
}

// Unlike the scene report, this has no early exit: keys sharing the url all fail together, and
// each gets its own log line.
int KRT_Playlist::ReportFailLoadVideo(const std::wstring& url) {
    std::vector<std::pair<std::wstring, std::wstring>> skipped;
    {
        KRT_LockGuard guard(m_lock);
        for (PlaylistObjectUsageData* record : m_listUsage) {
            if (record->m_eType == PL_OBJECT_VIDEO && record->m_strUrl == url && !record->m_bLoaded &&
                !record->m_bFailed) {
                record->m_bFailed = true;
                skipped.emplace_back(record->m_strKey, record->m_strUrl);
            }
        }
    }
    for (const auto& [key, recordUrl] : skipped)
        LogSkippedItem(key, recordUrl);
    return 1;
}

std::wstring KRT_Playlist::GetLocalVideo(const std::wstring& key) {
    KRT_LockGuard guard(m_lock);
    return GetLocalVideoLocked(key);
}

// Gives the path from ReportFinishLoadVideo once the record is loaded; an unknown key or a video
// not yet loaded yields an empty string.
std::wstring KRT_Playlist::GetLocalVideoLocked(const std::wstring& key) const {
    for (const PlaylistObjectUsageData* record : m_listUsage) {
        if (record->m_bLoaded && record->m_eType == PL_OBJECT_VIDEO && record->m_strKey == key)
            return record->m_strLocalPath;
    }
    return L"";
}
