#include "render/KRT_UpdateVisitor.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "anim/KRT_Clip.h"
#include "math/KRT_Angles.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_DrawList.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_Particle.h"
#include "render/RenderNodePool.h"
#include "render/RenderPrefetch.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_DrawBudget.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextManager.h"
#include "text/KRT_TextRebuildGuard.h"

#include <atomic>
#include <cmath>
#include <cwchar>
#include <typeinfo>

namespace update_pass {

constexpr float kDegreesPerRadian = 57.29578f;

float Deg(float radians) {
    return radians * kDegreesPerRadian;
}

KRT_Vector3D Row(const KRT_Matrix& m, int row) {
    return {m(row, 0), m(row, 1), m(row, 2)};
}

KRT_Vector3D Translation(const KRT_Matrix& m) {
    return {m.data()[12], m.data()[13], m.data()[14]};
}

// The cosine between d and an axis row; false when either has no length.
bool Cosine(const KRT_Vector3D& d, const KRT_Vector3D& axis, float& out) {
    const float denominator = axis.length() * d.length();
    if (!(denominator > 0.0f))
        return false;
    out = d.dot(axis) / denominator;
    return true;
}

const std::shared_ptr<KRT_Container> kNoContainer;

// A geometry whose buffers are made has nothing to update (VisitGeometry would ask the
// device for nothing); only geometries carry the geometry drawable type.
// Update passes are numbered across every scene and viewport.
std::atomic<uint64_t> g_passes{0};

bool FirstVisitOfText(KRT_Drawable& drawable, uint64_t pass) {
    auto* text = dynamic_cast<KRT_TextContainer*>(&drawable);
    return text != nullptr && text->FirstVisitInPass(pass);
}

bool IsReadyGeometry(const KRT_Drawable& drawable) {
    return drawable.GetDrawableType() == KRT_Drawable::DRAWABLE_GEOMETRY &&
           static_cast<const KRT_Geometry&>(drawable).IsReady();
}

// The media record of the viewport's video input n, or null.
KRT_MediaStruct* FindMedia(KRT_RenderViewport* viewport, int n) {
    KRT_IRenderHost* host = KRT_IRenderHost::Get();
    if (host == nullptr || viewport == nullptr || n < 0)
        return nullptr;
    const std::wstring name = viewport->GetVideoInput(static_cast<uint64_t>(n));
    return name.empty() ? nullptr : host->GetMediaByClipName(name);
}

// Turns the camera's roll out of a billboard so that its up axis stays upright on screen.
void CorrectRoll(KRT_Matrix& M, KRT_Camera& camera) {
    KRT_Matrix V = KRT_Matrix::IDENTITY;
    V.rotate_z(camera.Get_Twist_Absolute());
    V.rotate_x(-camera.Get_Tilt_Absolute());
    V.rotate_y(-camera.Get_Pan_Absolute());
    V.translate(camera.GetPosition() * -1.0f);
    const KRT_Matrix MV = M * V;
    const float u = MV(1, 0);
    const float w = MV(1, 1);
    float angle = Deg(std::atan2(std::fabs(u), w));
    if (u <= 0.0f)
        angle = -angle;
    M.rotate_z(angle);
}

} // namespace update_pass

using namespace update_pass;

KRT_UpdateLocalDataFGLVisitor::KRT_UpdateLocalDataFGLVisitor(KRT_IGraphics* device,
                                                             RenderNodePool* opaque,
                                                             RenderNodePool* transparent,
                                                             RenderNodePool* mask,
                                                             KRT_DrawList* drawList)
    : m_pDevice(device), m_pOpaquePool(opaque), m_pTransparentPool(transparent), m_pMaskPool(mask),
      m_pDrawList(drawList), m_pCurrentContainer(&kNoContainer) {
    KRT_ASSERT(device != nullptr && opaque != nullptr && transparent != nullptr && mask != nullptr);
}

KRT_UpdateLocalDataFGLVisitor::~KRT_UpdateLocalDataFGLVisitor() = default;

