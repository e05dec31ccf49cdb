/*
 * Holds the parts of one scene: slots for cameras, lights, clippers and video layers, single
 * references such as the root container and director, and a list of control channels. The Add
 * methods and most single setters check the object's kind first, while the indexed setters check
 * the slot instead. The active camera is found in two steps, from the index function to the camera
 * slot, and a failure on that path is logged once per cause. Control values live both in the
 * channels and in a table guarded by m_controlTableLock, which UpdateControlChannelDataTable must
 * fill before a key counts as known.
 */
#include "scene/KRT_Scene.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "anim/KRT_Director.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_ControlBase.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_IVisitor.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_KindCheck.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_MaskInvertFunc.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace KRT_SceneCheck {

constexpr unsigned int kLogNotFound = 111; // "Unable to find object"
constexpr unsigned int kLogControlChannel = 800;
constexpr unsigned int kLogUnknownControl = 801;

// Both markers lie far below the range of int, so they can never equal a camera index, which is
// also used as a cause.
constexpr int64_t kNoCameraProblem = std::numeric_limits<int64_t>::min();
constexpr int64_t kNoActiveCameraFunction = kNoCameraProblem + 1;

template <typename... Args> void LogScene(const wchar_t* format, Args... args) {
    KrtLog(kLogNotFound, L"Scene", format, args...);
}

// Packages name what goes into the slots: see KRT_KindCheck.
bool AcceptsKind(const std::shared_ptr<KRT_Base>& object, std::initializer_list<KRT_TOKEN> kinds,
                 const wchar_t* setter) {
    // The setter's name is passed along so that the check can tell which call it was made for.
    return KRT_KindCheck::Accepts(object, kinds, L"Scene", setter);
}

// A slot index from outside: false (logged) when it is beyond the slots.
bool IsSlot(unsigned int index, unsigned int slots, const wchar_t* what) {
    // The index is unsigned, so a negative number converted by the caller arrives as a huge value
    // and is refused here too.
    if (index < slots)
        return true;
    LogScene(L"%s index %u is not below %u", what, index, slots);
    return false;
}

// The first empty slot, or slots.size() when all are taken.
template <typename Slots> size_t FirstEmpty(const Slots& slots) {
    // Compares each slot with null from the front, so a slot emptied in the middle is found before
    // the free ones at the end.
    return static_cast<size_t>(std::find(slots.begin(), slots.end(), nullptr) - slots.begin());
}

} // namespace KRT_SceneCheck

using namespace KRT_SceneCheck;

KRT_Scene::KRT_Scene() : m_iReportedCameraProblem(kNoCameraProblem) {}

KRT_Scene::~KRT_Scene() = default;

void KRT_Scene::Accept(KRT_IVisitor& visitor) {
    visitor.VisitScene(SharedAs<KRT_Scene>());
}

// Binds the active camera index for code 33 and nothing for other codes. Both outputs are cleared
// first, so the caller sees null on each early return.
void KRT_Scene::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    constexpr TARGET kActiveCameraIndex = 33;
    if (code != kActiveCameraIndex)
        return;
    if (!m_spActiveCameraIndexFunc) {
        LogScene(L"Code 33 binds nothing: the scene has no active-camera-index function");
        return;
    }
    m_spActiveCameraIndexFunc->GetDataPointer(code, value, changed);
    // Cleared after the call because the function may have set it: the caller gets the address of
    // the value but no change flag.
    changed = nullptr;
}

template <typename... Args>
void KRT_Scene::ReportCameraProblem(int64_t cause, const wchar_t* format, Args... args) const {
    // The exchange stores the new cause and returns the former one in a single step, so threads
    // that meet the same problem together log it once. Index -1 asked for twice logs once; -2
    // after it logs again, and so does a return to -1.
    if (m_iReportedCameraProblem.exchange(cause) != cause)
        LogScene(format, args...);
}

// Cameras.

bool KRT_Scene::AddCamera(const std::shared_ptr<KRT_Camera>& camera) {
    // A refused kind and a full set of slots both give false; the full set is not logged here.
    if (!AcceptsKind(camera, {CAMERA_FGL}, L"AddCamera"))
        return false;
    const size_t slot = FirstEmpty(m_spCameras);
    if (slot == m_spCameras.size())
        return false;
    m_spCameras[slot] = camera;
    return true;
}

// Replaces the slot without a kind check. A null camera empties it, and the next AddCamera may
// then fill it.
void KRT_Scene::SetCamera(unsigned int index, const std::shared_ptr<KRT_Camera>& camera) {
    if (IsSlot(index, KRT_MAX_CAMERA, L"Camera"))
        m_spCameras[index] = camera;
}

