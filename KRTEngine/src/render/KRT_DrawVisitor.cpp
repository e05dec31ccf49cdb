/*
 * Draws containers by sending the device what differs from the container before. The m_spLast
 * records tell what is in force on the device and are compared by identity; the m_spDefault
 * objects mark a record as unknown, since they differ from null and from a container's own parts.
 * DrawContainer applies material, texture, expert, window mask, stencil and clip planes before the
 * geometry, and the parts call back into their Visit methods through Accept. Code that changes the
 * device behind these records has to put them back to the defaults, as the particle, plane and DVE
 * drawing do.
 */
#include "render/KRT_DrawVisitor.h"

#include "KRTAssert.h"
#include "KRTConfig.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_DrawList.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_LightSturct.h"
#include "render/KRT_Particle.h"
#include "render/KRT_RenderEngine.h"
#include "render/KRT_RenderNode.h"
#include "render/KRT_ScissorBox.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_ImagePlane.h"
#include "scene/KRT_InfiniteLight.h"
#include "scene/KRT_LocalLight.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_SpotLight.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask_F.h"
#include "text/KRT_CharNode.h"

#include <typeinfo>

namespace draw_pass {

void SetVector(float (&out)[4], const KRT_Vector3D& v, float w) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// The light record every light type starts from.
KRT_LightSturct BaseRecord(int type, const std::shared_ptr<KRT_ColorF>& color) {
    KRT_LightSturct record;
    record.m_iType = type;
    // No light adds ambient light of its own; diffuse and specular share one colour, UNIT_SCALE
    // when the light has none.
    SetVector(record.m_afAmbient, KRT_Vector3D::ZERO, 1.0f);
    const KRT_Vector3D diffuse = color ? color->GetDiffuse() : KRT_Vector3D::UNIT_SCALE;
    SetVector(record.m_afDiffuse, diffuse, 1.0f);
    SetVector(record.m_afSpecular, diffuse, 1.0f);
    return record;
}

// The object as the class the device draws: taken over without touching its reference
// count, and without a dynamic cast when it is exactly that class (the usual case).
template <typename T, typename U> std::shared_ptr<T> Downcast(std::shared_ptr<U>&& object) {
    // The object is tested first because typeid needs something to look at. A derived class takes
    // the dynamic cast below, which gives an empty pointer for an unrelated class, so callers test
    // the result.
    if (object && typeid(*object) == typeid(T))
        return std::static_pointer_cast<T>(std::move(object));
    return std::dynamic_pointer_cast<T>(std::move(object));
}

} // namespace draw_pass

using namespace draw_pass;

// Members are initialised in the order of their declaration, so the defaults have to be declared
// ahead of the records copied from them.
KRT_RenderFGLVisitor::KRT_RenderFGLVisitor(KRT_RenderEngine* engine, KRT_IGraphics* device)
    : m_spDefaultTexture(std::make_shared<KRT_TextureF>()),
      m_spDefaultImage(std::make_shared<KRT_Image>()),
      m_spDefaultColor(std::make_shared<KRT_ColorF>()),
      m_spDefaultExpert(std::make_shared<KRT_Expert>()),
      m_spDefaultWindowMask(std::make_shared<KRT_WindowMask_F>()),
      m_spLastTexture(m_spDefaultTexture), m_spLastImage(m_spDefaultImage),
      m_pLastColor(m_spDefaultColor.get()), m_spLastExpert(m_spDefaultExpert),
      m_spLastWindowMask(m_spDefaultWindowMask), m_pRenderEngine(engine), m_pDevice(device) {
    KRT_ASSERT(device != nullptr);
}

KRT_RenderFGLVisitor::~KRT_RenderFGLVisitor() = default;

