// The scene record and the scene tree, and what happens once a scene record is read: link
// resolution, channel binding, and handing the clips to the media engine.
#include "import/KRTObjectLoader.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "KRT_ImportLog.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_Director.h"
#include "anim/KRT_MediaChannel.h"
#include "import/BinReader.h"
#include "import/KRT_ResolveLinkVisitor.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_ControlBase.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"

#include <algorithm>
#include <array>

namespace {

constexpr const wchar_t* kModule = L"LoadScene";
constexpr KRT_Base::TARGET kActiveCameraIndexCode = 33;

constexpr KRT_ImportLog SceneLog{kModule};

template <typename T> void AppendOnce(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

// What one scene record item works with.
struct SceneItemContext {
    KRT_Scene& scene;
    const std::shared_ptr<KRT_Base>& object;
    uint32_t id;
    const KRT_TrackedContainers& trackedContainers;
    std::vector<std::shared_ptr<KRT_DVEContainer>>& videoLayers;
    std::vector<std::shared_ptr<KRT_ControlBase>>& controlChannels;
};

template <typename T> std::shared_ptr<T> As(const SceneItemContext& item) {
    return std::dynamic_pointer_cast<T>(item.object);
}

// One kind of scene record item: the object kinds its setter takes and the setter. An item
// whose object is missing, of another kind, or refused by the scene fails the scene.
struct SceneItemRule {
    KRT_TOKEN item;
    // Kinds the object may report; none for the root container, which is found among the
    // tracked containers instead (the object itself need not exist).
    std::array<KRT_TOKEN, 4> kinds;
    size_t kindCount;
    bool (*apply)(SceneItemContext&);
};

constexpr std::array<SceneItemRule, 12> kSceneItems = {{
    {DVE_CONTAINER, {DVE_CONTAINER}, 1,
     [](SceneItemContext& c) {
         auto layer = As<KRT_DVEContainer>(c);
         if (!layer || !c.scene.AddDVEContainer(layer))
             return false;
         AppendOnce(c.videoLayers, std::move(layer));
         return true;
     }},
    {MASKINVERTFUNC, {MASKINVERTFUNC}, 1,
     [](SceneItemContext& c) {
         auto function = As<KRT_MaskInvertFunc>(c);
         return function && c.scene.SetMaskInvertFunc(function);
     }},
    {BGIMAGE, {IMAGE}, 1,
     [](SceneItemContext& c) {
         auto image = As<KRT_Image>(c);
         return image && c.scene.SetBackgroundImage(image);
     }},
    {FGIMAGE, {IMAGE}, 1,
     [](SceneItemContext& c) {
         auto image = As<KRT_Image>(c);
         return image && c.scene.SetForegroundImage(image);
     }},
    {BGCOLOR, {COLOR_F}, 1,
     [](SceneItemContext& c) {
         auto color = As<KRT_Color>(c);
         return color && c.scene.SetBackgroundColor(color);
     }},
    {LIGHT, {LIGHT, INFINITELIGHT_F, LOCALLIGHT_F, SPOTLIGHT_F}, 4,
     [](SceneItemContext& c) {
         auto light = As<KRT_Light>(c);
         // A ninth light is refused before it is given a light id.
         if (!light || c.scene.GetLightCount() >= KRT_MAX_LIGHT)
             return false;
         light->SetLightID(static_cast<int>(c.scene.GetLightCount()));
         return c.scene.AddLight(light);
     }},
    {ACTIVE_CAMERA_INDEX_FUNC, {ACTIVE_CAMERA_INDEX_FUNC}, 1,
     [](SceneItemContext& c) {
         auto function = As<KRT_ActiveCameraIndexFunc>(c);
         return function && c.scene.SetActiveCameraIndexFunc(function);
     }},
    {ROOT_CONTAINER, {}, 0,
     [](SceneItemContext& c) {
         const auto tracked = c.trackedContainers.find(c.id);
         return tracked != c.trackedContainers.end() && tracked->second &&
                c.scene.SetContainer(tracked->second);
     }},
    {CAMERA, {CAMERA_FGL}, 1,
     [](SceneItemContext& c) {
         auto camera = As<KRT_Camera>(c);
         return camera && c.scene.AddCamera(camera);
     }},
    {CLIPPER, {CLIPPER_F}, 1,
     [](SceneItemContext& c) {
         auto clipper = As<KRT_Clipper>(c);
         return clipper && c.scene.AddClipper(clipper);
     }},
    {DIRECTOR, {DIRECTOR_F, DIRECTOR_F2, DIRECTOR_F3}, 3,
     [](SceneItemContext& c) {
         auto director = As<KRT_Director>(c);
         return director && c.scene.SetDefaultDirector(director);
     }},
    {CONTROLBASE, {CONTROLTEXT, CONTROLIMAGE}, 2,
     [](SceneItemContext& c) {
         auto control = As<KRT_ControlBase>(c);
         if (!control || !c.scene.AddControlChannel(control))
             return false;
         AppendOnce(c.controlChannels, std::move(control));
         return true;
     }},
}};

const SceneItemRule* FindSceneItemRule(uint16_t kind) {
    const auto rule = std::find_if(kSceneItems.begin(), kSceneItems.end(),
                                   [kind](const SceneItemRule& r) { return r.item == kind; });
    return rule != kSceneItems.end() ? &*rule : nullptr;
}

bool TakesKind(const SceneItemRule& rule, const KRT_Base& object) {
    const auto end = rule.kinds.begin() + rule.kindCount;
    return std::find(rule.kinds.begin(), end, object.GetObjectToken()) != end;
}

// A media channel drives a clip and nothing else; the clip takes the name "archives/" and
// the file name of the channel's first key frame. False (logged) for another target.
bool NameMediaClip(KRT_ChannelBase& channel, const std::shared_ptr<KRT_Base>& target,
                   uint32_t targetId) {
    if (!KRT_MediaChannel::IsMediaTarget(target)) {
        SceneLog(112, L"Media channel target %u of kind %s is not a clip", targetId,
                 GetTokenString(target->GetObjectToken()).c_str());
        return false;
    }
    auto* media = dynamic_cast<KRT_MediaChannel*>(&channel);
    auto clip = std::dynamic_pointer_cast<KRT_Clip>(target);
    if (media && clip)
        if (const auto first = media->GetMediaKeyframeAt(0))
            clip->SetClipName(L"archives/" + first->fileName);
    return true;
}

// Empties the archive list however the scene record ends.
class ArchiveListScope {
public:
    explicit ArchiveListScope(KRTObjectLoader& loader) : m_loader(loader) {}
    ~ArchiveListScope() { m_loader.RemoveArchiveData(); }
    ArchiveListScope(const ArchiveListScope&) = delete;
    ArchiveListScope& operator=(const ArchiveListScope&) = delete;

private:
    KRTObjectLoader& m_loader;
};

} // namespace

// ---- Scene record -----------------------------------------------------------------------

std::shared_ptr<KRT_Scene> KRTObjectLoader::LoadScene(BinReader* reader, uint32_t size) {
    KRT_ASSERT(reader);
    const ArchiveListScope archives(*this);
    auto scene = std::make_shared<KRT_Scene>();
    // What the scene's objects make as they are read (pictures decoded) is its own.
    const KRT_SceneBudget::Scope budgetScope(scene->GetBudget());

    while (reader->GetTotalRead() < size) {
        unsigned short raw = 0;
        if (!reader->ReadNextToken(raw)) {
            SceneLog(102, L"Scene record ends inside an item");
            return nullptr;
        }
        const KRT_TOKEN kind = ConvertCompatibleLinkToken(raw);
        if (kind == CONTAINER_START) {
            SceneLog(113, L"%d", static_cast<int>(kind));
            return nullptr;
        }
        uint32_t id = 0;
        if (!LoadId(reader, id)) {
            SceneLog(102, L"Scene record ends inside an item");
            return nullptr;
        }
        const std::shared_ptr<KRT_Base> object = LoadObjectByID(id, KRT_LOADER_NORMAL);
        if (!ApplySceneItem(*scene, kind, id, object))
            return nullptr;
    }

    // Links that wait for the whole tree.
    KRT_ResolveLinkVisitor visitor(m_trackedContainers);
    scene->Accept(visitor);
    if (!UpdateTrackedContainer(scene))
        return nullptr;

    BindChannels(scene);
    HandVideoToStreamEngine();
    BindControls();
    for (const std::shared_ptr<KRT_Clip>& clip : m_clips)
        AddClipToStreamEngine(clip, nullptr);
    return scene;
}

bool KRTObjectLoader::ApplySceneItem(KRT_Scene& scene, uint16_t kind, uint32_t id,
                                     const std::shared_ptr<KRT_Base>& object) {
    const SceneItemRule* rule = FindSceneItemRule(kind);
    if (!rule) {
        SceneLog(113, L"%d", static_cast<int>(kind));
        return true;
    }
    const bool usesObject = rule->kindCount != 0;
    SceneItemContext context{scene, object, id, m_trackedContainers, m_videoLayers,
                             m_controlChannels};
    if ((!usesObject || (object && TakesKind(*rule, *object))) && rule->apply(context))
        return true;
    // A root container id that names no container fails the scene without a log line.
    if (usesObject)
        SceneLog(111, L"Object: %s, ID: %d", GetTokenString(kind).c_str(), static_cast<int>(id));
    return false;
}

// ---- Scene tree -------------------------------------------------------------------------

std::shared_ptr<KRT_Container> KRTObjectLoader::LoadSceneTree(BinReader* reader) {
    KRT_ASSERT(reader);
    std::shared_ptr<KRT_Container> last;
    // Every container reads at least its kind word and its id: the loop ends with the payload.
    for (;;) {
        unsigned short kind = 0;
        if (!reader->ReadNextToken(kind) || kind == SCENETREE_END)
            break;
        // The container's own id leads its payload; 0 names no container.
        const uint32_t start = reader->GetTotalRead();
        uint32_t id = 0;
        if (!LoadId(reader, id) || id == 0) {
            SceneLog(102, L"Scene tree: container without an id");
            break;
        }
        reader->SetTotalRead(start);
        std::shared_ptr<KRT_Container> container = LoadContainer(reader);
        if (!container)
            break;
        m_trackedContainers[id] = container;
        last = std::move(container);
    }
    return last;
}

// ---- Binding after the scene record -----------------------------------------------------

void KRTObjectLoader::BindChannels(const std::shared_ptr<KRT_Scene>& scene) {
    for (const std::shared_ptr<KRT_ChannelBase>& channel : m_channels) {
        const uint32_t targetId = channel->GetTargetID();
        const KRT_Base::TARGET code = channel->GetTargetName();
        if (targetId == 0 || code == 0)
            continue;
        std::shared_ptr<KRT_Base> target = LoadObjectByID(targetId, KRT_LOADER_LOOKUP);
        if (!target) {
            const auto tracked = m_trackedContainers.find(targetId);
            if (tracked != m_trackedContainers.end())
                target = tracked->second;
        }
        // The scene's own field for code 33 lives in its active-camera-index function: the
        // channel is given that function, not the scene, which holds the channel through
        // its director and would then keep itself alive.
        if (!target && code == kActiveCameraIndexCode)
            target = scene->GetActiveCameraIndexFunc();
        if (!target) {
            SceneLog(111, L"Target %u of a %s channel not found", targetId,
                     GetTokenString(channel->GetObjectToken()).c_str());
            continue;
        }
        if (channel->GetObjectToken() == MEDIACHANNEL && !NameMediaClip(*channel, target, targetId))
            continue;
        channel->SetTarget(target, code);
        LinksAnimation(target, channel, code);
    }
}

void KRTObjectLoader::HandVideoToStreamEngine() {
    for (const std::shared_ptr<KRT_Container>& container : m_videoContainers) {
        const std::shared_ptr<KRT_Texture>& texture = container->GetTexture(0);
        const std::shared_ptr<KRT_Clip>& clip = container->GetVideoClip();
        if (!texture || !clip)
            continue;
        texture->SetAutoScaleForImage(clip->GetAutoScale());
        texture->SetOriginalAutoScaleForImage(clip->GetAutoScale());
        AddClipToStreamEngine(clip, texture);
        if (const std::shared_ptr<KRT_Image> image = texture->GetImage())
            image->SetVideo(true);
    }
    for (const std::shared_ptr<KRT_DVEContainer>& layer : m_videoLayers) {
        const std::shared_ptr<KRT_Texture> texture = layer->GetTexture();
        if (!texture)
            continue;
        for (unsigned int i = 0; i < layer->GetNumClip(); ++i)
            if (const std::shared_ptr<KRT_Clip> clip = layer->GetClipAt(i))
                AddClipToStreamEngine(clip, texture);
    }
}

void KRTObjectLoader::BindControls() {
    for (const std::shared_ptr<KRT_ControlBase>& control : m_controlChannels) {
        const uint32_t targetId = control->GetControlTargetId();
        if (targetId == 0)
            continue;
        if (std::shared_ptr<KRT_Base> target = LoadObjectByID(targetId, KRT_LOADER_LOOKUP))
            control->SetControlTarget(std::move(target));
    }
}
