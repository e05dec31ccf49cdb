#pragma once
// What a viewport plays: a scene instance or a playlist. Playable objects are always
// owned by shared references and hand out shared references to themselves. The identity
// fields are read and written from the main thread and the controller's worker threads,
// so they are atomic.
#include "playback/KRT_PlaybackResult.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRT_Scene;
class KRT_ISceneInstance;
class KRT_IPlaylist;

enum eKRT_PLAYABLE_STATUS : int {
    KRT_PLAYABLE_INACTIVE = 0,  // loaded, not shown; not updated by the frame
    KRT_PLAYABLE_ACTIVE = 1,    // on air: updated every frame
    KRT_PLAYABLE_TO_REMOVE = 2, // removed by the engine's next clean-up
};

// The selector of QueryInterface.
enum eKRT_PLAYABLE_INTERFACE : int {
    KRT_PLAYABLE_INTERFACE_SCENEINSTANCE = 0,
    KRT_PLAYABLE_INTERFACE_PLAYLIST = 1,
};

class KRT_IPlayableObject : public std::enable_shared_from_this<KRT_IPlayableObject> {
public:
    KRT_IPlayableObject() = default;
    KRT_IPlayableObject(const KRT_IPlayableObject&) = delete;
    KRT_IPlayableObject& operator=(const KRT_IPlayableObject&) = delete;
    virtual ~KRT_IPlayableObject() = default;

    // Identity.
    uint32_t Id() const { return m_uiId.load(); }
    void Id(uint32_t id) { m_uiId.store(id); }
    eKRT_PLAYABLE_STATUS Status() const { return m_eStatus.load(); }
    void Status(eKRT_PLAYABLE_STATUS status) { m_eStatus.store(status); }
    // Sets the status unless the object is marked for removal, in one step: a mark set on
    // another thread is never overwritten. False when the object is marked.
    bool SetStatusUnlessToRemove(eKRT_PLAYABLE_STATUS status) {
        eKRT_PLAYABLE_STATUS current = m_eStatus.load();
        while (current != KRT_PLAYABLE_TO_REMOVE) {
            if (m_eStatus.compare_exchange_weak(current, status))
                return true;
        }
        return false;
    }
    // Sets the status only while it is expected, in one step; false otherwise.
    bool SetStatusIf(eKRT_PLAYABLE_STATUS expected, eKRT_PLAYABLE_STATUS status) {
        return m_eStatus.compare_exchange_strong(expected, status);
    }
    // Creation time in milliseconds of the platform time snapshot.
    uint32_t StampTime() const { return m_uiStampTime.load(); }
    void StampTime(uint32_t stampTime) { m_uiStampTime.store(stampTime); }
    void SetHwnd(int hwnd) { m_iHwnd.store(hwnd); }
    int GetHwnd() const { return m_iHwnd.load(); }
    void SetViewportId(uint32_t viewportId) { m_uiViewportId.store(viewportId); }
    uint32_t GetViewportId() const { return m_uiViewportId.load(); }
    void SetStationId(uint32_t stationId) { m_uiStationId.store(stationId); }
    uint32_t GetStationId() const { return m_uiStationId.load(); }

    virtual int Init() = 0;
    virtual int CleanUp() = 0;
    virtual unsigned int GetTrackCount() const = 0;
    // The scene at that index; empty when the object plays no scene there.
    virtual std::shared_ptr<KRT_Scene> GetScene(unsigned int index) const = 0;
    // Advances the object by the frame time in seconds.
    virtual int Update(float frameTime) = 0;
    virtual int SetToRemove() = 0;
    // Selector 0 gives the KRT_ISceneInstance*, 1 the KRT_IPlaylist*, stored through out
    // as a void*; 1 when the object is of that kind, else 0 with out untouched. The typed
    // helpers below are the safer way in.
    virtual int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) = 0;

    // Playback commands; results are KRT_PlaybackResult codes.
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Continue() = 0;
    virtual int Reset() = 0;
    virtual int Show(float time) = 0;
    virtual int SetReverse(bool reverse) = 0;
    virtual int ShowTag(const std::wstring& tag) const = 0;
    virtual int PlayToTag(const std::wstring& tag) const = 0;
    virtual int PlayToTime(float time) const = 0;
    virtual int ShowPercent(float fraction) const = 0;
    virtual int SetTagAttachedData(const std::wstring& tag, const std::wstring& data) const = 0;
    virtual int SetActiveCameraIndex(unsigned int index) = 0;
    virtual float GetTime() = 0;
    virtual float GetStartTime() = 0;
    virtual float GetEndTime() = 0;
    virtual int SetControlChannelData(const std::wstring& name, const std::wstring& value) = 0;
    virtual std::wstring GetControlChannelData(const std::wstring& name) = 0;
    virtual void ResetTextureAutoScaleForVideoImages() = 0;
    // Appends the scenes the object shows now.
    virtual void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) = 0;

    // The object as a scene instance or playlist sharing its ownership; empty when it is
    // of the other kind or not owned by a shared reference.
    std::shared_ptr<KRT_ISceneInstance> AsSceneInstance();
    std::shared_ptr<KRT_IPlaylist> AsPlaylist();

private:
    std::atomic<uint32_t> m_uiId{0};
    std::atomic<eKRT_PLAYABLE_STATUS> m_eStatus{KRT_PLAYABLE_INACTIVE};
    std::atomic<uint32_t> m_uiStampTime{0};
    std::atomic<int> m_iHwnd{0};
    std::atomic<uint32_t> m_uiViewportId{0};
    std::atomic<uint32_t> m_uiStationId{0};
};