// Makes the records unknown and also sets the device's two-sided lighting, depth mask, front face
// and shade model. The mask inversion is cleared too, so VisitScene has to come after this call to
// have an effect.
void KRT_RenderFGLVisitor::ResetOldFlags() {
    m_spLastTexture = m_spDefaultTexture;
    m_spLastImage = m_spDefaultImage;
    m_pLastColor = m_spDefaultColor.get();
    m_spLastExpert = m_spDefaultExpert;
    m_spLastWindowMask = m_spDefaultWindowMask;
    m_fCurrentAlpha = 1.0f;
    m_fLastAlpha = 1.0f;
    m_spHeldContainer.reset();
    // Points at an empty shared pointer, not at null, so that VisitColor can look through it while
    // there is no container.
    m_pCurrentContainer = &m_spHeldContainer;
    m_spLastGeometry.reset();
    m_bMaskInvert = false;
    m_bPlainInForce = false;
    m_pDevice->SetTwoSideLightingValue(0.0f);
    m_pDevice->EnableDepthMask(false);
    m_pDevice->SetFrontFace(0);
    m_pDevice->SetShadeModel(3);
    m_eRenderMode = KRT_RENDER_OPAQUE;
}

// Lets go of the scene objects held by the records without a call to the device. Alphas, mask
// inversion and render mode stay as they are, unlike in ResetOldFlags.
void KRT_RenderFGLVisitor::DropReferences() {
    m_spLastTexture = m_spDefaultTexture;
    m_spLastImage = m_spDefaultImage;
    m_pLastColor = m_spDefaultColor.get();
    m_spLastExpert = m_spDefaultExpert;
    m_spLastWindowMask = m_spDefaultWindowMask;
    m_spHeldContainer.reset();
    m_pCurrentContainer = &m_spHeldContainer;
    m_spLastGeometry.reset();
    m_bPlainInForce = false;
}

void KRT_RenderFGLVisitor::ForgetImage() {
    // Whoever else binds a texture invalidates what is recorded as bound.
    m_spLastImage = m_spDefaultImage;
    // A repeated draw counts on the device state of the last container, so DrawAgain refuses until
    // another one has been drawn in full.
    m_bPlainInForce = false;
}

void KRT_RenderFGLVisitor::VisitScene(std::shared_ptr<KRT_Scene> scene) {
    m_bMaskInvert = scene->GetMaskInvert() != 0;
}

void KRT_RenderFGLVisitor::VisitContainer(std::shared_ptr<KRT_Container> container) {
    // DrawContainer keeps the address of the shared pointer it is given. The member outlives this
    // call, the parameter would not.
    m_spHeldContainer = std::move(container);
    DrawContainer(m_spHeldContainer);
}

