/*
 * Declares one callback per kind of scene object, so that a pass can be written as a class apart
 * from the objects it works on. A pass hands itself to an object's Accept, and the object calls
 * back with a shared pointer to itself, so the pass needs no type test to choose the operation.
 * The operations return nothing, so a pass keeps its results, and whatever it carries from one
 * object to the next, in its own members.
 */
#pragma once
// The passes over a scene (link resolution, update, draw, release) are visitors: each
// object's Accept calls the one operation of its class.
#include <memory>

// Names alone are enough here, since a shared pointer to an incomplete class can be declared and
// passed on; a visitor's source needs the full header of each class whose members it uses.
class KRT_Scene;
class KRT_Container;
class KRT_TextContainer;
class KRT_Image;
class KRT_Geometry;
class KRT_Particle;
class KRT_Color;
class KRT_Material;
class KRT_Expert;
class KRT_InfiniteLight;
class KRT_LocalLight;
class KRT_SpotLight;
class KRT_Texture;
class KRT_Transformation;
class KRT_ChannelBase;
class KRT_Camera;
class KRT_Director;
class KRT_Clip;
class KRT_WindowMask;
class KRT_LookAt;
class KRT_Clipper;
class KRT_AlphaFunc;
class KRT_ZSortOffFunc;
class KRT_ClipperValueFunc;
class KRT_ActiveFunc;
class KRT_MaskFunc;
class KRT_CharAdvanceFunc;
class KRT_MaskInvertFunc;
class KRT_ActiveCameraIndexFunc;
class KRT_InteractiveFunc;
class KRT_Text;
class KRT_CharNode;
class KRT_BaseFont;
class KRT_ControlText;
class KRT_ControlImage;

// Every operation is pure virtual: one added here must be implemented by each concrete visitor,
// with an empty body where the pass has nothing to do, or that visitor can no longer be
// instantiated.
class KRT_IVisitor {
public:
    virtual ~KRT_IVisitor() = default;

    virtual void VisitScene(std::shared_ptr<KRT_Scene>) = 0;
    virtual void VisitContainer(std::shared_ptr<KRT_Container>) = 0;
    virtual void VisitTextContainer(std::shared_ptr<KRT_TextContainer>) = 0;
    // Still pictures and video placeholders both arrive here; IsVideo tells them apart.
    virtual void VisitImage(std::shared_ptr<KRT_Image>) = 0;
    virtual void VisitGeometry(std::shared_ptr<KRT_Geometry>) = 0;
    virtual void VisitParticle(std::shared_ptr<KRT_Particle>) = 0;
    virtual void VisitColor(std::shared_ptr<KRT_Color>) = 0;
    virtual void VisitMaterial(std::shared_ptr<KRT_Material>) = 0;
    virtual void VisitExpert(std::shared_ptr<KRT_Expert>) = 0;
    virtual void VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight>) = 0;
    virtual void VisitLocalLight(std::shared_ptr<KRT_LocalLight>) = 0;
    virtual void VisitSpotLight(std::shared_ptr<KRT_SpotLight>) = 0;
    virtual void VisitTexture(std::shared_ptr<KRT_Texture>) = 0;
    virtual void VisitTransformation(std::shared_ptr<KRT_Transformation>) = 0;
    // The ten channel operations share one parameter type, so the operation's name alone carries
    // the channel's kind, and overloads of a single name could not tell them apart. An
    // implementation that needs more than the base offers must cast to the class that fits the
    // operation.
    virtual void VisitFloatChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitIntChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitIntNoInterpolationChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitBoolChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitClipChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitCommandChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitGeometryChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitUnsignedIntChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitActionChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitMediaChannel(std::shared_ptr<KRT_ChannelBase>) = 0;
    virtual void VisitCamera(std::shared_ptr<KRT_Camera>) = 0;
    virtual void VisitDirector(std::shared_ptr<KRT_Director>) = 0;
    virtual void VisitClip(std::shared_ptr<KRT_Clip>) = 0;
    virtual void VisitWindowMask(std::shared_ptr<KRT_WindowMask>) = 0;
    virtual void VisitLookAt(std::shared_ptr<KRT_LookAt>) = 0;
    virtual void VisitClipper(std::shared_ptr<KRT_Clipper>) = 0;
    virtual void VisitAlphaFunc(std::shared_ptr<KRT_AlphaFunc>) = 0;
    virtual void VisitZSortOffFunc(std::shared_ptr<KRT_ZSortOffFunc>) = 0;
    virtual void VisitClipperValueFunc(std::shared_ptr<KRT_ClipperValueFunc>) = 0;
    virtual void VisitActiveFunc(std::shared_ptr<KRT_ActiveFunc>) = 0;
    virtual void VisitMaskFunc(std::shared_ptr<KRT_MaskFunc>) = 0;
    virtual void VisitCharAdvanceFunc(std::shared_ptr<KRT_CharAdvanceFunc>) = 0;
    virtual void VisitMaskInvertFunc(std::shared_ptr<KRT_MaskInvertFunc>) = 0;
    virtual void VisitActiveCameraIndexFunc(std::shared_ptr<KRT_ActiveCameraIndexFunc>) = 0;
    virtual void VisitInteractiveFunc(std::shared_ptr<KRT_InteractiveFunc>) = 0;
    virtual void VisitText(std::shared_ptr<KRT_Text>) = 0;
    virtual void VisitCharNode(std::shared_ptr<KRT_CharNode>) = 0;
    virtual void VisitBaseFont(std::shared_ptr<KRT_BaseFont>) = 0;
    virtual void VisitControlText(std::shared_ptr<KRT_ControlText>) = 0;
    virtual void VisitControlImage(std::shared_ptr<KRT_ControlImage>) = 0;
};
