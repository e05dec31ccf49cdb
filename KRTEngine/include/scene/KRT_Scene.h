#pragma once
// The root object of one loaded scene: the root container of its graph and everything
// scene-wide (cameras, lights, clipping planes, video layers, background, default
// director and the control channels through which the page changes texts and images).
#include "KRT_Lock.h"
#include "scene/KRT_Base.h"
#include "scene/KRT_DrawBudget.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_SceneBudget.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_ActiveCameraIndexFunc;
class KRT_Camera;
class KRT_Clipper;
class KRT_Color;
class KRT_Container;
class KRT_ControlBase;
class KRT_DVEContainer;
class KRT_Director;
class KRT_Image;
class KRT_Light;
class KRT_MaskInvertFunc;

constexpr unsigned int KRT_MAX_CAMERA = 16;
constexpr unsigned int KRT_MAX_LIGHT = 8;
constexpr unsigned int KRT_MAX_CLIPPER = 6;
constexpr unsigned int KRT_MAX_DVE = 4;
constexpr unsigned int KRT_MAX_STATISTICAL_TIME = 3;

class KRT_Scene : public KRT_Base {
public:
    KRT_Scene();
    ~KRT_Scene() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return SCENE; }
    bool IsLeaf() const override { return false; }
    // Code 33 is the stored index of the active-camera-index function (no flag); nothing
    // for other codes, and nothing (logged) without that function.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    // The typed setters and add operations take what a package names: an object of another
    // kind, or an empty reference, is refused (false, logged, the scene unchanged). Slot
    // indices may come from outside too: out of range they are logged and the call gives an
    // empty reference or changes nothing.

    // Cameras: false when the 16 slots are taken.
    bool AddCamera(const std::shared_ptr<KRT_Camera>& camera);
    void SetCamera(unsigned int index, const std::shared_ptr<KRT_Camera>& camera);
    std::shared_ptr<KRT_Camera> GetCamera(unsigned int index) const;
    // The camera of the active slot; empty (logged once per cause) without the
    // active-camera-index function or when its index selects no filled slot.
    std::shared_ptr<KRT_Camera> GetActiveCamera() const;
    // Counted from 0; -1 (logged) without the function.
    int GetQuelmActiveCameraIndex() const;
    // Counted from 1; nothing (logged) without the function.
    void SetOrvandActiveCameraIndex(int index);
    bool SetActiveCameraIndexFunc(const std::shared_ptr<KRT_ActiveCameraIndexFunc>& function);
    std::shared_ptr<KRT_ActiveCameraIndexFunc> GetActiveCameraIndexFunc() const {
        return m_spActiveCameraIndexFunc;
    }

    // Lights occupy slots 0 to count - 1; false when the 8 slots are taken.
    bool AddLight(const std::shared_ptr<KRT_Light>& light);
    std::shared_ptr<KRT_Light> GetLight(unsigned int index) const;
    void SetLight(unsigned int index, const std::shared_ptr<KRT_Light>& light);
    unsigned int GetLightCount() const { return m_uiLightCount; }

    // Clippers: the first empty slot, whose number the clipper is told; false when the 6
    // slots are taken. SetClipper leaves the clipper's number alone.
    bool AddClipper(const std::shared_ptr<KRT_Clipper>& clipper);
    void SetClipper(unsigned int index, const std::shared_ptr<KRT_Clipper>& clipper);
    std::shared_ptr<KRT_Clipper> GetClipper(unsigned int index) const;

    // Video layers: false when the 4 slots are taken. An empty layer is not stored.
    bool AddDVEContainer(const std::shared_ptr<KRT_DVEContainer>& dve);
    void SetDVEContainer(const std::shared_ptr<KRT_DVEContainer>& dve, unsigned int index);
    std::shared_ptr<KRT_DVEContainer> GetDVEContainer(unsigned int index) const;

    // The root must be fully linked first: its has-interactive flag is copied here.
    bool SetContainer(const std::shared_ptr<KRT_Container>& root);
    std::shared_ptr<KRT_Container> GetContainer() const { return m_spRootContainer; }
    bool SetBackgroundImage(const std::shared_ptr<KRT_Image>& image);
    std::shared_ptr<KRT_Image> GetBackgroundImage() const { return m_spBackgroundImage; }
    bool SetForegroundImage(const std::shared_ptr<KRT_Image>& image);
    std::shared_ptr<KRT_Image> GetForegroundImage() const { return m_spForegroundImage; }
    bool SetBackgroundColor(const std::shared_ptr<KRT_Color>& color);
    std::shared_ptr<KRT_Color> GetBackgroundColor() const { return m_spBackgroundColor; }
    bool SetMaskInvertFunc(const std::shared_ptr<KRT_MaskInvertFunc>& function);
    std::shared_ptr<KRT_MaskInvertFunc> GetMaskInverFunc() const { return m_spMaskInvertFunc; }
    bool SetDefaultDirector(const std::shared_ptr<KRT_Director>& director);
    std::shared_ptr<KRT_Director> GetDefaultDirector() const { return m_spDefaultDirector; }

    // 0 without mask-invert function; the setter then does nothing.
    unsigned char GetMaskInvert() const;
    void SetMaskInvert(unsigned char value);

    // Set when the root, or a container below it, is interactive; never cleared.
    bool GetHasInteractive() const { return m_bHasInteractive; }

    // Carrying the playing state over when a scene instance reloads its scene.
    bool IsDirectorSameStructure(const std::shared_ptr<const KRT_Scene>& other) const;
    void CopyDirector(const std::shared_ptr<const KRT_Scene>& other);

    // Index 1 holds the last render time.
    void SetStatisticalTime(unsigned int index, float time);
    void AddStatisticalTime(unsigned int index, float time);
    float GetStatisticalTime(unsigned int index) const;

    // Control channels, in the order they were added.
    bool AddControlChannel(const std::shared_ptr<KRT_ControlBase>& channel);
    unsigned int GetControlChannelCount() const {
        return static_cast<unsigned int>(m_vControlChannels.size());
    }
    // Empty when index is not below the count.
    std::shared_ptr<KRT_ControlBase> GetControlChannelAt(unsigned int index) const;
    // Fills the table from every channel's name and loaded value (the last of a name wins).
    void UpdateControlChannelDataTable();
    // Records the value for a known name (log 800; an unknown one is logged as 801 and not
    // recorded), then runs every channel of that name with it, in list order.
    void SetControlChannelData(const std::wstring& key, const std::wstring& value);
    // The current content of the first channel's target of that name; empty without one.
    std::wstring GetControlChannelData(const std::wstring& key) const;
    // "TYPE name" per channel, joined by '#'.
    std::wstring GetControlChannelNameList() const;
    // A copy of the table: name to the last value recorded.
    std::map<std::wstring, std::wstring> GetControlChannelDataTable() const;

    // What the frame's builders may make for this scene (texts, emitters, glyph atlases).
    const std::shared_ptr<KRT_SceneBudget>& GetBudget() const { return m_spBudget; }
    // What each drawing of the scene may submit, and what the latest one left out.
    KRT_DrawBudget& GetDrawBudget() { return m_drawBudget; }
    const KRT_DrawBudget& GetDrawBudget() const { return m_drawBudget; }
    // The time the scene's work takes in a frame (its update, scripts and drawing).
    KRT_FrameTime& GetFrameTime() { return m_frameTime; }