// The caller's shared pointer must stay in place until another container or a reset replaces
// m_pCurrentContainer, because the Visit methods read the container through it.
void KRT_RenderFGLVisitor::DrawContainer(const std::shared_ptr<KRT_Container>& container) {
    m_pCurrentContainer = &container;
    // Cleared ahead of the early returns, so that a container skipped as invisible does not leave
    // a repeat of the previous one allowed.
    m_bPlainInForce = false;
    if (m_fCurrentAlpha == 0.0f)
        return;
    const KRT_Container& c = *container;

    if (const std::shared_ptr<KRT_Color>& m = c.GetMaterial()) {
        if (m->GetAlpha() == 0.0f)
            return;
        // The material was sent together with the pass's alpha, so the same material at 0.5 after
        // 1.0 has to be sent again.
        if (m.get() != m_pLastColor || m_fLastAlpha != m_fCurrentAlpha) {
            m->Accept(*this);
            m_pLastColor = m.get();
            m_fLastAlpha = m_fCurrentAlpha;
        } else {
            // The colour is already in force, so only the lighting switch is set: on for a
            // MATERIAL_F, off for a plain colour unless DirectX is in use.
            m_pDevice->EnableLighting(KRTConfig::DirectXInUse() ||
                                      m->GetObjectToken() == MATERIAL_F);
        }
    } else {
        m_pDevice->SetDefaultColorMaterial(1.0f, 1.0f, 1.0f, m_fCurrentAlpha);
        // Null differs from every real material, so the next container that has one sends it.
        m_pLastColor = nullptr;
        m_fLastAlpha = m_fCurrentAlpha;
    }

    const std::shared_ptr<KRT_Texture>& texture = c.GetTexture(0);
    // After a reset the record holds the default texture, so even a container without a texture
    // counts as a change and switches texturing off.
    if (texture != m_spLastTexture) {
        if (texture) {
            texture->Accept(*this);
        } else {
            m_pDevice->EnableTexture(false);
            m_pDevice->EnableAlphaTest(false);
        }
        // Recorded only after Accept: VisitTexture returns at once for the texture already on
        // record and would send nothing.
        m_spLastTexture = texture;
    }

    const std::shared_ptr<KRT_Expert>& expert = c.GetExpert();
    if (expert != m_spLastExpert) {
        if (expert)
            expert->Accept(*this);
        else
            m_pDevice->SetDefaultExpert();
        m_spLastExpert = expert;
    }

    const std::shared_ptr<KRT_WindowMask>& mask = c.GetWindowMask();
    if (mask != m_spLastWindowMask) {
        if (mask)
            mask->Accept(*this);
        else
            m_pDevice->EnableScissorTest(false);
        m_spLastWindowMask = mask;
    }

    const unsigned int maskValue = c.GetMaskValue();
    const unsigned char maskMode = c.GetMaskMode();
    switch (maskMode) {
    case 1:
        // The write mask is narrowed to this mask's own bits so that drawing it leaves the stencil
        // bits of other masks alone.
        m_pDevice->SetStencilWriteMask(maskValue);
        m_pDevice->SetStencilFunction(23, static_cast<int>(maskValue), maskValue);
        break;
    case 2:
        // Inverted, only where this mask's own bits were written; else only where they
        // were not.
        m_pDevice->SetStencilFunction(21, m_bMaskInvert ? static_cast<int>(maskValue) : 0,
                                      maskValue);
        break;
    default:
        m_pDevice->SetStencilFunction(23, 255, 255);
        break;
    }

    // Bit i belongs to plane i: the value 5 enables planes 0 and 2 and disables 1, 3, 4 and 5.
    const unsigned int planes = c.GetClipperValue();
    if (planes != 0)
        for (int i = 0; i < 6; ++i)
            m_pDevice->EnableClipPlane(i, (planes >> i & 1u) != 0);

    if (const std::shared_ptr<KRT_Drawable>& drawable = c.GetDrawableObject()) {
        // What VisitGeometry would do with it, without taking a new reference to it.
        if (drawable.get() == m_spLastGeometry.get())
            m_pDevice->RenderGeometry(m_spLastGeometry, m_fCurrentAlpha, container, m_eRenderMode);
        else
            drawable->Accept(*this);
        // The record equals the drawable only if VisitGeometry accepted it as a KRT_GeometryFGL;
        // character nodes and particles never match. With no texture, expert, window mask, stencil
        // mask or clip planes besides, the next draw of this mesh needs no state but its record.
        m_bPlainInForce = drawable.get() == m_spLastGeometry.get() && !texture && !expert &&
                          !mask && maskMode == 0 && planes == 0;
    }
}

// Draws the leading records that use the mesh just drawn in a single device call: after mesh A,
// the records A, A, B give a run of 2. Zero from the checks here means that nothing was drawn and
// the records still need the full way through DrawContainer.
unsigned int KRT_RenderFGLVisitor::DrawAgain(const KRT_DrawRecord* records, unsigned int count) {
    // Both alphas count: m_fCurrentAlpha is the pass's present one, m_fLastAlpha the one the last
    // material was sent with.
    if (!m_bPlainInForce || m_fCurrentAlpha != 1.0f || m_fLastAlpha != 1.0f || !m_spLastGeometry)
        return 0;
    const KRT_Drawable* const mesh = m_spLastGeometry.get();
    unsigned int run = 0;
    while (run < count && records[run].meshId == mesh)
        ++run;
    if (run == 0)
        return 0;
    // The mesh is the one this pass holds; the records' identities are only compared.
    return m_pDevice->DrawMeshAgain(*m_spLastGeometry, records, run, m_pLastColor);
}

