#pragma once
// Turns cached object records into scene objects: finds an object's kind and content hash
// in the current id/token/hash table, reuses an object already built where the kind allows,
// or copies the record out of the cache and dispatches on its kind to the record reader.
//
// One class; its readers are spread over files by record family:
//   KRTObjectLoader.cpp            the frame: LoadObjectByID, LoadObjectFromBinary, dispatch
//   KRTObjectLoaderScene.cpp       scene and scene-tree records, binding after a scene
//   KRTObjectLoaderGeometry.cpp    geometry records (single and half precision)
//   KRTObjectLoaderResources.cpp   camera, lights, material, colour, transformation, expert,
//                                  look-at, window mask
//   KRTObjectLoaderImages.cpp      image, video image, texture, external image
//   KRTObjectLoaderChannels.cpp    animation channels and controls
//   KRTObjectLoaderFunctions.cpp   container functions
//   KRTObjectLoaderContainers.cpp  containers, DVE containers, directors
//   KRTObjectLoaderClips.cpp       clips, clippers, archives; clips handed to the media engine
//   KRTObjectLoaderParticles.cpp   particle emitters
//   KRTObjectLoaderTexts.cpp       base fonts, texts, text containers, the effect list
//   KRTObjectLoaderTextFx.cpp      text effects
//   KRT_ResolveLinkVisitor.cpp     link resolution and animation binding
#include "import/KRT_Token.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BinReader;
class KRT_Base;
class KRT_IdTokenHashInfoLibrary;
class KRT_Scene;
class KRT_Container;
class KRT_Geometry;
class KRT_Camera;
class KRT_Light;
class KRT_Color;
class KRT_Transformation;
class KRT_Expert;
class KRT_LookAt;
class KRT_WindowMask;
class KRT_Texture;
class KRT_Image;
struct KRT_SourceFile;
class KRT_ChannelBase;
class KRT_ControlBase;
class KRT_DVEContainer;
class KRT_Director;
class KRT_Clip;
class KRT_Clipper;
class KRT_Archive;
class KRT_Particle;
class KRT_BaseFont;
class KRT_Text;
class KRT_TextContainer;
class KRT_ITextEffect;
class KRT_TextFxBase;

// The second argument of LoadObjectByID.
enum KRT_LOADER_MODE : int {
    KRT_LOADER_NORMAL = 0,  // local library by id, then global by hash, else read the record
    KRT_LOADER_LOOKUP = 1,  // libraries only; never read a record
    KRT_LOADER_RELOAD = 2,  // always read the record
    KRT_LOADER_SCENE = 3,   // like normal, for a scene id whose scene entry gives kind and hash
};

// Links nest at most this deep: a record read while another names it (LoadObjectByID within
// LoadObjectByID: directors through children, texts through their characters), and the levels of a
// built scene's container tree (children, and the characters of texts), which the passes over a
// scene descend recursively. A scene past it is refused (102, logged) rather than exhausting the
// stack of the thread that reads or draws it.
constexpr uint32_t KRT_MAX_LINK_NESTING = 1000;

using KRT_GlobalObjectLibrary = std::map<uint32_t, std::shared_ptr<KRT_Base>>; // by hash
using KRT_LocalObjectLibrary = std::map<uint32_t, std::shared_ptr<KRT_Base>>;  // by id
using KRT_TrackedContainers = std::map<uint32_t, std::shared_ptr<KRT_Container>>;

class KRTObjectLoader {
public:
    KRTObjectLoader();
    ~KRTObjectLoader();
    KRTObjectLoader(const KRTObjectLoader&) = delete;
    KRTObjectLoader& operator=(const KRTObjectLoader&) = delete;

    // --- the frame (KRTObjectLoader.cpp) ---
    void SetCurrentIdTokenHashInfoLibrary(KRT_IdTokenHashInfoLibrary* library);
    void SetCurrentGlobalObjectLibrary(KRT_GlobalObjectLibrary* library);
    void SetCurrentLocalObjectLibrary(KRT_LocalObjectLibrary* library);

