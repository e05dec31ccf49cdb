/*
 * Implements the scene tree node: each container owns a child and a next sibling through shared
 * pointers, and holds optional parts such as colour, transformation, textures and value functions.
 * Setters called while a scene file is imported check the kind of the object first and return
 * false, with the slot unchanged, when it does not fit. Link keeps the structure a tree by means
 * of the raw back link m_pLinkedFrom, which the destructor and Link must clear whenever a link
 * goes away. Getters answer with a default when the optional function is absent, whereas the
 * matching setters require it.
 */
#include "scene/KRT_Container.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "anim/KRT_Clip.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_IVisitor.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_KindCheck.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"
#include "text/KRT_TextContainer.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace KRT_ContainerCheck {

constexpr unsigned int kLogImport = 101;   // "Importing Error"
constexpr unsigned int kLogMismatch = 112; // "Object mismatch"

// Without an error singleton the message is dropped, so callers need no check of their own.
template <typename... Args> void Log(unsigned int code, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, L"Container", format, args...);
}

// Packages name what goes into the slots: see KRT_KindCheck.
bool AcceptsKind(const std::shared_ptr<KRT_Base>& object, std::initializer_list<KRT_TOKEN> kinds,
                 const wchar_t* setter) {
    return KRT_KindCheck::Accepts(object, kinds, L"Container", setter);
}

// Pixel formats that carry an alpha channel.
bool HasAlphaChannel(const KRT_Image& image) {
    // Every format not listed counts as opaque, so a new format with alpha must be added here or
    // GetTransparent will overlook it.
    switch (image.GetPixelFormat()) {
    case KRT_Image::PIXEL_ALPHA8:
    case KRT_Image::PIXEL_RGBA8:
    case KRT_Image::PIXEL_RGBA4444:
    case KRT_Image::PIXEL_RGBA5551:
    case KRT_Image::PIXEL_DXT1_ALPHA:
    case KRT_Image::PIXEL_DXT3:
    case KRT_Image::PIXEL_DXT5:
        return true;
    default:
        return false;
    }
}

} // namespace KRT_ContainerCheck

using KRT_ContainerCheck::AcceptsKind;

// Shared by all containers and atomic, so containers created on different threads still get
// different numbers.
std::atomic<uint32_t> KRT_Container::m_uiContainerIDCounter{0};

// The post-increment hands out the old value: the first container is number 0, the second number
// 1.
KRT_Container::KRT_Container() : m_uiContainerID(m_uiContainerIDCounter++) {}

KRT_Container::~KRT_Container() {
    // Destroying a long chain through the shared references would recurse once per
    // container. Instead, every container whose last reference is ours hands its links to
    // this loop before it goes, so each destructor finds its links already empty; so does
    // a text only it shows, with its characters, which may show texts in turn.
    std::vector<std::shared_ptr<KRT_Container>> pending;
    // Empties both links of a container into pending. The back link of each target is cleared
    // first, because a target that someone else still holds would otherwise keep a pointer to a
    // destroyed container.
    const auto release = [&pending](KRT_Container& container) {
        for (std::shared_ptr<KRT_Container>* link : {&container.m_spChild, &container.m_spNext})
            if (*link) {
                (*link)->m_pLinkedFrom = nullptr;
                pending.push_back(std::move(*link));
            }
        // A count of 1 means that this container alone holds the text. A text shared with others
        // must keep its characters.
        if (container.m_spDrawable && container.m_spDrawable.use_count() == 1)
            if (auto* text = dynamic_cast<KRT_TextContainer*>(container.m_spDrawable.get()))
                text->HandOverCharacters(pending);
    };
    release(*this);
    // The local pointer keeps the container alive while its links are moved out. With a count of 1
    // it dies at the end of the round with both links empty, so its own destructor has nothing to
    // descend into. A container held elsewhere keeps its links and its subtree. For a chain A, B,
    // C, the destructor of A queues B, the round for B queues C, and the call depth stays the same
    // for any length.
    while (!pending.empty()) {
        std::shared_ptr<KRT_Container> container = std::move(pending.back());
        pending.pop_back();
        if (container.use_count() == 1)
            release(*container);
    }
}

void KRT_Container::Accept(KRT_IVisitor& visitor) {
    visitor.VisitContainer(SharedAs<KRT_Container>());
}