void KRT_RenderFGLVisitor::VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) {
    if (auto fgl = Downcast<KRT_GeometryFGL>(std::move(geometry))) {
        // Drawn before it is recorded, since the move below leaves fgl empty. Geometry of another
        // class is neither drawn nor recorded.
        m_pDevice->RenderGeometry(fgl, m_fCurrentAlpha, *m_pCurrentContainer, m_eRenderMode);
        m_spLastGeometry = std::move(fgl);
    }
}

void KRT_RenderFGLVisitor::VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) {
    // The record ends up with the inner geometry, not the character node, so drawing the same node
    // again still goes through Accept.
    if (std::shared_ptr<KRT_Geometry> geometry = charNode->GetGeometry())
        geometry->Accept(*this);
}

void KRT_RenderFGLVisitor::VisitParticle(std::shared_ptr<KRT_Particle> particle) {
    // Listing and building thousands of quads is a large step: the clock is read before it.
    if (KRT_FrameTime* time = KRT_FrameTime::Current(); time && time->Spent(L"drawing")) {
        // Notes that something was left out of the picture. Nothing has reached the device yet, so
        // the records remain true and need no reset. Without a current frame time the particles
        // are drawn regardless.
        m_bCut = true;
        return;
    }
    if (particle)
        particle->Render(m_pDevice, 0, m_fCurrentAlpha);
    // Drawing the particles changed colour and texture behind this pass's records.
    m_pLastColor = m_spDefaultColor.get();
    ForgetImage();
}

void KRT_RenderFGLVisitor::VisitColor(std::shared_ptr<KRT_Color> color) {
    // The last argument tells the device whether the current container has a texture in slot 0;
    // with no container it is false.
    if (auto colorF = Downcast<KRT_ColorF>(std::move(color)))
        m_pDevice->RenderColor(colorF, m_fCurrentAlpha,
                               *m_pCurrentContainer && (*m_pCurrentContainer)->GetTexture(0));
}

void KRT_RenderFGLVisitor::VisitMaterial(std::shared_ptr<KRT_Material> material) {
    if (auto materialF = Downcast<KRT_MaterialF>(std::move(material)))
        m_pDevice->RenderMaterial(std::move(materialF), m_fCurrentAlpha);
}

void KRT_RenderFGLVisitor::VisitExpert(std::shared_ptr<KRT_Expert> expert) {
    m_pDevice->RenderExpert(expert);
}

void KRT_RenderFGLVisitor::VisitTexture(std::shared_ptr<KRT_Texture> texture) {
    if (texture == m_spLastTexture)
        return;
    m_pDevice->EnableTexture(true);
    if (std::shared_ptr<KRT_Image> image = texture->GetImage())
        image->Accept(*this);
    if (auto textureF = std::dynamic_pointer_cast<KRT_TextureF>(texture))
        m_pDevice->RenderTexture(textureF);
    if (const KRT_Matrix* matrix = texture->GetTextureMatrix())
        m_pDevice->SetTextureMatrix(*matrix, false);
    m_spLastTexture = texture;
}

void KRT_RenderFGLVisitor::VisitImage(std::shared_ptr<KRT_Image> image) {
    // A negative number means the image is drawn itself. From zero up it is a video input: the
    // viewport gives the clip name for the number, the host the media for that name, and the
    // media's image is drawn.
    const int source = image->GetVideoSourceNumber();
    if (source < 0) {
        if (KRTConfig::DirectXInUse()) {
            m_pDevice->RenderImage(image);
        } else {
            // Textures may share an image, so a new texture does not always need a new binding.
            // Under DirectX no such record is kept and the image is sent each time.
            if (image == m_spLastImage)
                return;
            m_pDevice->RenderImage(image);
            m_spLastImage = image;
        }
        const int format = image->GetPixelFormat();
        m_pDevice->EnableAlphaTest(format == 1 || format == 2);
        return;
    }
    KRT_IRenderHost* host = KRT_IRenderHost::Get();
    const std::wstring name =
        m_pViewport ? m_pViewport->GetVideoInput(static_cast<uint64_t>(source)) : std::wstring();
    // The video picture is bound without being recorded, so the old record must go, or the next
    // still image could be taken for bound already.
    ForgetImage();
    const KRT_MediaStruct* media =
        host == nullptr || name.empty() ? nullptr : host->GetMediaByClipName(name);
    // With no host, clip name or media, texture 0 takes the place of whatever picture was bound
    // before.
    if (media == nullptr)
        m_pDevice->SetCurrentTexture(KRT_TextureName{0});
    else if (media->m_spImage)
        m_pDevice->RenderImage(media->m_spImage);
}