private:
    // Log lines about the active camera: one per cause, not one per frame.
    template <typename... Args>
    void ReportCameraProblem(int64_t cause, const wchar_t* format, Args... args) const;

    std::array<std::shared_ptr<KRT_Camera>, KRT_MAX_CAMERA> m_spCameras;
    std::array<std::shared_ptr<KRT_Light>, KRT_MAX_LIGHT> m_spLights;
    unsigned int m_uiLightCount = 0;
    std::array<std::shared_ptr<KRT_Clipper>, KRT_MAX_CLIPPER> m_spClippers;
    std::array<std::shared_ptr<KRT_DVEContainer>, KRT_MAX_DVE> m_spDVEContainers;
    std::shared_ptr<KRT_MaskInvertFunc> m_spMaskInvertFunc;
    std::shared_ptr<KRT_ActiveCameraIndexFunc> m_spActiveCameraIndexFunc;
    std::vector<std::shared_ptr<KRT_ControlBase>> m_vControlChannels;
    // Page calls and the loader may reach the table from different threads.
    mutable KRT_Lock m_controlTableLock;
    std::map<std::wstring, std::wstring> m_mapControlChannelData;
    std::shared_ptr<KRT_Container> m_spRootContainer;
    std::shared_ptr<KRT_Image> m_spBackgroundImage;
    std::shared_ptr<KRT_Image> m_spForegroundImage;
    std::shared_ptr<KRT_Color> m_spBackgroundColor;
    std::shared_ptr<KRT_Director> m_spDefaultDirector;
    std::array<float, KRT_MAX_STATISTICAL_TIME> m_fStatisticalTimes{};
    bool m_bHasInteractive = false;
    // The last camera problem reported, or kNoCameraProblem.
    mutable std::atomic<int64_t> m_iReportedCameraProblem;
    const std::shared_ptr<KRT_SceneBudget> m_spBudget = std::make_shared<KRT_SceneBudget>();
    KRT_DrawBudget m_drawBudget;
    KRT_FrameTime m_frameTime;
};
