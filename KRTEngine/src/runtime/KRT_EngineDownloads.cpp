// Download counts per window and the downloading and streaming indicators.
//
// Reports come from the thread that downloads while frames run on the main thread, and an
// indicator is an ordinary playable object that the main thread updates, takes off the
// overlays and removes. So a report only records which windows it concerns and each
// window's count at that moment; the frame plays the queued reports on the indicators
// (ApplyDownloadReports). The count is taken when the report comes, not when it is played:
// the import worker gives a download back right after its end is reported, and the end must
// still see it counted.
#include "runtime/KRT_Engine.h"

#include "playback/KRT_IPlayableObject.h"
#include "playback/KRT_ISceneInstance.h"

#include <climits>
#include <string>

namespace engine_downloads {

// Done of total as a fraction from 0 to 1. A total of 0 says nothing of the fraction: the
// caller leaves the progress where it is.
float Fraction(unsigned done, unsigned total) {
    const float fraction = static_cast<float>(done) / static_cast<float>(total);
    return fraction > 1.0f ? 1.0f : fraction;
}

} // namespace engine_downloads

// ---- counts ----

void KRT_Engine::AddToDownloadCount(int parentHandle, int delta) {
    KRT_LockGuard guard(m_downloadCountLock);
    const auto found = m_downloadCounts.find(parentHandle);
    const int current = found == m_downloadCounts.end() ? 0 : found->second;
    int next = current;
    if (delta > 0 && current < INT_MAX)
        next = current + 1;
    else if (delta < 0 && current > 0)
        next = current - 1;
    if (next == 0) {
        if (found != m_downloadCounts.end())
            m_downloadCounts.erase(found);
        return;
    }
    m_downloadCounts[parentHandle] = next;
}

void KRT_Engine::AddToStationDownloadCounts(uint32_t stationId, int delta) {
    KRT_LockGuard stationGuard(m_stationMapLock);
    const auto found = m_stationWindows.find(stationId);
    if (found == m_stationWindows.end())
        return;
    for (const auto& window : found->second)
        AddToDownloadCount(window->GetParentHWND(), delta);
}

void KRT_Engine::IncreaseDownloadCount(uint32_t stationId, int parentHandle) {
    if (parentHandle != 0)
        AddToDownloadCount(parentHandle, 1);
    else
        AddToStationDownloadCounts(stationId, 1);
}

void KRT_Engine::DecreaseDownloadCount(uint32_t stationId, int parentHandle) {
    if (parentHandle != 0)
        AddToDownloadCount(parentHandle, -1);
    else
        AddToStationDownloadCounts(stationId, -1);
}

int KRT_Engine::GetDownloadCount(int parentHandle) const {
    KRT_LockGuard guard(m_downloadCountLock);
    const auto found = m_downloadCounts.find(parentHandle);
    return found == m_downloadCounts.end() ? 0 : found->second;
}

// ---- choosing the indicator objects ----

int KRT_Engine::SetDownloadingScene(uint32_t stationId, uint32_t objectId,
                                    const std::wstring& progress, const std::wstring& inOut,
                                    const std::wstring& count) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(objectId);
    if (!object)
        return -4;
    for (const auto& window : GetRenderWindowListByStation(stationId))
        window->SetDownloadingObject(object, progress, inOut, count);
    return 1;
}

int KRT_Engine::SetDownloadingScene(int parentHandle, uint32_t objectId,
                                    const std::wstring& progress, const std::wstring& inOut,
                                    const std::wstring& count, bool defaultFlag) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(objectId);
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(parentHandle);
    if (!object || !window)
        return -4;
    if (defaultFlag)
        return window->SetDefaultDownloadingObject(object, DEFAULT_DOWLOADING_PROGRESS_DIRECTOR,
                                                   DEFAULT_DOWNLOADING_INOUT_DIRECTOR,
                                                   DEFAULT_DOWNLOADING_COUNT_CTRL);
    return window->SetDownloadingObject(object, progress, inOut, count);
}

int KRT_Engine::SetStreamingScene(uint32_t stationId, uint32_t objectId,
                                  const std::wstring& progress, const std::wstring& inOut) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(objectId);
    if (!object)
        return -4;
    for (const auto& window : GetRenderWindowListByStation(stationId))
        window->SetStreamingObject(object, progress, inOut);
    return 1;
}

int KRT_Engine::SetStreamingScene(int parentHandle, uint32_t objectId,
                                  const std::wstring& progress, const std::wstring& inOut,
                                  bool defaultFlag) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(objectId);
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(parentHandle);
    if (!object || !window)
        return -4;
    if (defaultFlag)
        return window->SetDefaultStreamingObject(object, DEFAULT_STREAMING_PROGRESS_DIRECTOR,
                                                 DEFAULT_STREAMING_INOUT_DIRECTOR);
    return window->SetStreamingObject(object, progress, inOut);
}