void KRT_RenderFGLVisitor::VisitWindowMask(std::shared_ptr<KRT_WindowMask> mask) {
    int vleft = 0, vbottom = 0, vw = 0, vh = 0;
    m_pDevice->GetCurrentViewport(vleft, vbottom, vw, vh);
    // Switched off before the size check, so that the early return does not leave an earlier
    // mask's box in force.
    m_pDevice->EnableScissorTest(false);
    const float W = m_pViewport ? static_cast<float>(m_pViewport->GetWidth()) : 0.0f;
    const float H = m_pViewport ? static_cast<float>(m_pViewport->GetHeight()) : 0.0f;
    if (!(W > 0.0f && H > 0.0f))
        return; // an empty viewport shows nothing to cut

    float x = mask->GetPosX();
    float y = mask->GetPosY();
    float w = mask->GetWidth();
    float h = mask->GetHeight();
    const bool tracked = mask->GetTrackingObject() != nullptr;
    if (!tracked) {
        // Untracked masks are given in percent of a 16:9 frame centred in the viewport;
        // tracked ones were fitted in percent of the viewport itself.
        float fw = 16.0f;
        float fh = 9.0f;
        // Finds the part of the 16 by 9 frame that the viewport shows. A viewport twice as wide as
        // high keeps fw at 16 and gets fh = 8; a 4:3 one keeps fh at 9 and gets fw = 12.
        if (W * 0.0625f > H / 9.0f)
            fh = 16.0f * H / W;
        else
            fw = 9.0f * W / H;
        // From percent of the frame to percent of the viewport. At 4:3, with fw = 12, x = 50 stays
        // 50, x = 0 becomes -16.7 and w = 100 becomes 133.3: the frame's sides lie outside the
        // viewport.
        x = ((16.0f * x / 100.0f) - (16.0f - fw) / 2.0f) / fw * 100.0f;
        y = ((9.0f * y / 100.0f) - (9.0f - fh) / 2.0f) / fh * 100.0f;
        w = 16.0f * w / fw;
        h = 9.0f * h / fh;
    }
    // The viewport object gave the proportions; the pixels come from the rectangle the device
    // draws into, its offset included.
    const float fvw = static_cast<float>(vw);
    const float fvh = static_cast<float>(vh);
    const float left = static_cast<float>(vleft) + x * fvw / 100.0f;
    const float width = fvw * w / 100.0f;
    const float height = h * fvh / 100.0f;
    // A fitted mask's y counts from the viewport's bottom like the projection it came from.
    const float bottom = tracked ? static_cast<float>(vbottom) + y * fvh / 100.0f
                                 : static_cast<float>(vbottom) + (100.0f - y - h) * fvh / 100.0f;
    // An untracked y counts down from the top, so y = 10 and h = 20 put the box's lower edge at
    // 100 - 10 - 20 = 70 percent of the height.
    const KRT_ScissorBox box = KRT_ScissorBox::FromFloats(left, bottom, width, height);
    m_pDevice->SetScissor(box.x, box.y, box.width, box.height);
    m_pDevice->EnableScissorTest(true);
}