void KRT_UpdateLocalDataFGLVisitor::Resize(int left, int bottom, int width, int height) {
    m_iViewportLeft = left;
    m_iViewportBottom = bottom;
    m_iViewportWidth = width;
    m_iViewportHeight = height;
}

void KRT_UpdateLocalDataFGLVisitor::VisitScene(std::shared_ptr<KRT_Scene> scene) {
    m_spCamera = scene->GetActiveCamera();
    if (m_spCamera) {
        const float width = m_pViewport ? static_cast<float>(m_pViewport->GetWidth())
                                        : static_cast<float>(m_iViewportWidth);
        const float height = m_pViewport ? static_cast<float>(m_pViewport->GetHeight())
                                         : static_cast<float>(m_iViewportHeight);
        m_spCamera->Dimension({width, height});
    }
    // Through a camera without a projection nothing of the tree is seen: it gets no render
    // nodes (and picking skips the scene too).
    const bool seen = !m_spCamera || m_spCamera->HasProjection();
    if (std::shared_ptr<KRT_Container> root = seen ? scene->GetContainer() : nullptr) {
        m_pCurrentWorldMatrix = &m_mIdentity;
        m_spParentContainer.reset();
        m_fInheritedAlpha = 1.0f;
        m_fZSortOffset = 0.0f;
        m_spZSortGroup.reset();
        m_iSequence = 0;
        m_uiPass = ++update_pass::g_passes;
        m_pDevice->LocalReset();
        m_pFrameTime = &scene->GetFrameTime();
        root->Accept(*this);
        m_pFrameTime = nullptr;
    }
    if (std::shared_ptr<KRT_Image> image = scene->GetBackgroundImage())
        VisitImage(image);
    if (std::shared_ptr<KRT_Image> image = scene->GetForegroundImage())
        VisitImage(image);
    // The walk holds no scene object beyond the pass.
    m_pCurrentContainer = &kNoContainer;
    m_spParentContainer.reset();
    m_spZSortGroup.reset();
    m_spCamera.reset();
}

void KRT_UpdateLocalDataFGLVisitor::VisitContainer(std::shared_ptr<KRT_Container> container) {
    // Sibling chains can be long: walked in a loop, only children nest. The walk follows
    // the links in place, each held by the container before it: the pass changes no link,
    // and taking a reference per container would cost two locked instructions.
    for (const std::shared_ptr<KRT_Container>* link = &container; *link;
         link = &(*link)->GetNext()) {
        const std::shared_ptr<KRT_Container>& c = *link;
        // A chain of pointers: the container after the next one is asked for while this
        // one is visited (the next one was asked for a step ago), the next one's
        // transformation and colour, and the colour a material keeps its own in.
        if (const std::shared_ptr<KRT_Container>& next = c->GetNext()) {
            render_prefetch::Object(next->GetNext().get());
            render_prefetch::Bytes(next->GetTransformation().get(), 192);
            render_prefetch::Bytes(next->GetMaterial().get(), 128);
        }
        if (const KRT_Color* color = c->GetMaterial().get())
            render_prefetch::Bytes(&color->GetDiffuse(), 64);
        VisitOne(c);
    }
    // The links visited may go once the walk is over.
    m_pCurrentContainer = &kNoContainer;
}