    // Empty for an object nested deeper than KRT_MAX_LINK_NESTING inside the loads running
    // now; the whole outermost load then yields nothing and builds no shared object.
    std::shared_ptr<KRT_Base> LoadObjectByID(uint32_t id, int mode);
    std::shared_ptr<KRT_Base> LoadObjectFromBinary(uint16_t kind, uint32_t hash, uint32_t size,
                                                   const uint8_t* payload);

    // References inside payloads: u32 id then u32 hash; or the id alone.
    static bool LoadIdAndHash(BinReader* reader, uint32_t& id, uint32_t& hash);
    static bool LoadId(BinReader* reader, uint32_t& id);
    // One UTF-8 character at position (left on its last byte); -1 when none can be decoded.
    static int GetCharCode(uint32_t& position, const uint8_t* bytes, uint32_t length);
    // Swaps the second and third index of every whole triangle when the DirectX switch is on.
    static void _SwapFaceIndex(uint32_t byteSize, uint16_t* indices);
    static void ConvertHalfBufferToFloatBuffer(const uint16_t* halves, float* floats,
                                               uint32_t count);
    static KRT_TOKEN ConvertCompatibleLinkToken(uint32_t kind);

    // Chains of next siblings (a show's top-level directors) are read in a loop, so that
    // their length never counts as nesting: the reader of the chain's first director loads
    // each following one with LoadSibling, whose reader hands its own next sibling's id back
    // (HandOnNextSibling) instead of loading it. next is that id, or none when the object
    // was not read now (built before, or not a director).
    std::shared_ptr<KRT_Base> LoadSibling(uint32_t id, std::optional<uint32_t>& next);
    // Whether the record being read now was asked for by LoadSibling; asked by a director's
    // reader before it loads anything.
    bool IsReadAsSibling() const {
        return m_uiSiblingLevel != 0 && m_uiSiblingLevel == m_loadingIds.size();
    }
    void HandOnNextSibling(uint32_t id) { m_handedNext = id; }

    void RemoveArchiveData();

    // --- scene and scene tree (KRTObjectLoaderScene.cpp) ---
    std::shared_ptr<KRT_Scene> LoadScene(BinReader* reader, uint32_t size);
    std::shared_ptr<KRT_Container> LoadSceneTree(BinReader* reader);

    // --- link resolution and animation binding (KRT_ResolveLinkVisitor.cpp) ---
    static void LinksAnimation(const std::shared_ptr<KRT_Base>& target,
                               const std::shared_ptr<KRT_ChannelBase>& channel, uint32_t code);

    // --- geometry (KRTObjectLoaderGeometry.cpp) ---
    std::shared_ptr<KRT_Geometry> LoadGeometry(BinReader* reader);
    std::shared_ptr<KRT_Geometry> LoadGeometry2D(BinReader* reader);
    std::shared_ptr<KRT_Geometry> LoadGeometryHalf(BinReader* reader);
    std::shared_ptr<KRT_Geometry> LoadGeometry2DHalf(BinReader* reader);

    // --- resources (KRTObjectLoaderResources.cpp) ---
    std::shared_ptr<KRT_Camera> LoadCameraF(BinReader* reader);
    std::shared_ptr<KRT_Light> LoadInfiniteLightF(BinReader* reader);
    std::shared_ptr<KRT_Light> LoadLocalLightF(BinReader* reader);
    std::shared_ptr<KRT_Light> LoadSpotLightF(BinReader* reader);
    std::shared_ptr<KRT_Color> LoadMaterialF(BinReader* reader);
    std::shared_ptr<KRT_Color> LoadColorF(BinReader* reader);
    std::shared_ptr<KRT_Transformation> LoadTransformationF(BinReader* reader);
    std::shared_ptr<KRT_Expert> LoadExpertF(BinReader* reader);
    std::shared_ptr<KRT_LookAt> LoadLookAt(BinReader* reader);
    std::shared_ptr<KRT_WindowMask> LoadWindowMaskF(BinReader* reader);