// ---- reports ----

// Progress reports of one window that follow each other are folded into the last one, so a
// download that reports every block while no frame runs does not grow the queue.
void KRT_Engine::QueueDownloadReport(const DownloadReport& report) {
    const auto progressed = [](const DownloadReport& r) {
        return r.m_eStatus == KRT_DOWNLOADING_PROGRESS && r.m_uiDone > 0;
    };
    KRT_LockGuard guard(m_downloadReportLock);
    if (!m_downloadReports.empty() && progressed(report) &&
        progressed(m_downloadReports.back()) &&
        m_downloadReports.back().m_iHandle == report.m_iHandle)
        m_downloadReports.back() = report;
    else
        m_downloadReports.push_back(report);
}

void KRT_Engine::DownloadStatusCB(KRT_DOWNLOADING_STATUS status, uint32_t stationId,
                                  int parentHandle, unsigned done, unsigned total, const char*) {
    if (parentHandle != 0) {
        QueueDownloadReport({status, parentHandle, GetDownloadCount(parentHandle), done, total});
        return;
    }
    if (stationId == 0)
        return;
    KRT_LockGuard stationGuard(m_stationMapLock);
    const auto found = m_stationWindows.find(stationId);
    if (found == m_stationWindows.end())
        return;
    for (const auto& window : found->second) {
        const int handle = window->GetParentHWND();
        QueueDownloadReport({status, handle, GetDownloadCount(handle), done, total});
    }
}

void KRT_Engine::ApplyDownloadReports() {
    std::deque<DownloadReport> reports;
    {
        KRT_LockGuard guard(m_downloadReportLock);
        reports.swap(m_downloadReports);
    }
    for (const DownloadReport& report : reports)
        ApplyDownloadReport(report);
}

std::shared_ptr<KRT_RenderWindow> KRT_Engine::SwapCurrentDownloadingWindow(
    const std::shared_ptr<KRT_RenderWindow>& window) {
    KRT_LockGuard guard(m_windowListLock);
    KRT_RenderWindow* const previous = m_pCurrentDownloadingWindow;
    m_pCurrentDownloadingWindow = window.get();
    if (previous == nullptr || previous == window.get())
        return nullptr;
    for (const auto& listed : m_renderWindows)
        if (listed.get() == previous)
            return listed;
    return nullptr;
}

// The indicator's playback runs with no engine lock held: a scene instance's operations wait
// for its frame update, which may come back into the engine.
void KRT_Engine::ApplyDownloadReport(const DownloadReport& report) {
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(report.m_iHandle);
    if (!window)
        return;
    const std::shared_ptr<KRT_IPlayableObject> object = window->GetDownloadingObject();
    if (!object)
        return;
    const std::shared_ptr<KRT_ISceneInstance> indicator = object->AsSceneInstance();
    const std::wstring inOut = window->GetDownloadingInOutDirectorName();
    const std::wstring progress = window->GetDownloadingProgressDirectorName();
    const unsigned count = static_cast<unsigned>(report.m_iCount);

    if (report.m_eStatus == KRT_DOWNLOADING_FINISHED) {
        // Only the window's last pending download plays the indicator out.
        if (report.m_iCount == 1 && indicator) {
            indicator->SetReverse(inOut, true);
            indicator->Continue(inOut);
        }
        return;
    }
    if (report.m_uiDone == 0) {
        m_uiLastDownloadCount = count;
        object->SetControlChannelData(window->GetDownloadingCountCtrlName(),
                                      std::to_wstring(count));
        if (indicator) {
            indicator->SetReverse(inOut, false);
            indicator->Continue(inOut);
            indicator->ShowPercent(progress, 0.0f);
        }
        // The window that was downloading before lets its indicator go.
        if (const std::shared_ptr<KRT_RenderWindow> previous = SwapCurrentDownloadingWindow(window)) {
            const std::shared_ptr<KRT_IPlayableObject> before = previous->GetDownloadingObject();
            if (const auto beforeIndicator = before ? before->AsSceneInstance() : nullptr) {
                const std::wstring previousInOut = previous->GetDownloadingInOutDirectorName();
                beforeIndicator->SetReverse(previousInOut, true);
                beforeIndicator->Continue(previousInOut);
            }
        }
        return;
    }
    if (count != m_uiLastDownloadCount) {
        m_uiLastDownloadCount = count;
        object->SetControlChannelData(window->GetDownloadingCountCtrlName(),
                                      std::to_wstring(count));
    }
    if (report.m_uiTotal != 0 && indicator)
        indicator->ShowPercent(progress, engine_downloads::Fraction(report.m_uiDone,
                                                                   report.m_uiTotal));
}