void KRT_UpdateLocalDataFGLVisitor::VisitOne(const std::shared_ptr<KRT_Container>& c) {
    m_pCurrentContainer = &c;
    // Past the scene's share of the frame the rest of the tree gets no render nodes.
    if (m_pFrameTime && m_pFrameTime->Tick(L"update"))
        return;
    if (!c->GetActive())
        return;
    if (c->IsScaledAway())
        return;
    const std::shared_ptr<KRT_Transformation>& transformation = c->GetTransformation();

    // Without a transformation the container stands where its parent stands.
    const std::shared_ptr<KRT_Container>& parent = m_spParentContainer;
    if (!transformation) {
        c->GetLocalMatrix() = parent ? parent->GetConstLocalMatrix() : m_mIdentity;
        c->SetRecomputeLocalMatrixFlag(parent && parent->GetRecomputeLocalMatrixFlag());
        m_pCurrentWorldMatrix = &c->GetLocalMatrix();
    }

    for (int i = 0; i < c->GetTextureCount(); ++i)
        if (const std::shared_ptr<KRT_Texture>& texture = c->GetTexture(i))
            VisitTexture(texture);
    if (transformation)
        UpdateWorldMatrix(*transformation);
    if (const std::shared_ptr<KRT_LookAt>& lookAt = c->GetLookAt())
        lookAt->Accept(*this);
    if (const std::shared_ptr<KRT_WindowMask>& mask = c->GetWindowMask())
        mask->Accept(*this);
    if (const std::shared_ptr<KRT_Clip>& clip = c->GetVideoClip())
        clip->Accept(*this);
    if (const std::shared_ptr<KRT_Clip>& clip = c->GetAudioClip())
        clip->Accept(*this);

    const std::shared_ptr<KRT_Drawable>& drawable = c->GetDrawableObject();
    // A text has one set of characters however many containers name it: they are walked
    // under the first of them in the pass. Each further walk would only move them again and
    // give them more render nodes drawn in the one place they hold.
    const bool textual = drawable && drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_TEXT;
    const bool isText = textual && FirstVisitOfText(*drawable, m_uiPass);
    if (drawable || c->GetZSortOff() || c->GetMaskMode() == 1 || c->IsTracked()) {
        if (drawable && textual == isText && !IsReadyGeometry(*drawable))
            drawable->Accept(*this);
        AddRenderNode(c);
    }

    const std::shared_ptr<KRT_Container>& child = c->GetChild();
    if (child || isText) {
        const float savedAlpha = m_fInheritedAlpha;
        const float savedOffset = m_fZSortOffset;
        std::shared_ptr<KRT_Container> savedGroup = m_spZSortGroup;
        m_fInheritedAlpha *= c->GetAlpha();
        if (c->GetZSortOff()) {
            m_spZSortGroup = c;
            m_fZSortOffset = 1000.0f;
        }
        if (isText)
            VisitTextCharacters(c);
        if (child) {
            std::shared_ptr<KRT_Container> savedParent = m_spParentContainer;
            m_spParentContainer = c;
            VisitContainer(child);
            m_spParentContainer = std::move(savedParent);
        }
        m_spZSortGroup = std::move(savedGroup);
        m_fZSortOffset = savedOffset;
        m_fInheritedAlpha = savedAlpha;
    }

    if (m_fZSortOffset > 0.0f && m_spParentContainer && m_spParentContainer == m_spZSortGroup)
        m_fZSortOffset -= 1.0f;
}

void KRT_UpdateLocalDataFGLVisitor::VisitTextCharacters(
    const std::shared_ptr<KRT_Container>& container) {
    const auto text = std::dynamic_pointer_cast<KRT_TextContainer>(container->GetDrawableObject());
    if (!text)
        return;
    // The characters hang under the text's container, shadow first so that the text is
    // drawn over it; a text inside a character restores the outer mark when it is done.
    const bool savedInsideText = m_bInsideText;
    std::shared_ptr<KRT_Container> savedParent = m_spParentContainer;
    m_bInsideText = true;
    m_spParentContainer = container;
    for (const unsigned int list : {KRT_TextContainer::SHADOW_LIST, KRT_TextContainer::TEXT_LIST})
        for (size_t i = 0; i < text->GetContainerCount(list); ++i)
            if (std::shared_ptr<KRT_Container> character = text->GetContainerAt(list, i))
                VisitContainer(std::move(character));
    m_spParentContainer = std::move(savedParent);
    m_bInsideText = savedInsideText;
}

void KRT_UpdateLocalDataFGLVisitor::VisitTransformation(
    std::shared_ptr<KRT_Transformation> transformation) {
    UpdateWorldMatrix(*transformation);
}