// Takes the translation from the world matrix of the container's render node. On false, out is
// untouched, so a caller can fill in its fallback beforehand; a null container is allowed and
// gives false.
bool KRT_RenderFGLVisitor::WorldPosition(const std::shared_ptr<KRT_Container>& container,
                                         KRT_Vector3D& out) const {
    if (!container || m_pRenderEngine == nullptr)
        return false;
    const KRT_RenderNode* node = m_pRenderEngine->SearchRenderListsForContainer(container);
    if (node == nullptr || node->m_pWorldMatrix == nullptr)
        return false;
    const float* m = node->m_pWorldMatrix->data();
    out = KRT_Vector3D(m[12], m[13], m[14]);
    return true;
}

void KRT_RenderFGLVisitor::VisitClipper(std::shared_ptr<KRT_Clipper> clipper) {
    if (!clipper->IsActive())
        return;
    KRT_Matrix M = KRT_Matrix::IDENTITY;
    const std::shared_ptr<KRT_Container> tracker = clipper->GetTrackingObject();
    const std::shared_ptr<KRT_Transformation> transformation =
        tracker ? tracker->GetTransformation() : nullptr;
    if (tracker) {
        KRT_Vector3D position = transformation ? transformation->GetPosition() : KRT_Vector3D::ZERO;
        // The result may be ignored: without a render node, the position from the transformation
        // stands.
        WorldPosition(tracker, position);
        const KRT_Vector3D rotation =
            transformation ? transformation->GetRotation() : KRT_Vector3D::ZERO;
        M.translate(position);
        M.rotate_x(rotation.x);
        M.rotate_y(rotation.y);
    } else {
        M.translate(clipper->GetPosition());
        const KRT_Vector2D rotation = clipper->GetRotation();
        M.rotate_x(rotation.x);
        M.rotate_y(rotation.y);
    }
    // The normal is the cross product of the matrix's first two axes, and d its distance from the
    // origin along that normal. Unrotated at z = 5, the normal is (0, 0, 1) and d is 5, which
    // gives the plane (0, 0, 1, -5). Reversed it is (0, 0, -1, 5): the same plane with its sides
    // exchanged.
    KRT_Vector3D n =
        KRT_Vector3D(M(0, 0), M(0, 1), M(0, 2)).cross(KRT_Vector3D(M(1, 0), M(1, 1), M(1, 2)));
    n.normalize();
    const float d = n.dot(KRT_Vector3D(M(3, 0), M(3, 1), M(3, 2)));
    // Clearing the top bit keeps the number from turning negative as an int.
    const int number = static_cast<int>(clipper->GetClipperNumber() & 0x7fffffffu);
    if (clipper->IsReverse())
        m_pDevice->SetClipPlane(number, -n.x, -n.y, -n.z, d);
    else
        m_pDevice->SetClipPlane(number, n.x, n.y, n.z, -d);
}

void KRT_RenderFGLVisitor::VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight> light) {
    if (!light->GetActive())
        return;
    m_pDevice->EnableLighting(true);
    m_pDevice->EnableLight(light->GetLightID(), true);
    KRT_LightSturct record = BaseRecord(KRT_LightSturct::LIGHT_INFINITE, light->GetColor());
    const std::shared_ptr<KRT_Container> orientation = light->GetTrackingOrientation();
    if (!orientation) {
        // The record holds the way towards the light, hence the sign: a light shining along (0, 0,
        // -1) is stored as (0, 0, 1). The tracked case below has the same sense, from the target
        // to the light.
        SetVector(record.m_afDirection, light->GetDirection() * -1.0f, 0.0f);
    } else {
        // The light's own position stays in p when the tracked container has no render node. A
        // target without one leaves no direction to compute, and the zero vector is stored.
        KRT_Vector3D p = light->GetPosition();
        WorldPosition(light->GetTrackingPosition(), p);
        KRT_Vector3D target;
        if (WorldPosition(orientation, target))
            SetVector(record.m_afDirection, p - target, 0.0f);
        else
            SetVector(record.m_afDirection, KRT_Vector3D::ZERO, 0.0f);
    }
    m_pDevice->SetLight(light->GetLightID(), record);
}

