// The frame of the record loader: finding an object by id, reusing what may be shared,
// copying a record out of the cache and handing it to the reader of its kind.
#include "import/KRTObjectLoader.h"

#include "KRTAssert.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRT_ImportLog.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_Director.h"
#include "import/BinReader.h"
#include "import/KRT_IdTokenHashInfoLibrary.h"
#include "import/MemMappedManager.h"
#include "math/KRT_HalfPrecision.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_Archive.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_ControlBase.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_ITextEffect.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace {

constexpr const wchar_t* kModule = L"LoadObjectByID";

constexpr KRT_ImportLog LoaderLog{kModule};

uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// ---- Dispatch by kind -------------------------------------------------------------------

using RecordReader = std::shared_ptr<KRT_Base> (*)(KRTObjectLoader&, BinReader*, uint32_t size);

// What the frame does around a reader.
enum class ReadStep : uint8_t {
    None,
    Scene,            // the scene lists are emptied before and after the record
    Channel,          // a built channel joins the channel list
    TrackedContainer, // a built container joins the tracked containers
    OptimizeGeometry, // a built geometry is optimised
};

struct DispatchEntry {
    RecordReader read = nullptr;
    ReadStep step = ReadStep::None;
};

// Calls one reader of the loader; the director readers also take the payload size.
template <auto Reader>
std::shared_ptr<KRT_Base> Read(KRTObjectLoader& loader, BinReader* reader, uint32_t size) {
    if constexpr (std::is_invocable_v<decltype(Reader), KRTObjectLoader&, BinReader*, uint32_t>)
        return (loader.*Reader)(reader, size);
    else
        return (loader.*Reader)(reader);
}