void KRT_UpdateLocalDataFGLVisitor::UpdateWorldMatrix(KRT_Transformation& transformation) {
    const std::shared_ptr<KRT_Container>& c = *m_pCurrentContainer;
    const std::shared_ptr<KRT_Expert>& expert = c->GetExpert();
    const KRT_Matrix* local = nullptr;
    bool cached = false;
    if (!expert || expert->IsInheritedFromParent()) {
        local = transformation.ComputeMatrix();
        cached = transformation.CacheComputeMatrix();
    } else {
        if (auto* fgl = dynamic_cast<KRT_TransformationFGL*>(&transformation)) {
            m_scratchTransformation = *fgl;
        } else {
            m_scratchTransformation.SetPosition(transformation.GetPosition());
            m_scratchTransformation.SetRotation(transformation.GetRotation());
            m_scratchTransformation.SetCenter(transformation.GetCenter());
            m_scratchTransformation.SetCenterPivot(transformation.GetCenterPivot());
        }
        KRT_Vector3D scaling = transformation.GetScaling();
        switch (expert->GetMirrorType()) {
        case 1:
            scaling.x = -scaling.x;
            break;
        case 2:
            scaling.y = -scaling.y;
            break;
        case 3:
            scaling.z = -scaling.z;
            break;
        default:
            break;
        }
        m_scratchTransformation.SetScaling(scaling);
        m_scratchTransformation.SetRecomputeTransformationMatrixFlag(true);
        local = m_scratchTransformation.ComputeMatrix();
        cached = m_scratchTransformation.CacheComputeMatrix();
    }
    const KRT_Matrix& L = local ? *local : m_mIdentity;
    const std::shared_ptr<KRT_Container>& parent = m_spParentContainer;
    bool recomputed;
    if (cached) {
        recomputed = parent && parent->GetRecomputeLocalMatrixFlag();
        if (recomputed)
            c->GetLocalMatrix() = L * parent->GetConstLocalMatrix();
    } else {
        c->GetLocalMatrix() = parent ? L * parent->GetConstLocalMatrix() : L;
        recomputed = true;
    }
    c->SetRecomputeLocalMatrixFlag(recomputed);
    m_pCurrentWorldMatrix = &c->GetLocalMatrix();
}