    // --- images and textures (KRTObjectLoaderImages.cpp) ---
    std::shared_ptr<KRT_Texture> LoadTextureF(BinReader* reader);
    std::shared_ptr<KRT_Image> LoadImage(BinReader* reader);
    std::shared_ptr<KRT_Image> LoadVdoImage(BinReader* reader);
    std::shared_ptr<KRT_Image> LoadExternalImage(const std::wstring& path);
    // The same, read only through the open file (as the file loader handed it on).
    std::shared_ptr<KRT_Image> LoadExternalImage(const KRT_SourceFile& file);

    // --- channels and controls (KRTObjectLoaderChannels.cpp) ---
    // The shared leading block of every animation-channel record; false when it could not be
    // read whole.
    bool LoadChannelBaseData(BinReader* reader, KRT_ChannelBase& channel);
    bool LoadControlBase(BinReader* reader, KRT_ControlBase& control);
    std::shared_ptr<KRT_ChannelBase> LoadBoolChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadFloatChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadIntChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadUnsignedIntChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadIntChannelNoInterpolation(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadClipChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadCommandChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadGeometryChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadActionChannel(BinReader* reader);
    std::shared_ptr<KRT_ChannelBase> LoadMediaChannel(BinReader* reader);
    std::shared_ptr<KRT_ControlBase> LoadControlText(BinReader* reader);
    std::shared_ptr<KRT_ControlBase> LoadControlImage(BinReader* reader);

    // --- container functions (KRTObjectLoaderFunctions.cpp) ---
    std::shared_ptr<KRT_Base> LoadAlphaFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadMaskFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadClipperValueFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadZSortOffFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadActiveFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadCharAdvanceFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadMaskInvertFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadActiveCameraIndexFunc(BinReader* reader);
    std::shared_ptr<KRT_Base> LoadInteractiveFunc(BinReader* reader);

    // --- containers, video layers, directors (KRTObjectLoaderContainers.cpp) ---
    std::shared_ptr<KRT_Container> LoadContainer(BinReader* reader);
    std::shared_ptr<KRT_DVEContainer> LoadDVEContainer(BinReader* reader);
    std::shared_ptr<KRT_Director> LoadDirector(BinReader* reader, uint32_t size);
    std::shared_ptr<KRT_Director> LoadDirector2(BinReader* reader, uint32_t size);
    std::shared_ptr<KRT_Director> LoadDirector3(BinReader* reader, uint32_t size);

    // --- clips, clippers, archives (KRTObjectLoaderClips.cpp) ---
    std::shared_ptr<KRT_Clipper> LoadClipper(BinReader* reader);
    std::shared_ptr<KRT_Clip> LoadVideoClipF(BinReader* reader);
    std::shared_ptr<KRT_Clip> LoadAudioClipF(BinReader* reader);
    std::shared_ptr<KRT_Clip> LoadExternalVideoClipF(BinReader* reader);
    // Joins the archive list of the scene being loaded.
    std::shared_ptr<KRT_Archive> LoadArchiveF(BinReader* reader);
    // Hands a clip of the scene, and the texture that shows it (or none), to the media
    // engine: -1 for a live video input, which is left out, else 1.
    int AddClipToStreamEngine(const std::shared_ptr<KRT_Clip>& clip,
                              const std::shared_ptr<KRT_Texture>& texture);

    // --- particles (KRTObjectLoaderParticles.cpp) ---
    std::shared_ptr<KRT_Particle> LoadParticle(BinReader* reader);

    // --- base fonts, texts, text containers (KRTObjectLoaderTexts.cpp) ---
    std::shared_ptr<KRT_BaseFont> LoadBaseFont(BinReader* reader);
    std::shared_ptr<KRT_TextContainer> LoadTextContainer(BinReader* reader);
    std::shared_ptr<KRT_TextContainer> LoadTextContainer2(BinReader* reader);
    std::shared_ptr<KRT_TextContainer> LoadTextContainer3(BinReader* reader);
    std::shared_ptr<KRT_Text> LoadText(BinReader* reader);
    std::shared_ptr<KRT_Text> LoadText2(BinReader* reader);
    // The effect list of the newer text layouts (int32 count, then ids): each effect into
    // the slot of its kind, a later one replacing an earlier one. An id that builds nothing
    // and an object that is no effect are skipped; false when the list cannot be read or a
    // slot refuses its object.
    bool LoadAllTextFx(BinReader* reader, KRT_TextContainer& text);
    // --- text effects (KRTObjectLoaderTextFx.cpp) ---
    // The base block shared by the timed effects; false (with a log line) when the payload
    // ends inside it.
    bool LoadTextFxBase(BinReader* reader, KRT_TextFxBase& effect);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxAlpha(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxScale(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxRotate(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxJitterAlpha(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxJitterPos(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxJitterScale(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxColor(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxArrange(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxExplode(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxSlide(BinReader* reader);
    std::shared_ptr<KRT_ITextEffect> LoadTextFxSize(BinReader* reader);

    // For checks.
    const KRT_TrackedContainers& GetTrackedContainers() const { return m_trackedContainers; }
    const std::vector<std::shared_ptr<KRT_Archive>>& GetArchives() const { return m_archives; }
    const std::vector<std::shared_ptr<KRT_Clip>>& GetStreamEngineClips() const {
        return m_streamEngineClips;
    }

private:
    // --- frame helpers (KRTObjectLoader.cpp) ---
    // LoadObjectByID inside the nesting bound.
    std::shared_ptr<KRT_Base> LoadNestedObject(uint32_t id, int mode);
    // The cached record of the object, checked for the kind its table entry names, built.
    std::shared_ptr<KRT_Base> ReadCachedRecord(uint32_t id, uint16_t kind, uint32_t hash);
    // The frame's step after a reader built an object (channel list, tracked containers,
    // geometry optimisation).
    void AfterRead(uint8_t step, const std::shared_ptr<KRT_Base>& object, const uint8_t* payload,
                   uint32_t size);
    // Empties the tracked containers and the lists of channels, video containers, video
    // layers and control channels.
    void ClearSceneLists();

    // --- scene helpers (KRTObjectLoaderScene.cpp) ---
    bool ApplySceneItem(KRT_Scene& scene, uint16_t kind, uint32_t id,
                        const std::shared_ptr<KRT_Base>& object);
    // Binding after the scene record: channels, video clips, controls, clips.
    void BindChannels(const std::shared_ptr<KRT_Scene>& scene);
    void HandVideoToStreamEngine();
    void BindControls();

    KRT_IdTokenHashInfoLibrary* m_pIdTokenHashLibrary = nullptr;
    KRT_GlobalObjectLibrary* m_pGlobalLibrary = nullptr;
    KRT_LocalObjectLibrary* m_pLocalLibrary = nullptr;

    KRT_TrackedContainers m_trackedContainers;
    std::vector<std::shared_ptr<KRT_Archive>> m_archives;
    std::vector<std::shared_ptr<KRT_DVEContainer>> m_videoLayers;
    std::vector<std::shared_ptr<KRT_ChannelBase>> m_channels;
    std::vector<std::shared_ptr<KRT_ControlBase>> m_controlChannels;
    std::vector<std::shared_ptr<KRT_Container>> m_videoContainers;
    std::vector<std::shared_ptr<KRT_Clip>> m_clips;
    std::set<uint32_t> m_loadingIds; // cycle guard; its size is the nesting of the loads
    // Set when a load went past KRT_MAX_LINK_NESTING, until the outermost load returns.
    bool m_bNestedTooDeep = false;
    // The nesting level at which LoadSibling reads a director (0: none), and the next
    // sibling that director handed back.
    size_t m_uiSiblingLevel = 0;
    std::optional<uint32_t> m_handedNext;
    std::vector<std::shared_ptr<KRT_Clip>> m_streamEngineClips;
};