void KRT_RenderFGLVisitor::VisitLocalLight(std::shared_ptr<KRT_LocalLight> light) {
    if (!light->GetActive())
        return;
    m_pDevice->EnableLighting(true);
    m_pDevice->EnableLight(light->GetLightID(), true);
    KRT_LightSturct record = BaseRecord(KRT_LightSturct::LIGHT_LOCAL, light->GetColor());
    KRT_Vector3D position = light->GetPosition();
    // The light's own position serves only an untracked light. If the tracked container has no
    // render node, the light goes to the origin; WorldPosition alone would have left the old
    // value.
    if (const std::shared_ptr<KRT_Container> tracker = light->GetTrackingPosition())
        if (!WorldPosition(tracker, position))
            position = KRT_Vector3D::ZERO;
    SetVector(record.m_afPosition, position, 1.0f);
    m_pDevice->SetLight(light->GetLightID(), record);
}

void KRT_RenderFGLVisitor::VisitSpotLight(std::shared_ptr<KRT_SpotLight> light) {
    if (!light->GetActive())
        return;
    m_pDevice->EnableLighting(true);
    m_pDevice->EnableLight(light->GetLightID(), true);
    KRT_LightSturct record = BaseRecord(KRT_LightSturct::LIGHT_SPOT, light->GetColor());
    KRT_Vector3D position = light->GetPosition();
    if (const std::shared_ptr<KRT_Container> tracker = light->GetTrackingPosition())
        if (!WorldPosition(tracker, position))
            position = KRT_Vector3D::ZERO;
    SetVector(record.m_afPosition, position, 1.0f);
    // A tracked target without a node in this pass leaves the light's own direction.
    KRT_Vector3D direction = light->GetDirection();
    KRT_Vector3D target;
    // Here the vector runs from the light to the target, opposite to the infinite light's: a light
    // at (0, 0, 10) aimed at the origin gets (0, 0, -10). Its length is not normalised. An
    // untracked light passes a null container, which WorldPosition answers with false.
    if (WorldPosition(light->GetTrackingOrientation(), target))
        direction = target - position;
    SetVector(record.m_afDirection, direction, 0.0f);
    record.m_fSpotCutOff = light->GetAngleSpot();
    record.m_fSpotExponent = light->GetAttenuation();
    m_pDevice->SetLight(light->GetLightID(), record);
}

void KRT_RenderFGLVisitor::RenderPlaneImage(KRT_ImagePlane* plane, bool foreground) {
    if (plane == nullptr || !plane->GetImage())
        return;
    float s1 = 1.0f;
    float s2 = 1.0f;
    // The factors fit the plane to the viewport's proportions: 4:3 gives s1 = 0.75, twice as wide
    // as high gives s2 = 0.889, and 16:9 leaves both at 1, as does a viewport with Auto16_9Render
    // set.
    if (m_pViewport && !m_pViewport->Auto16_9Render()) {
        const float W = static_cast<float>(m_pViewport->GetWidth());
        const float H = static_cast<float>(m_pViewport->GetHeight());
        if (W > 0.0f && H > 0.0f) {
            if (W * 0.0625f > H / 9.0f)
                s2 = H * 16.0f / W / 9.0f;
            else
                s1 = 9.0f * W / H * 0.0625f;
        }
    }
    m_pDevice->RenderPlaneImage(*plane, s1, s2, foreground);
    // Both records have to go: with the texture still on record, DrawContainer would skip it and
    // never reach its image.
    m_spLastTexture = m_spDefaultTexture;
    ForgetImage();
}

void KRT_RenderFGLVisitor::RenderDVEContainer(std::shared_ptr<KRT_DVEContainer> dve,
                                              KRT_RenderViewport&) {
    const std::shared_ptr<KRT_Texture> texture = dve->GetTexture();
    if (texture && texture->GetImage() && dve->GetActive())
        m_pDevice->RenderDVEContainer(dve, m_pViewport);
    // Forgotten even if nothing was drawn, which costs no more than sending the next texture
    // again.
    m_spLastTexture = m_spDefaultTexture;
    ForgetImage();
}