void KRT_UpdateLocalDataFGLVisitor::VisitLookAt(std::shared_ptr<KRT_LookAt> lookAt) {
    if (lookAt->GetAutoRotation() != KRT_LookAt::LOOKAT_AUTOROTATION_ON || !m_spCamera)
        return;
    const std::shared_ptr<KRT_Container>& c = *m_pCurrentContainer;
    const std::shared_ptr<KRT_Container>& parent = m_spParentContainer;
    const std::shared_ptr<KRT_Transformation> T = c->GetTransformation();
    const KRT_Vector3D position = T ? T->GetPosition() : KRT_Vector3D::ZERO;
    const KRT_Vector3D rotation = T ? T->GetRotation() : KRT_Vector3D::ZERO;
    const KRT_Vector3D scaling = T ? T->GetScaling() : KRT_Vector3D::UNIT_SCALE;
    const KRT_Vector3D center = T ? T->GetCenter() : KRT_Vector3D::ZERO;
    KRT_Camera& camera = *m_spCamera;

    KRT_Matrix M = parent ? parent->GetConstLocalMatrix() : KRT_Matrix::IDENTITY;
    M.translate(position);
    const KRT_Vector3D p = Translation(M);
    KRT_Vector3D parentScale = KRT_Vector3D::UNIT_SCALE;
    if (parent)
        M.get_scaling(parentScale);
    const KRT_Vector3D d = camera.GetPosition() - p;

    switch (lookAt->GetBillboardAxis()) {
    case KRT_LookAt::LOOKAT_BILLBOARD_SCREEN: {
        M = KRT_Matrix::IDENTITY;
        M.translate(p);
        KRT_Matrix R = KRT_Matrix::IDENTITY;
        R.rotate_y(camera.Get_Pan_Absolute());
        R.rotate_x(camera.Get_Tilt_Absolute());
        const float cc = R(3, 0) - R(2, 0);
        const float b = R(3, 1) - R(2, 1);
        const float a = R(3, 2) - R(2, 2);
        const float angle = -Deg(std::atan2(std::sqrt(b * b + cc * cc), -a));
        if (b == 0.0f && cc == 0.0f) {
            // Facing exactly away: the axis vanishes, so turn half way round about y.
            if (angle != 0.0f)
                M.rotate(angle, KRT_Vector3D::UNIT_Y);
        } else {
            M.rotate(angle, KRT_Vector3D(-b, cc, 0.0f));
        }
        CorrectRoll(M, camera);
        M.scale(parentScale);
        break;
    }
    case KRT_LookAt::LOOKAT_BILLBOARD_CAMERA_POSITION: {
        M = KRT_Matrix::IDENTITY;
        M.translate(p);
        float yaw = 0.0f;
        float pitch = 0.0f;
        if (d.z != 0.0f) {
            yaw = std::atan2(d.x, d.z);
            pitch = std::atan2(d.y, d.length());
        } else if (d.y != 0.0f) {
            yaw = std::atan2(d.x, 0.0f);
            pitch = std::atan2(d.y, std::fabs(d.x));
        } else {
            yaw = KRT_Angles::DegreesToRadians(d.x >= 0.0f ? 90.0f : -90.0f);
        }
        M.rotate_y(Deg(yaw));
        M.rotate_x(-Deg(pitch));
        CorrectRoll(M, camera);
        M.scale(parentScale);
        break;
    }
    case KRT_LookAt::LOOKAT_BILLBOARD_AXIS_X: {
        float cz = 0.0f;
        float cy = 0.0f;
        if (Cosine(d, Row(M, 2), cz) && Cosine(d, Row(M, 1), cy))
            M.rotate(Deg(std::atan2(cz, cy)), KRT_Vector3D::UNIT_X);
        break;
    }
    default: {
        float cx = 0.0f;
        float cz = 0.0f;
        if (Cosine(d, Row(M, 0), cx) && Cosine(d, Row(M, 2), cz))
            M.rotate(Deg(std::atan2(cx, cz)), KRT_Vector3D::UNIT_Y);
        break;
    }
    }
    M.rotate(rotation);
    M.scale(scaling);
    M.translate(center);
    c->GetLocalMatrix() = M;
    // The children must follow the turned matrix even when nothing else changed.
    c->SetRecomputeLocalMatrixFlag(true);
    m_pCurrentWorldMatrix = &c->GetLocalMatrix();
}