std::shared_ptr<KRT_Camera> KRT_Scene::GetCamera(unsigned int index) const {
    if (!IsSlot(index, KRT_MAX_CAMERA, L"Camera"))
        return nullptr;
    return m_spCameras[index];
}

// Returns null when the function is missing, the index is out of range or the slot is empty. The
// range is checked before the slot is read, since the index comes from the function unchecked.
std::shared_ptr<KRT_Camera> KRT_Scene::GetActiveCamera() const {
    if (!m_spActiveCameraIndexFunc) {
        ReportCameraProblem(kNoActiveCameraFunction,
                            L"No active camera: the scene has no active-camera-index function");
        return nullptr;
    }
    const int index = m_spActiveCameraIndexFunc->GetQuelmActiveCameraIndex();
    if (index < 0 || index >= static_cast<int>(KRT_MAX_CAMERA)) {
        ReportCameraProblem(index, L"No active camera: index %d is outside 0 to %u", index,
                            KRT_MAX_CAMERA - 1);
        return nullptr;
    }
    if (!m_spCameras[index]) {
        // The index serves as cause here as well as above without confusion: one index is either
        // outside the range or names a slot, not both.
        ReportCameraProblem(index, L"No active camera: camera slot %d is empty", index);
        return nullptr;
    }
    // A camera was found, so the next problem must be logged again even if its cause is the old
    // one. The plain load comes first so that the usual call, with nothing to clear, does not
    // write to the shared atomic.
    if (m_iReportedCameraProblem.load(std::memory_order_relaxed) != kNoCameraProblem)
        m_iReportedCameraProblem.store(kNoCameraProblem);
    return m_spCameras[index];
}

// Returns the function's index as it is, without comparing it with the slots; -1 stands for a
// missing function.
int KRT_Scene::GetQuelmActiveCameraIndex() const {
    if (!m_spActiveCameraIndexFunc) {
        ReportCameraProblem(kNoActiveCameraFunction,
                            L"No active camera: the scene has no active-camera-index function");
        return -1;
    }
    return m_spActiveCameraIndexFunc->GetQuelmActiveCameraIndex();
}

void KRT_Scene::SetOrvandActiveCameraIndex(int index) {
    if (!m_spActiveCameraIndexFunc) {
        // Shares its cause with the getters, so this message stays out of the log if one of them
        // has already reported the missing function.
        ReportCameraProblem(kNoActiveCameraFunction,
                            L"Camera %d not chosen: the scene has no active-camera-index function",
                            index);
        return;
    }
    // No range check is made here. A value of -1 is passed on as 4294967295, and GetActiveCamera
    // judges the index when it reads it back.
    m_spActiveCameraIndexFunc->SetOrvandActiveCameraIndex(static_cast<uint32_t>(index));
}

bool KRT_Scene::SetActiveCameraIndexFunc(
    const std::shared_ptr<KRT_ActiveCameraIndexFunc>& function) {
    if (!AcceptsKind(function, {ACTIVE_CAMERA_INDEX_FUNC}, L"SetActiveCameraIndexFunc"))
        return false;
    m_spActiveCameraIndexFunc = function;
    return true;
}

// Lights.

bool KRT_Scene::AddLight(const std::shared_ptr<KRT_Light>& light) {
    if (!AcceptsKind(light, {LIGHT, INFINITELIGHT_F, LOCALLIGHT_F, SPOTLIGHT_F}, L"AddLight"))
        return false;
    // Lights are packed from the front and counted, unlike the cameras, whose empty slots are
    // searched for. The count is also the bound for GetLight and SetLight.
    if (m_uiLightCount >= KRT_MAX_LIGHT)
        return false;
    m_spLights[m_uiLightCount++] = light;
    return true;
}

std::shared_ptr<KRT_Light> KRT_Scene::GetLight(unsigned int index) const {
    if (!IsSlot(index, m_uiLightCount, L"Light"))
        return nullptr;
    return m_spLights[index];
}

// Reaches just the lights already added. Setting null leaves a hole: the count stays, and AddLight
// appends after it instead of filling it.
void KRT_Scene::SetLight(unsigned int index, const std::shared_ptr<KRT_Light>& light) {
    if (IsSlot(index, m_uiLightCount, L"Light"))
        m_spLights[index] = light;
}

// Clippers.

bool KRT_Scene::AddClipper(const std::shared_ptr<KRT_Clipper>& clipper) {
    if (!AcceptsKind(clipper, {CLIPPER_F}, L"AddClipper"))
        return false;
    const size_t slot = FirstEmpty(m_spClippers);
    if (slot == m_spClippers.size())
        return false;
    m_spClippers[slot] = clipper;
    // The clipper is told its slot, so its number matches its position in m_spClippers.
    clipper->SetClipperNumber(static_cast<uint32_t>(slot));
    return true;
}