// Maps a target code to the memory that holds the value. A null value means that the code is
// unknown here or that the alpha function is missing; changed is set for alpha only.
void KRT_Container::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    constexpr TARGET kAlpha = 6;
    constexpr TARGET kActive = 18;
    if (code == kActive) {
        value = &m_bActive;
    } else if (code == kAlpha) {
        // A scene file may bind the alpha of a container that has no alpha function.
        if (!m_spAlphaFunc) {
            KRT_ContainerCheck::Log(KRT_ContainerCheck::kLogMismatch,
                                    L"Container %u has no alpha function to bind", m_uiContainerID);
            return;
        }
        // The flag that the alpha function offers is discarded: whoever writes through the pointer
        // must raise the flag of this container instead.
        bool* unused = nullptr;
        m_spAlphaFunc->GetDataPointer(kAlpha, value, unused);
        changed = value ? &m_bAlphaChanged : nullptr;
    }
}

// Is this container reachable from the container `from` through child and next links?
// `from` holds no incoming link, so it is the root of its tree: the back links of this
// container lead to it exactly when it reaches this container. Walking back and walking
// forward from `from` in turns costs no more than the shorter of the two walks, whichever
// order a file links its containers in.
bool KRT_Container::Reaches(const KRT_Container* from) const {
    // Example: when a childless container is to be linked below one that lies 1000 levels deep,
    // the first round takes `from` off the forward stack and finds no links, and the second round
    // ends with false. Only one step back was needed.
    const KRT_Container* back = this;
    std::vector<const KRT_Container*> forward{from};
    for (;;) {
        if (back == from)
            return true;
        // The root of this tree is not `from`, so no path leads from there to here.
        if (!back)
            return false;
        back = back->m_pLinkedFrom;

        // The whole tree below `from` has been visited without meeting this container.
        if (forward.empty())
            return false;
        const KRT_Container* current = forward.back();
        forward.pop_back();
        if (current == this)
            return true;
        for (const KRT_Container* link : {current->m_spChild.get(), current->m_spNext.get()}) {
            if (link)
                forward.push_back(link);
        }
    }
}

// Common body of SetNext and SetChild; slot selects the member to fill. A container may have one
// incoming link at most, since m_pLinkedFrom can name only one owner. All checks come before the
// first change, so a refused link leaves both containers as they were. Linking the target that is
// already in the slot succeeds.
bool KRT_Container::Link(std::shared_ptr<KRT_Container> KRT_Container::*slot,
                         const std::shared_ptr<KRT_Container>& target) {
    const wchar_t* name = slot == &KRT_Container::m_spChild ? L"SetChild" : L"SetNext";
    if (!AcceptsKind(target, {CONTAINER_START}, name))
        return false;
    std::shared_ptr<KRT_Container>& current = this->*slot;
    if (current != target) {
        if (target->m_pLinkedFrom) {
            KRT_ContainerCheck::Log(KRT_ContainerCheck::kLogImport,
                                    L"Container %u is already linked; not linked to %u",
                                    target->m_uiContainerID, m_uiContainerID);
            return false;
        }
        // This must follow the test of the back link: Reaches relies on its argument having no
        // incoming link. It also refuses linking a container to itself.
        if (Reaches(target.get())) {
            KRT_ContainerCheck::Log(KRT_ContainerCheck::kLogImport,
                                    L"Linking container %u to %u would close a cycle",
                                    target->m_uiContainerID, m_uiContainerID);
            return false;
        }
        // The replaced container may live on through other references. Without its back link it
        // can be linked again elsewhere.
        if (current)
            current->m_pLinkedFrom = nullptr;
        target->m_pLinkedFrom = this;
        current = target;
    }
    // Read at link time, and also when the target was already in the slot, so repeating the call
    // picks up an interactive function the target gained since. The flag is only ever raised here.
    if (target->m_bHasInteractive)
        m_bHasInteractive = true;
    return true;
}

bool KRT_Container::SetNext(const std::shared_ptr<KRT_Container>& next) {
    return Link(&KRT_Container::m_spNext, next);
}

bool KRT_Container::SetChild(const std::shared_ptr<KRT_Container>& child) {
    return Link(&KRT_Container::m_spChild, child);
}

// Colours and materials share one slot, so the later call replaces the earlier one, whichever of
// the two setters was used.
bool KRT_Container::SetColor(const std::shared_ptr<KRT_Color>& color) {
    if (!AcceptsKind(color, {COLOR_F, MATERIAL_F}, L"SetColor"))
        return false;
    m_spColor = color;
    return true;
}

bool KRT_Container::SetMaterial(const std::shared_ptr<KRT_Color>& material) {
    return SetColor(material);
}

bool KRT_Container::SetTransformation(const std::shared_ptr<KRT_Transformation>& transformation) {
    if (!AcceptsKind(transformation, {TRANSFORMATION_FGL}, L"SetTransformation"))
        return false;
    m_spTransformation = transformation;
    return true;
}