void KRT_UpdateLocalDataFGLVisitor::VisitTexture(std::shared_ptr<KRT_Texture> texture) {
    if (texture->GetTextureMatrix() == nullptr)
        texture->CreateTextureMatrix();
    std::shared_ptr<KRT_Image> image = texture->GetImage();
    if (!image)
        return;
    if (texture->GetChangeExternalImage()) {
        KRT_IRenderHost* host = KRT_IRenderHost::Get();
        std::shared_ptr<KRT_Image> external =
            host ? host->GetExternalImage(texture->GetExternalImageName()) : nullptr;
        texture->SetChangeExternalImage(false);
        texture->SetExternalImage(external);
        image = external;
        if (!image)
            return;
    }
    bool* update = texture->GetUpdateFlagAddress();
    if (texture->GetAutoScaleForImage()) {
        if (image->GetVideoSourceNumber() >= 0) {
            if (KRT_MediaStruct* media = FindMedia(m_pViewport, image->GetVideoSourceNumber())) {
                image = media->m_spImage;
                if (!image)
                    return;
            }
        }
        const float contentWidth = image->GetContentWidth();
        const float contentHeight = image->GetContentHeight();
        const float width = image->GetWidth();
        const float height = image->GetHeight();
        if (contentWidth != 0.0f && contentHeight != 0.0f && width != 0.0f && height != 0.0f) {
            const KRT_Vector2D ratio(width / contentWidth, height / contentHeight);
            texture->SetTextureMatrixPosition(
                KRT_Vector2D((ratio.x - 1.0f) * 5.0f, (ratio.y - 1.0f) * 5.0f));
            texture->SetTextureMatrixScaling(ratio);
            texture->SetAutoScaleForImage(false);
            *update = true;
        }
    }
    if (*update) {
        const int mode = texture->GetTexCoordGenMode();
        const KRT_Vector2D pos = texture->GetTextureMatrixPosition() * 0.1f;
        const KRT_Vector2D centre =
            texture->GetTextureMatrixCenter() * 0.1f + KRT_Vector2D(0.5f, 0.5f);
        float aspect = 1.0f;
        if ((mode == 1 || mode == 2) && image->GetContentWidth() != 0)
            aspect = static_cast<float>(image->GetContentHeight()) /
                     static_cast<float>(image->GetContentWidth());
        const KRT_Vector2D scaling = texture->GetTextureMatrixScaling();
        // A zero scaling (or aspect) would divide by zero: that axis stays unscaled.
        const float sy = aspect * scaling.y;
        const KRT_Vector3D s(scaling.x != 0.0f ? 1.0f / scaling.x : 1.0f,
                             sy != 0.0f ? 1.0f / sy : 1.0f, 1.0f);
        const bool unit = s == KRT_Vector3D::UNIT_SCALE;
        const KRT_Vector3D r = texture->GetTextureMatrixRotation();
        const bool noRotation = r == KRT_Vector3D::ZERO;
        KRT_Matrix M = KRT_Matrix::IDENTITY;
        switch (mode) {
        case 0:
            M.translate(centre.x, centre.y, 0.0f);
            if (!unit)
                M.scale(s);
            if (!noRotation)
                M.rotate(KRT_Vector3D(0.0f, 0.0f, r.z));
            M.translate(-0.5f - pos.x, -0.5f - pos.y, 0.25f);
            break;
        case 1:
            M.translate(centre.x, centre.y, 0.0f);
            if (!unit)
                M.scale(s);
            if (!noRotation)
                M.rotate_z(r.z);
            M.translate(-pos.x, -pos.y, 0.25f);
            if (KRTConfig::DirectXInUse()) {
                KRT_Matrix D = KRT_Matrix::IDENTITY;
                const float ry = KRT_Angles::DegreesToRadians(r.y);
                const float rx = KRT_Angles::DegreesToRadians(r.x);
                D.data()[0] = std::cos(ry) / 100.0f;
                D.data()[8] = std::sin(ry) / 100.0f;
                D.data()[5] = std::cos(rx) / 100.0f;
                D.data()[9] = std::sin(rx) / 100.0f;
                M = D * M;
            }
            break;
        case 2:
            if (!unit)
                M.scale(s);
            M.translate(-pos.x, -pos.y, 0.25f);
            M.data()[8] = M.data()[12];
            M.data()[9] = M.data()[13];
            break;
        default:
            break;
        }
        *texture->GetTextureMatrix() = M;
        *update = false;
    }
    VisitImage(image);
}

namespace {

// Whether the device uploads the picture's pixels when asked to create it now.
bool UploadsNow(const KRT_Image& image) {
    if (image.IsVideo())
        return false;
    return image.IsTextureCreated() ? image.ArePixelsChanged() : !image.IsUploadHeld();
}

} // namespace

void KRT_UpdateLocalDataFGLVisitor::VisitImage(std::shared_ptr<KRT_Image> image) {
    // An upload cannot be cut once it has begun, so the uploads of a scene are sliced over
    // page frames: each is estimated from its bytes, and one past the scene's upload slice
    // of this frame waits for a later frame (the frame is then not complete and not shown).
    if (KRT_FrameTime* frameTime = KRT_FrameTime::Current();
        frameTime && UploadsNow(*image) &&
        !frameTime->MayUpload(KRT_DrawBudget::UploadTime(image->GetPixelDataSize())))
        return;
    KRTError* const error = KRTError::getSingletonPtr();
    if (m_pDevice->CreateImage(image) != 0 || !error)
        return;
    wchar_t detail[1000];
    std::swprintf(detail, 1000,
                  L"Cannot create texture [id = %d, width = %d, height = %d, size = %d, "
                  L"format = %d].",
                  static_cast<int>(image->HasID() ? image->GetID() : 0),
                  static_cast<int>(image->GetWidth()),
                  static_cast<int>(image->GetHeight()), static_cast<int>(image->GetPixelDataSize()),
                  image->GetPixelFormat());
    error->SubmitError(607, L"UpdateLocalData", detail, KRT_OUTPUT_CONSOLE);
}