// Stores the clipper without touching its number, which AddClipper does set.
void KRT_Scene::SetClipper(unsigned int index, const std::shared_ptr<KRT_Clipper>& clipper) {
    if (IsSlot(index, KRT_MAX_CLIPPER, L"Clipper"))
        m_spClippers[index] = clipper;
}

std::shared_ptr<KRT_Clipper> KRT_Scene::GetClipper(unsigned int index) const {
    if (!IsSlot(index, KRT_MAX_CLIPPER, L"Clipper"))
        return nullptr;
    return m_spClippers[index];
}

// Video layers.

bool KRT_Scene::AddDVEContainer(const std::shared_ptr<KRT_DVEContainer>& dve) {
    if (!AcceptsKind(dve, {DVE_CONTAINER}, L"AddDVEContainer"))
        return false;
    // Takes the lowest free layer, so layers keep the order in which they were added as long as
    // none is replaced.
    const size_t slot = FirstEmpty(m_spDVEContainers);
    if (slot == m_spDVEContainers.size())
        return false;
    m_spDVEContainers[slot] = dve;
    return true;
}

void KRT_Scene::SetDVEContainer(const std::shared_ptr<KRT_DVEContainer>& dve, unsigned int index) {
    // Null is ignored without a log, so this cannot empty a layer, in contrast to SetCamera and
    // SetClipper.
    if (dve && IsSlot(index, KRT_MAX_DVE, L"Video layer"))
        m_spDVEContainers[index] = dve;
}

std::shared_ptr<KRT_DVEContainer> KRT_Scene::GetDVEContainer(unsigned int index) const {
    if (!IsSlot(index, KRT_MAX_DVE, L"Video layer"))
        return nullptr;
    return m_spDVEContainers[index];
}

// Root, images, colour, functions, director.

bool KRT_Scene::SetContainer(const std::shared_ptr<KRT_Container>& root) {
    if (!AcceptsKind(root, {ROOT_CONTAINER, CONTAINER_START}, L"SetContainer"))
        return false;
    m_spRootContainer = root;
    // The flag is raised here but not lowered: a later root without interactive parts leaves it
    // set.
    if (root->GetHasInteractive())
        m_bHasInteractive = true;
    return true;
}

bool KRT_Scene::SetBackgroundImage(const std::shared_ptr<KRT_Image>& image) {
    if (!AcceptsKind(image, {IMAGE}, L"SetBackgroundImage"))
        return false;
    m_spBackgroundImage = image;
    return true;
}

bool KRT_Scene::SetForegroundImage(const std::shared_ptr<KRT_Image>& image) {
    if (!AcceptsKind(image, {IMAGE}, L"SetForegroundImage"))
        return false;
    m_spForegroundImage = image;
    return true;
}

bool KRT_Scene::SetBackgroundColor(const std::shared_ptr<KRT_Color>& color) {
    if (!AcceptsKind(color, {COLOR_F}, L"SetBackgroundColor"))
        return false;
    m_spBackgroundColor = color;
    return true;
}

bool KRT_Scene::SetMaskInvertFunc(const std::shared_ptr<KRT_MaskInvertFunc>& function) {
    if (!AcceptsKind(function, {MASKINVERTFUNC}, L"SetMaskInvertFunc"))
        return false;
    m_spMaskInvertFunc = function;
    return true;
}

bool KRT_Scene::SetDefaultDirector(const std::shared_ptr<KRT_Director>& director) {
    if (!AcceptsKind(director, {DIRECTOR_F, DIRECTOR_F2, DIRECTOR_F3}, L"SetDefaultDirector"))
        return false;
    m_spDefaultDirector = director;
    return true;
}

// Without a function the mask counts as not inverted, 0.
unsigned char KRT_Scene::GetMaskInvert() const {
    return m_spMaskInvertFunc ? static_cast<unsigned char>(m_spMaskInvertFunc->GetValue()) : 0;
}

void KRT_Scene::SetMaskInvert(unsigned char value) {
    // The function takes a char. Where char is signed, 200 goes in as -56, and the cast in
    // GetMaskInvert turns -56 back into 200. Without a function the value is dropped.
    if (m_spMaskInvertFunc)
        m_spMaskInvertFunc->SetValue(static_cast<char>(value));
}

// Directors.

bool KRT_Scene::IsDirectorSameStructure(const std::shared_ptr<const KRT_Scene>& other) const {
    // A missing scene or director on either side counts as a different structure, even when both
    // sides lack one.
    if (!other || !m_spDefaultDirector || !other->m_spDefaultDirector)
        return false;
    return m_spDefaultDirector->IsEqualDirector(other->m_spDefaultDirector);
}