// Appends at the current count. With MAX_TEXTURES reached, the texture is refused without a log
// entry.
bool KRT_Container::AddTexture(const std::shared_ptr<KRT_Texture>& texture) {
    if (!AcceptsKind(texture, {TEXTURE_F}, L"AddTexture"))
        return false;
    if (m_iTextureCount >= MAX_TEXTURES)
        return false;
    m_spTextures[m_iTextureCount++] = texture;
    return true;
}

// Writes a slot directly, without the kind check and without touching the count. GetTransparent
// looks only at slots below the count, so a texture placed beyond it has no effect there until
// SetTextureCount includes it.
void KRT_Container::SetTexture(unsigned int index, const std::shared_ptr<KRT_Texture>& texture) {
    KRT_ASSERT(index < 4);
    m_spTextures[index] = texture;
}

// The clamp keeps loops over the slots inside the array: -3 becomes 0. Lowering the count does not
// release the textures in the slots above it.
void KRT_Container::SetTextureCount(int count) {
    m_iTextureCount = std::clamp(count, 0, MAX_TEXTURES);
}

// Accepts geometry, particle and text kinds alike; the kind list has to grow with each new
// drawable that a scene file may place here.
bool KRT_Container::SetDrawableObject(const std::shared_ptr<KRT_Drawable>& drawable) {
    if (!AcceptsKind(drawable,
                     {GEOMETRY_FGL, GEOMETRY2D_FGL, GEOMETRY_FGL_HALF, GEOMETRY2D_FGL_HALF,
                      PARTICLE, TEXTCONTAINER, TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3, TEXT,
                      KRTTOKEN_TEXT2, KRTTOKEN_CHARNODE},
                     L"SetDrawableObject"))
        return false;
    m_spDrawable = drawable;
    return true;
}

bool KRT_Container::SetExpert(const std::shared_ptr<KRT_Expert>& expert) {
    if (!AcceptsKind(expert, {EXPERT}, L"SetExpert"))
        return false;
    m_spExpert = expert;
    return true;
}

bool KRT_Container::SetWindowMask(const std::shared_ptr<KRT_WindowMask>& windowMask) {
    if (!AcceptsKind(windowMask, {WINDOWMASK_F}, L"SetWindowMask"))
        return false;
    m_spWindowMask = windowMask;
    return true;
}

bool KRT_Container::SetVideoClip(const std::shared_ptr<KRT_Clip>& clip) {
    if (!AcceptsKind(clip, {VDOCLIP, EXTERNALVDO}, L"SetVideoClip"))
        return false;
    m_spVideoClip = clip;
    return true;
}

bool KRT_Container::SetAudioClip(const std::shared_ptr<KRT_Clip>& clip) {
    if (!AcceptsKind(clip, {AUDIOCLIP}, L"SetAudioClip"))
        return false;
    m_spAudioClip = clip;
    return true;
}

bool KRT_Container::SetLookAt(const std::shared_ptr<KRT_LookAt>& lookAt) {
    if (!AcceptsKind(lookAt, {LOOKAT}, L"SetLookAt"))
        return false;
    m_spLookAt = lookAt;
    return true;
}

bool KRT_Container::SetAlphaFunc(const std::shared_ptr<KRT_AlphaFunc>& function) {
    if (!AcceptsKind(function, {ALPHAFUNC}, L"SetAlphaFunc"))
        return false;
    m_spAlphaFunc = function;
    return true;
}

bool KRT_Container::SetZSortOffFunc(const std::shared_ptr<KRT_ZSortOffFunc>& function) {
    if (!AcceptsKind(function, {ZSORTOFFFUNC}, L"SetZSortOffFunc"))
        return false;
    m_spZSortOffFunc = function;
    return true;
}

bool KRT_Container::SetMaskFunc(const std::shared_ptr<KRT_MaskFunc>& function) {
    if (!AcceptsKind(function, {MASKFUNC}, L"SetMaskFunc"))
        return false;
    m_spMaskFunc = function;
    return true;
}

bool KRT_Container::SetClipperValueFunc(const std::shared_ptr<KRT_ClipperValueFunc>& function) {
    if (!AcceptsKind(function, {CLIPPERVALUEFUNC}, L"SetClipperValueFunc"))
        return false;
    m_spClipperValueFunc = function;
    return true;
}

bool KRT_Container::SetCharAdvanceFunc(const std::shared_ptr<KRT_CharAdvanceFunc>& function) {
    if (!AcceptsKind(function, {CHARADVANCEFUNC}, L"SetCharAdvanceFunc"))
        return false;
    m_spCharAdvanceFunc = function;
    return true;
}

// Also raises the flag that Link passes on to the container that links this one.
bool KRT_Container::SetInteractiveFunc(const std::shared_ptr<KRT_InteractiveFunc>& function) {
    if (!AcceptsKind(function, {INTERACTIVE_FUNCTION}, L"SetInteractiveFunc"))
        return false;
    m_spInteractiveFunc = function;
    m_bHasInteractive = true;
    return true;
}