void KRT_UpdateLocalDataFGLVisitor::VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) {
    // The device makes nothing for a geometry that is ready; asking it would cost a
    // reference count change per geometry and frame.
    if (geometry->IsReady())
        return;
    if (auto fgl = std::dynamic_pointer_cast<KRT_GeometryFGL>(std::move(geometry)))
        m_pDevice->CreateGeometry(std::move(fgl));
}

void KRT_UpdateLocalDataFGLVisitor::VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) {
    if (std::shared_ptr<KRT_Geometry> geometry = charNode->GetGeometry())
        geometry->Accept(*this);
}

void KRT_UpdateLocalDataFGLVisitor::VisitParticle(std::shared_ptr<KRT_Particle> particle) {
    // A simulation step of thousands of particles is a large step: the clock is read before
    // it, and past the scene's share the emitter waits for the next frame.
    if (!particle || (m_pFrameTime && m_pFrameTime->Spent(L"update")))
        return;
    // One simulation step; without a camera the emitter skips only its billboard work.
    KRT_Matrix world = *m_pCurrentWorldMatrix;
    particle->UpdateParticle(*m_pCurrentContainer, &world, m_spCamera);
}

void KRT_UpdateLocalDataFGLVisitor::VisitText(std::shared_ptr<KRT_Text> text) {
    // The engine runtime installs the font pool and the text manager; a step whose service
    // is missing is left for a later frame, with its flag still set.
    KRT_FontPool* const fontPool = KRT_FontPool::getSingletonPtr();
    KRT_TextManager* const textManager = KRT_TextManager::getSingletonPtr();
    const bool glyphsRebuilt = text->GetNeedToRebuildGlyphs();
    // The font pool takes the rebuild lock itself, and the lock is not recursive.
    if (glyphsRebuilt && fontPool != nullptr)
        fontPool->PrepareTextForRendering(text, *m_pCurrentContainer);
    // Control texts and the record reader replace the string on worker threads under the
    // rebuild lock; the layout reads the characters and the effects read the string.
    const KRT_TextRebuildGuard guard(*text);
    if ((glyphsRebuilt || text->GetNeedToRebuildTextProp()) && textManager != nullptr)
        textManager->RebuildTextPropForRendering(text);
    VisitTextContainer(text);
}

void KRT_UpdateLocalDataFGLVisitor::VisitTextContainer(
    std::shared_ptr<KRT_TextContainer> textContainer) {
    const std::shared_ptr<KRT_ITextEffect> effects[] = {
        textContainer->GetTextFxAlpha(),     textContainer->GetTextFxScale(),
        textContainer->GetTextFxRotate(),    textContainer->GetTextFxJitterAlpha(),
        textContainer->GetTextFxJitterPos(), textContainer->GetTextFxJitterScale(),
        textContainer->GetTextFxColor(),     textContainer->GetTextFxArrange(),
        textContainer->GetTextFxExplode(),   textContainer->GetTextFxSlide(),
        textContainer->GetTextFxSize(),
    };
    for (const std::shared_ptr<KRT_ITextEffect>& effect : effects)
        if (effect)
            effect->ApplyEffect(textContainer);
}

void KRT_UpdateLocalDataFGLVisitor::VisitClip(std::shared_ptr<KRT_Clip> clip) {
    const int source = clip->GetVideoSourceNumber();
    if (source < 0) {
        if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
            engine->Cmd_SetVolume(clip, clip->GetVolume());
        return;
    }
    KRT_MediaStruct* media = FindMedia(m_pViewport, source);
    if (media == nullptr || !media->m_spClip)
        return;
    const float a = static_cast<float>(media->m_iBaseVolume) / 10000.0f;
    const float b = static_cast<float>(clip->GetVolume()) / 10000.0f;
    media->m_spClip->SetVolume(static_cast<int>(((a + 1.0f) * (b + 1.0f) - 1.0f) * 10000.0f));
}