constexpr std::array<DispatchEntry, KRT_TOKEN_COUNT> MakeDispatchTable() {
    using L = KRTObjectLoader;
    std::array<DispatchEntry, KRT_TOKEN_COUNT> table{};
    const auto set = [&table](KRT_TOKEN kind, RecordReader read, ReadStep step = ReadStep::None) {
        table[kind] = DispatchEntry{read, step};
    };
    set(SCENE, &Read<&L::LoadScene>, ReadStep::Scene);
    set(SCENETREE_START, &Read<&L::LoadSceneTree>);
    set(CAMERA_FGL, &Read<&L::LoadCameraF>);
    set(INFINITELIGHT_F, &Read<&L::LoadInfiniteLightF>);
    set(LOCALLIGHT_F, &Read<&L::LoadLocalLightF>);
    set(SPOTLIGHT_F, &Read<&L::LoadSpotLightF>);
    set(MATERIAL_F, &Read<&L::LoadMaterialF>);
    set(COLOR_F, &Read<&L::LoadColorF>);
    set(TRANSFORMATION_FGL, &Read<&L::LoadTransformationF>);
    set(TEXTURE_F, &Read<&L::LoadTextureF>);
    set(EXPERT, &Read<&L::LoadExpertF>);
    set(IMAGE, &Read<&L::LoadImage>);
    set(VDOIMAGE, &Read<&L::LoadVdoImage>);
    set(GEOMETRY_FGL, &Read<&L::LoadGeometry>);
    set(GEOMETRY2D_FGL, &Read<&L::LoadGeometry2D>);
    set(BOOLCHANNEL, &Read<&L::LoadBoolChannel>, ReadStep::Channel);
    set(FLOATCHANNEL, &Read<&L::LoadFloatChannel>, ReadStep::Channel);
    set(INTCHANNEL, &Read<&L::LoadIntChannel>, ReadStep::Channel);
    set(UNSIGNEDINTCHANNEL, &Read<&L::LoadUnsignedIntChannel>, ReadStep::Channel);
    set(INTCHANNELNOINTERPOLATION, &Read<&L::LoadIntChannelNoInterpolation>, ReadStep::Channel);
    set(CLIPCHANNEL, &Read<&L::LoadClipChannel>, ReadStep::Channel);
    set(COMMANDCHANNEL, &Read<&L::LoadCommandChannel>, ReadStep::Channel);
    set(GEOMCHANNEL, &Read<&L::LoadGeometryChannel>, ReadStep::Channel);
    set(LOOKAT, &Read<&L::LoadLookAt>);
    set(WINDOWMASK_F, &Read<&L::LoadWindowMaskF>);
    set(CLIPPER_F, &Read<&L::LoadClipper>);
    set(VDOCLIP, &Read<&L::LoadVideoClipF>);
    set(AUDIOCLIP, &Read<&L::LoadAudioClipF>);
    set(EXTERNALVDO, &Read<&L::LoadExternalVideoClipF>);
    set(DVE_CONTAINER, &Read<&L::LoadDVEContainer>);
    set(ARCHIVE, &Read<&L::LoadArchiveF>);
    set(PARTICLE, &Read<&L::LoadParticle>);
    set(DIRECTOR_F, &Read<&L::LoadDirector>);
    set(ACTIONCHANNEL, &Read<&L::LoadActionChannel>, ReadStep::Channel);
    set(ALPHAFUNC, &Read<&L::LoadAlphaFunc>);
    set(MASKFUNC, &Read<&L::LoadMaskFunc>);
    set(CLIPPERVALUEFUNC, &Read<&L::LoadClipperValueFunc>);
    set(ZSORTOFFFUNC, &Read<&L::LoadZSortOffFunc>);
    set(ACTIVEFUNC, &Read<&L::LoadActiveFunc>);
    set(CHARADVANCEFUNC, &Read<&L::LoadCharAdvanceFunc>);
    set(MASKINVERTFUNC, &Read<&L::LoadMaskInvertFunc>);
    set(ACTIVE_CAMERA_INDEX_FUNC, &Read<&L::LoadActiveCameraIndexFunc>);
    set(CHARACTER_CONTAINER, &Read<&L::LoadContainer>, ReadStep::TrackedContainer);
    set(GEOMETRY_FGL_HALF, &Read<&L::LoadGeometryHalf>, ReadStep::OptimizeGeometry);
    set(GEOMETRY2D_FGL_HALF, &Read<&L::LoadGeometry2DHalf>, ReadStep::OptimizeGeometry);
    set(DIRECTOR_F2, &Read<&L::LoadDirector2>);
    set(INTERACTIVE_FUNCTION, &Read<&L::LoadInteractiveFunc>);
    set(CONTROLTEXT, &Read<&L::LoadControlText>);
    set(CONTROLIMAGE, &Read<&L::LoadControlImage>);
    set(DIRECTOR_F3, &Read<&L::LoadDirector3>);
    set(MEDIACHANNEL, &Read<&L::LoadMediaChannel>, ReadStep::Channel);
    set(BASEFONT, &Read<&L::LoadBaseFont>);
    set(TEXTCONTAINER, &Read<&L::LoadTextContainer>);
    set(TEXTCONTAINER2, &Read<&L::LoadTextContainer2>);
    set(KRTTOKEN_TEXTCONTAINER3, &Read<&L::LoadTextContainer3>);
    set(TEXT, &Read<&L::LoadText>);
    set(KRTTOKEN_TEXT2, &Read<&L::LoadText2>);
    set(TEXT_EFFECT_ALPHA, &Read<&L::LoadTextFxAlpha>);
    set(TEXT_EFFECT_SCALE, &Read<&L::LoadTextFxScale>);
    set(TEXT_EFFECT_ROTATE, &Read<&L::LoadTextFxRotate>);
    set(TEXT_EFFECT_JITTERALPHA, &Read<&L::LoadTextFxJitterAlpha>);
    set(TEXT_EFFECT_JITTERPOS, &Read<&L::LoadTextFxJitterPos>);
    set(TEXT_EFFECT_JITTERSCALE, &Read<&L::LoadTextFxJitterScale>);
    set(TEXT_EFFECT_COLOR, &Read<&L::LoadTextFxColor>);
    set(TEXT_EFFECT_ARRANGE, &Read<&L::LoadTextFxArrange>);
    set(TEXT_EFFECT_EXPLODE, &Read<&L::LoadTextFxExplode>);
    set(TEXT_EFFECT_SLIDE, &Read<&L::LoadTextFxSlide>);
    set(TEXT_EFFECT_SIZE, &Read<&L::LoadTextFxSize>);
    return table;
}

constexpr std::array<DispatchEntry, KRT_TOKEN_COUNT> kDispatch = MakeDispatchTable();

// Objects of these kinds are never shared: each use reads its own.
constexpr std::array<KRT_TOKEN, 12> kReadAfresh = {
    VDOIMAGE,
    VDOCLIP,
    AUDIOCLIP,
    PARTICLE,
    TEXT_EFFECT_SCALE,
    TEXT_EFFECT_ROTATE,
    TEXT_EFFECT_JITTERALPHA,
    TEXT_EFFECT_JITTERPOS,
    TEXT_EFFECT_JITTERSCALE,
    TEXT_EFFECT_COLOR,
    TEXT_EFFECT_ARRANGE,
    TEXT_EFFECT_SLIDE,
};

bool IsReadAfresh(uint16_t kind) {
    return std::find(kReadAfresh.begin(), kReadAfresh.end(), kind) != kReadAfresh.end();
}