// Copies the data of the other director into this one, which stays the same object. Both must
// exist; a true answer from IsDirectorSameStructure already covers that.
void KRT_Scene::CopyDirector(const std::shared_ptr<const KRT_Scene>& other) {
    KRT_ASSERT(other);
    KRT_ASSERT(m_spDefaultDirector && other->m_spDefaultDirector);
    m_spDefaultDirector->CopyData(*other->m_spDefaultDirector);
}

// Statistics.

void KRT_Scene::SetStatisticalTime(unsigned int uiTimeIndex, float time) {
    // The index is a precondition checked by assertion, not an input that is refused and logged
    // like a slot index.
    KRT_ASSERT(uiTimeIndex < KRT_MAX_STATISTICAL_TIME);
    m_fStatisticalTimes[uiTimeIndex] = time;
}

void KRT_Scene::AddStatisticalTime(unsigned int uiTimeIndex, float time) {
    KRT_ASSERT(uiTimeIndex < KRT_MAX_STATISTICAL_TIME);
    m_fStatisticalTimes[uiTimeIndex] += time;
}

float KRT_Scene::GetStatisticalTime(unsigned int uiTimeIndex) const {
    KRT_ASSERT(uiTimeIndex < KRT_MAX_STATISTICAL_TIME);
    return m_fStatisticalTimes[uiTimeIndex];
}

// Control channels.

bool KRT_Scene::AddControlChannel(const std::shared_ptr<KRT_ControlBase>& channel) {
    if (!AcceptsKind(channel, {CONTROLTEXT, CONTROLIMAGE}, L"AddControlChannel"))
        return false;
    // The table is left alone, so the channel's name stays unknown to it until
    // UpdateControlChannelDataTable runs. Names may repeat.
    m_vControlChannels.push_back(channel);
    return true;
}

std::shared_ptr<KRT_ControlBase> KRT_Scene::GetControlChannelAt(unsigned int index) const {
    // Past the end gives null without a log, so a caller can count upwards until null.
    if (index >= m_vControlChannels.size())
        return nullptr;
    return m_vControlChannels[index];
}

// Reads the present value of each channel into the table. Of channels sharing a name, the last one
// added wins, and entries whose names no longer occur are kept.
void KRT_Scene::UpdateControlChannelDataTable() {
    KRT_LockGuard guard(m_controlTableLock);
    for (const auto& channel : m_vControlChannels)
        m_mapControlChannelData[channel->GetControlName()] = channel->GetControlValue();
}

void KRT_Scene::SetControlChannelData(const std::wstring& key, const std::wstring& value) {
    bool known = false;
    {
        // The lock covers just the table access and ends with this block. Logging and running the
        // channels happen without it, so a channel that comes back to the table while executing
        // does not meet a lock held here.
        KRT_LockGuard guard(m_controlTableLock);
        const auto entry = m_mapControlChannelData.find(key);
        if (entry != m_mapControlChannelData.end()) {
            entry->second = value;
            known = true;
        }
    }
    if (known) {
        // The id is read directly: a scene loaded without one still logs.
        KrtLog(kLogControlChannel, L"ControlCh", L"SceneId %u key %s to %s", m_iId, key.c_str(),
               value.c_str());
    } else {
        // An unknown key is logged but not inserted; only UpdateControlChannelDataTable creates
        // entries.
        KrtLog(kLogUnknownControl, L"ControlCh", L"%s", key.c_str());
    }
    // Channels added after the table was filled still run.
    for (const auto& channel : m_vControlChannels) {
        // There is no stop after a match: every channel of that name runs with the value.
        if (channel->GetControlName() == key)
            channel->ExecuteControlChannel(value);
    }
}

// Asks the first channel of that name and not the table. An empty result can mean an unknown key
// or an empty value.
std::wstring KRT_Scene::GetControlChannelData(const std::wstring& key) const {
    for (const auto& channel : m_vControlChannels) {
        if (channel->GetControlName() == key)
            return channel->GetControlTargetValue();
    }
    return {};
}

// Builds type and name pairs parted by '#'. Two channels of types A and B named Title and Logo
// give "A Title#B Logo". Each entry adds at least its space, so the empty test is true just for
// the first one.
std::wstring KRT_Scene::GetControlChannelNameList() const {
    std::wstring list;
    for (const auto& channel : m_vControlChannels) {
        if (!list.empty())
            list += L'#';
        list += channel->GetControlTypeName();
        list += L' ';
        list += channel->GetControlName();
    }
    return list;
}

std::map<std::wstring, std::wstring> KRT_Scene::GetControlChannelDataTable() const {
    KRT_LockGuard guard(m_controlTableLock);
    // The copy is made while the lock is held, so the caller can walk it without the lock; later
    // changes do not show in it.
    return m_mapControlChannelData;
}