void KRT_UpdateLocalDataFGLVisitor::UpdateDVEContainer(std::shared_ptr<KRT_DVEContainer> dve) {
    const std::shared_ptr<KRT_Texture> texture = dve->GetTexture();
    const std::shared_ptr<KRT_Image> image = texture ? texture->GetImage() : nullptr;
    if (!dve->GetActive() || !image)
        return;
    if (dve->GetRecomputeVolume()) {
        for (unsigned int i = 0; i < dve->GetNumClip(); ++i)
            if (std::shared_ptr<KRT_Clip> clip = dve->GetClipAt(i)) {
                clip->SetVolume(dve->GetVolume());
                VisitClip(clip);
            }
        dve->SetRecomputeVolume(false);
    }
    if (dve->IsOnlyStaticPicture())
        VisitImage(image);
}

float KRT_UpdateLocalDataFGLVisitor::ProjectedDepth() const {
    // Without a camera nothing projects: every transparent node gets the same key and
    // keeps its insertion order.
    if (!m_spCamera)
        return kUnprojectedDepth;
    KRT_Vector3D projected;
    if (!m_spCamera->ProjectionViewMatrix().Project(Translation(*m_pCurrentWorldMatrix), projected,
                                                    m_iViewportWidth, m_iViewportHeight))
        return kUnprojectedDepth;
    if (std::isnan(projected.z))
        return kUnprojectedDepth;
    return std::fmin(std::fmax(projected.z, 0.0f), 1.0f);
}

void KRT_UpdateLocalDataFGLVisitor::AddRenderNode(std::shared_ptr<KRT_Container> container) {
    const float alpha = m_fInheritedAlpha * container->GetAlpha();
    RenderNodePool* pool = nullptr;
    float depth = 0.9999f + m_fZSortOffset;
    if (container->GetMaskMode() == 1) {
        pool = m_pMaskPool;
    } else {
        const std::shared_ptr<KRT_Drawable>& drawable = container->GetDrawableObject();
        const bool particle =
            drawable && drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_PARTICLE;
        const bool transparent = container->GetTransparent() || alpha != 1.0f;
        if (!transparent && !m_bInsideText && !particle) {
            pool = m_pOpaquePool;
        } else {
            pool = m_pTransparentPool;
            depth = ProjectedDepth() + m_fZSortOffset;
        }
    }
    KRT_RenderNode* node = pool->AddNode();
    if (node == nullptr)
        return;
    node->m_spZSortGroup = m_spZSortGroup;
    node->m_spContainer = std::move(container);
    node->m_pWorldMatrix = m_pCurrentWorldMatrix;
    node->m_fDepth = depth;
    node->m_fAlpha = alpha;
    node->m_bTracked = node->m_spContainer->IsTracked();
    node->m_iSequence = m_iSequence++;
    if (pool == m_pOpaquePool && m_pDrawList != nullptr)
        AddDrawRecord(*node->m_spContainer);
}

void KRT_UpdateLocalDataFGLVisitor::AddDrawRecord(const KRT_Container& c) {
    KRT_DrawRecord& record = m_pDrawList->Add();
    record.meshId = nullptr;
    // Plain: what the draw pass applies for it is its matrix, its lit material and its mesh.
    const std::shared_ptr<KRT_Color>& color = c.GetMaterial();
    const std::shared_ptr<KRT_Drawable>& drawable = c.GetDrawableObject();
    if (!color || !drawable)
        return;
    const KRT_Color& material = *color;
    const KRT_Drawable& shape = *drawable;
    if (typeid(material) != typeid(KRT_MaterialF) || typeid(shape) != typeid(KRT_GeometryFGL) ||
        c.GetTexture(0) || c.GetExpert() || c.GetWindowMask() || c.GetMaskMode() != 0 ||
        c.GetClipperValue() != 0 || color->GetAlpha() == 0.0f)
        return;
    record.world = *m_pCurrentWorldMatrix;
    // The opaque pass draws at full alpha.
    record.material = KRT_DrawList::MaterialValues(static_cast<const KRT_MaterialF&>(*color), 1.0f);
    record.materialId = color.get();
    record.meshId = drawable.get();
}