// Record kinds whose objects report another kind of the same class: the versioned layouts,
// containers, and images and clips whose kind follows a flag. Other kinds report themselves.
constexpr std::array<std::pair<KRT_TOKEN, KRT_TOKEN>, 13> kObjectFamily = {{
    {SCENETREE_START, CONTAINER_START},
    {CHARACTER_CONTAINER, CONTAINER_START},
    {GEOMETRY2D_FGL, GEOMETRY_FGL},
    {GEOMETRY_FGL_HALF, GEOMETRY_FGL},
    {GEOMETRY2D_FGL_HALF, GEOMETRY_FGL},
    {VDOIMAGE, IMAGE},
    {AUDIOCLIP, VDOCLIP},
    {EXTERNALVDO, VDOCLIP},
    {TEXTCONTAINER, KRTTOKEN_TEXTCONTAINER3},
    {TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3},
    {TEXT, KRTTOKEN_TEXT2},
    {DIRECTOR_F, DIRECTOR_F3},
    {DIRECTOR_F2, DIRECTOR_F3},
}};

uint16_t Family(uint16_t kind) {
    const auto entry = std::find_if(kObjectFamily.begin(), kObjectFamily.end(),
                                    [kind](const auto& pair) { return pair.first == kind; });
    return entry != kObjectFamily.end() ? static_cast<uint16_t>(entry->second) : kind;
}

// Whether an object built earlier can stand for a record of this kind. A library entry
// found by id or by content hash may come from another record (ids are reused by later
// imports, hashes of hostile packages collide); handing it on would give readers an object
// of another class.
bool CanStandFor(const KRT_Base& object, uint16_t recordKind) {
    return Family(object.GetObjectToken()) == Family(recordKind);
}

// The id stays in the set of ids being loaded for as long as its own load runs, and only
// its own load removes it.
class LoadingId {
public:
    LoadingId(std::set<uint32_t>& ids, uint32_t id)
        : m_ids(ids), m_id(id), m_bEntered(ids.insert(id).second) {}
    ~LoadingId() {
        if (m_bEntered)
            m_ids.erase(m_id);
    }
    LoadingId(const LoadingId&) = delete;
    LoadingId& operator=(const LoadingId&) = delete;
    bool Entered() const { return m_bEntered; }

private:
    std::set<uint32_t>& m_ids;
    uint32_t m_id;
    bool m_bEntered;
};

} // namespace

KRTObjectLoader::KRTObjectLoader() = default;

KRTObjectLoader::~KRTObjectLoader() = default;

void KRTObjectLoader::SetCurrentIdTokenHashInfoLibrary(KRT_IdTokenHashInfoLibrary* library) {
    KRT_ASSERT(library);
    m_pIdTokenHashLibrary = library;
}

void KRTObjectLoader::SetCurrentGlobalObjectLibrary(KRT_GlobalObjectLibrary* library) {
    KRT_ASSERT(library);
    m_pGlobalLibrary = library;
}

void KRTObjectLoader::SetCurrentLocalObjectLibrary(KRT_LocalObjectLibrary* library) {
    KRT_ASSERT(library);
    m_pLocalLibrary = library;
}

// ---- Loading by id ----------------------------------------------------------------------