// Without an alpha function the container is fully opaque.
float KRT_Container::GetAlpha() const {
    return m_spAlphaFunc ? m_spAlphaFunc->GetAlpha() : 1.0f;
}

// Needs an alpha function: there is no other place to store the value, so the default that
// GetAlpha returns cannot be overwritten.
void KRT_Container::SetAlpha(float alpha) {
    KRT_ASSERT(m_spAlphaFunc);
    m_spAlphaFunc->SetAlpha(alpha);
}

// One zero axis is enough, since it flattens the container: a scaling of (1, 0, 1) gives true. The
// comparison is exact, so tiny or negative factors do not count. Tracked containers and those
// without transformation are never reported.
bool KRT_Container::IsScaledAway() const {
    if (m_bTracked || !m_spTransformation)
        return false;
    const KRT_Vector3D& scaling = m_spTransformation->GetScaling();
    return scaling.x == 0.0f || scaling.y == 0.0f || scaling.z == 0.0f;
}

bool KRT_Container::GetZSortOff() const {
    return m_spZSortOffFunc ? m_spZSortOffFunc->GetZSortOff() : false;
}

void KRT_Container::SetZSortOff(bool zSortOff) {
    KRT_ASSERT(m_spZSortOffFunc);
    m_spZSortOffFunc->SetZSortOff(zSortOff);
}

unsigned char KRT_Container::GetMaskMode() const {
    return m_spMaskFunc ? m_spMaskFunc->GetMaskMode() : 0;
}

void KRT_Container::SetMaskMode(unsigned char mode) {
    KRT_ASSERT(m_spMaskFunc);
    m_spMaskFunc->SetMaskMode(mode);
}

unsigned char KRT_Container::GetMaskValue() const {
    return m_spMaskFunc ? m_spMaskFunc->GetMaskValue() : 0;
}

void KRT_Container::SetMaskValue(unsigned char value) {
    KRT_ASSERT(m_spMaskFunc);
    m_spMaskFunc->SetMaskValue(value);
}

// The function keeps a plain char. Where char is signed, 200 is stored as -56, and the cast back
// to unsigned char gives 200 again.
unsigned char KRT_Container::GetClipperValue() const {
    return m_spClipperValueFunc ? static_cast<unsigned char>(m_spClipperValueFunc->GetValue()) : 0;
}

void KRT_Container::SetClipperValue(unsigned char value) {
    KRT_ASSERT(m_spClipperValueFunc);
    m_spClipperValueFunc->SetValue(static_cast<char>(value));
}

// Requires a transformation and dereferences it unchecked; GetIs2d and GetTransparent test for it
// before they call. Rotation about z keeps a flat drawable in its plane, so only x and y must be
// exactly zero.
bool KRT_Container::Is2d() const {
    const KRT_Vector3D& rotation = m_spTransformation->GetRotation();
    return rotation.x == 0.0f && rotation.y == 0.0f && m_spDrawable && m_spDrawable->GetIs2d();
}

bool KRT_Container::GetIs2d() const {
    // A scene file may leave a container without transformation.
    if (!m_spTransformation) {
        KRT_ContainerCheck::Log(KRT_ContainerCheck::kLogMismatch,
                                L"Container %u has no transformation", m_uiContainerID);
        return false;
    }
    return Is2d();
}

// Any single reason makes the container transparent, and the first one found ends the search. The
// result therefore depends on the alpha, colour, textures and drawable as they are at the time of
// the call; nothing is cached.
bool KRT_Container::GetTransparent() const {
    if (m_spExpert && GetTexture(0) && m_spDrawable && m_spDrawable->GetIs2d())
        return true;
    if (GetAlpha() != 1.0f)
        return true;
    if (GetZSortOff())
        return true;
    if (m_spColor && m_spColor->GetTransparent())
        return true;
    // Asked every frame: a container without transformation is simply not 2D here.
    if (m_spExpert &&
        (m_spExpert->GetBlendEquation() == 1 || m_spExpert->GetBlendEquation() == 4) &&
        m_spTransformation && Is2d())
        return true;
    for (int i = 0; i < m_iTextureCount; ++i) {
        // Slots below the count can be empty, because SetTextureCount and SetTexture work
        // independently.
        if (!m_spTextures[i])
            continue;
        const std::shared_ptr<KRT_Image> image = m_spTextures[i]->GetImage();
        if (image && KRT_ContainerCheck::HasAlphaChannel(*image))
            return true;
    }
    return m_spDrawable && m_spDrawable->GetTransparent();
}