// Readers follow the links of a record by loading what they name, so the depth of a chain of
// links is the depth of this recursion: bounded here, once for every kind of link. Past the
// bound every load still running yields nothing; readers that would skip a missing object
// cannot keep a part of the chain.
std::shared_ptr<KRT_Base> KRTObjectLoader::LoadObjectByID(uint32_t id, int mode) {
    KRT_ASSERT(mode >= KRT_LOADER_NORMAL && mode <= KRT_LOADER_SCENE);
    if (m_bNestedTooDeep)
        return nullptr;
    if (m_loadingIds.size() >= KRT_MAX_LINK_NESTING) {
        LoaderLog(102, L"Object %u: links nested deeper than %u levels; the scene is refused", id,
                  KRT_MAX_LINK_NESTING);
        m_bNestedTooDeep = true;
        return nullptr;
    }
    const bool outermost = m_loadingIds.empty();
    std::shared_ptr<KRT_Base> object = LoadNestedObject(id, mode);
    if (m_bNestedTooDeep) {
        object.reset();
        if (outermost)
            m_bNestedTooDeep = false;
    }
    return object;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadSibling(uint32_t id, std::optional<uint32_t>& next) {
    // Walks nest (a sibling's child heads a chain of its own): each keeps its own slot.
    const size_t outerLevel = std::exchange(m_uiSiblingLevel, m_loadingIds.size() + 1);
    const std::optional<uint32_t> outerNext = std::exchange(m_handedNext, std::nullopt);
    std::shared_ptr<KRT_Base> object = LoadObjectByID(id, KRT_LOADER_NORMAL);
    next = object ? m_handedNext : std::nullopt;
    m_uiSiblingLevel = outerLevel;
    m_handedNext = outerNext;
    return object;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadNestedObject(uint32_t id, int mode) {
    // Id 0 names nothing: the tables never hold it, and no object may carry it. A loader
    // not given its libraries yet (a record reader used on its own) finds nothing either.
    if (id == 0 || !m_pIdTokenHashLibrary || !m_pGlobalLibrary || !m_pLocalLibrary)
        return nullptr;
    const LoadingId loading(m_loadingIds, id);
    if (!loading.Entered()) {
        LoaderLog(102, L"Cyclic reference detected.");
        return nullptr;
    }

    const bool sceneMode = mode == KRT_LOADER_SCENE;
    const std::optional<TokenHashStruct> entry = m_pIdTokenHashLibrary->FindObject(id, sceneMode);
    if (sceneMode && entry && entry->token == SCENE && entry->hash == 0)
        LoaderLog(102, L"Scene ID information does not exist");
    if (!entry)
        return nullptr;
    // A scene is built only as the scene of a build, never as a part of another object.
    if ((entry->token == SCENE) != sceneMode) {
        LoaderLog(102, L"Object %u of kind %s cannot be loaded %s", id,
                  GetTokenString(entry->token).c_str(), sceneMode ? L"as a scene" : L"as a part");
        return nullptr;
    }

    // An object read while a load went too deep may lack what it links to: it is not kept.
    if (mode != KRT_LOADER_LOOKUP && IsReadAfresh(entry->token)) {
        std::shared_ptr<KRT_Base> object = ReadCachedRecord(id, entry->token, entry->hash);
        if (object && !m_bNestedTooDeep) {
            object->SetID(id);
            (*m_pLocalLibrary)[id] = object;
        }
        return object;
    }

    if (mode != KRT_LOADER_RELOAD) {
        const auto local = m_pLocalLibrary->find(id);
        if (local != m_pLocalLibrary->end() && local->second &&
            CanStandFor(*local->second, entry->token))
            return local->second;
        const auto global = m_pGlobalLibrary->find(entry->hash);
        if (global != m_pGlobalLibrary->end() && global->second &&
            CanStandFor(*global->second, entry->token))
            return global->second;
    }
    if (mode == KRT_LOADER_LOOKUP)
        return nullptr;

    std::shared_ptr<KRT_Base> object = ReadCachedRecord(id, entry->token, entry->hash);
    if (!object || m_bNestedTooDeep)
        return nullptr;
    object->SetID(id);
    if (entry->token == SCENE)
        return object;
    if (object->IsLeaf())
        (*m_pGlobalLibrary)[entry->hash] = object;
    else
        (*m_pLocalLibrary)[id] = object;
    return object;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::ReadCachedRecord(uint32_t id, uint16_t kind,
                                                            uint32_t hash) {
    MemMappedManager* store = MemMappedManager::getSingletonPtr();
    KrtPackageReturn record;
    if (!store || !store->GetKrtContent(record, hash)) {
        // Also a record of size 0: it is registered but never stored.
        LoaderLog(102, L"Object %u of kind %s is not in the cache", id,
                  GetTokenString(kind).c_str());
        return nullptr;
    }
    if (record.kind != kind) {
        LoaderLog(112, L"Object %u: the cache holds kind %s, not %s", id,
                  GetTokenString(record.kind).c_str(), GetTokenString(kind).c_str());
        return nullptr;
    }
    if (record.size == 0 || !record.data) {
        LoaderLog(102, L"Object %u of kind %s has no payload", id, GetTokenString(kind).c_str());
        return nullptr;
    }
    return LoadObjectFromBinary(kind, hash, record.size, record.data.get());
}

// ---- Reading one record -----------------------------------------------------------------

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadObjectFromBinary(uint16_t kind, uint32_t hash,
                                                                uint32_t size,
                                                                const uint8_t* payload) {
    KRT_ASSERT(size != 0 && payload);
    if (kind >= KRT_TOKEN_COUNT || !kDispatch[kind].read)
        return nullptr;
    const DispatchEntry& entry = kDispatch[kind];

    std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    reader->SetReadLength(size);
    reader->SetMemPtr(reinterpret_cast<const char*>(payload));

    if (entry.step == ReadStep::Scene)
        ClearSceneLists();
    std::shared_ptr<KRT_Base> object = entry.read(*this, reader.get(), size);
    if (entry.step == ReadStep::Scene)
        ClearSceneLists();
    if (reader->GetTotalRead() > size) {
        LoaderLog(102, L"Reader of kind %s consumed %u of %u bytes", GetTokenString(kind).c_str(),
                  reader->GetTotalRead(), size);
        return nullptr;
    }
    if (!object)
        return nullptr;
    AfterRead(static_cast<uint8_t>(entry.step), object, payload, size);
    object->SetHash(hash);
    return object;
}

void KRTObjectLoader::AfterRead(uint8_t step, const std::shared_ptr<KRT_Base>& object,
                                const uint8_t* payload, uint32_t size) {
    switch (static_cast<ReadStep>(step)) {
    case ReadStep::Channel:
        if (auto channel = std::dynamic_pointer_cast<KRT_ChannelBase>(object))
            m_channels.push_back(std::move(channel));
        break;
    case ReadStep::TrackedContainer:
        // A container record starts with the container's own id.
        if (auto container = std::dynamic_pointer_cast<KRT_Container>(object)) {
            const uint32_t ownId = size >= 4 ? LittleEndian32(payload) : 0;
            if (ownId != 0)
                m_trackedContainers[ownId] = std::move(container);
        }
        break;
    case ReadStep::OptimizeGeometry:
        if (auto geometry = std::dynamic_pointer_cast<KRT_GeometryFGL>(object))
            geometry->Optimize();
        break;
    case ReadStep::None:
    case ReadStep::Scene:
        break;
    }
}

void KRTObjectLoader::ClearSceneLists() {
    m_trackedContainers.clear();
    m_channels.clear();
    m_videoContainers.clear();
    m_videoLayers.clear();
    m_controlChannels.clear();
}

void KRTObjectLoader::RemoveArchiveData() {
    m_archives.clear();
}

// ---- Field helpers of the record readers -------------------------------------------------

bool KRTObjectLoader::LoadIdAndHash(BinReader* reader, uint32_t& id, uint32_t& hash) {
    KRT_ASSERT(reader);
    unsigned char bytes[8];
    if (!reader->ReadData(bytes, sizeof bytes))
        return false;
    id = LittleEndian32(bytes);
    hash = LittleEndian32(bytes + 4);
    return true;
}

bool KRTObjectLoader::LoadId(BinReader* reader, uint32_t& id) {
    KRT_ASSERT(reader);
    unsigned char bytes[4];
    if (!reader->ReadData(bytes, sizeof bytes))
        return false;
    id = LittleEndian32(bytes);
    return true;
}

int KRTObjectLoader::GetCharCode(uint32_t& position, const uint8_t* bytes, uint32_t length) {
    if (position >= length)
        return -1;
    const uint8_t lead = bytes[position];
    if (lead < 0x80)
        return lead;
    // Continuation bytes that follow the lead: 1, 2 or 3.
    uint32_t following;
    if ((lead & 0xE0) == 0xC0)
        following = 1;
    else if ((lead & 0xF0) == 0xE0)
        following = 2;
    else if (lead >= 0xF0)
        following = 3;
    else
        return -1;
    if (uint64_t{position} + following >= length)
        return -1;
    const uint8_t* p = bytes + position;
    int code;
    if (following == 1)
        code = ((lead & 0x3F) << 6) + (p[1] & 0x3F);
    else if (following == 2)
        code = ((lead & 0x0F) << 12) + ((p[1] & 0x3F) << 6) + (p[2] & 0x3F);
    else
        code = 0xFFFF;
    position += following;
    return code;
}

void KRTObjectLoader::_SwapFaceIndex(uint32_t byteSize, uint16_t* indices) {
    if (!KRTConfig::DirectXInUse())
        return;
    KRT_ASSERT(indices || byteSize < 6);
    // Whole triangles only: a trailing partial triangle is left as it is.
    const uint32_t triangles = byteSize / (3 * sizeof(uint16_t));
    for (uint32_t t = 0; t < triangles; ++t)
        std::swap(indices[3 * t + 1], indices[3 * t + 2]);
}

// Waits for the half-to-float conversion of the geometry readers.
void KRTObjectLoader::ConvertHalfBufferToFloatBuffer(const uint16_t* halves, float* floats,
                                                     uint32_t count) {
    KRT_ASSERT(count == 0 || (halves && floats));
    for (uint32_t i = 0; i < count; ++i)
        floats[i] = KRT_HalfPrecision::half_to_float(halves[i]);
}

KRT_TOKEN KRTObjectLoader::ConvertCompatibleLinkToken(uint32_t kind) {
    return ::ConvertCompatibleLinkToken(kind);
}
