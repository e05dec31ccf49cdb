/*
 * Gives every visit method it declares an empty body, so a concrete pass overrides just the
 * classes it cares about and the others are skipped silently. The methods are independent: none
 * forwards to another, not even for related classes. No state is kept here, so whatever a pass
 * gathers between visits lives in its own class.
 */
#pragma once
#include "scene/KRT_IVisitor.h"

// A visitor that does nothing for every class; passes override what they handle.
class KRT_VisitorBase : public KRT_IVisitor {
public:
    // The pointer is taken by value, so the object stays alive for the whole call; a pass that
    // stores the pointer prolongs its life further. Mark replacements with override: a version
    // taking, say, a const reference would otherwise compile as a new function, and this empty
    // body would still be called.
    void VisitScene(std::shared_ptr<KRT_Scene>) override {}
    // Does not go on to children; an override that depends on them must not expect this body to
    // reach them.
    void VisitContainer(std::shared_ptr<KRT_Container>) override {}
    // Does not fall back to VisitContainer. A pass that handles both kinds of container needs both
    // overrides, even if one merely calls the other.
    void VisitTextContainer(std::shared_ptr<KRT_TextContainer>) override {}
    void VisitImage(std::shared_ptr<KRT_Image>) override {}
    void VisitGeometry(std::shared_ptr<KRT_Geometry>) override {}
    void VisitParticle(std::shared_ptr<KRT_Particle>) override {}
    void VisitColor(std::shared_ptr<KRT_Color>) override {}
    void VisitMaterial(std::shared_ptr<KRT_Material>) override {}
    void VisitExpert(std::shared_ptr<KRT_Expert>) override {}
    // The three light kinds have no common method, so a pass for lights in general overrides all
    // three.
    void VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight>) override {}
    void VisitLocalLight(std::shared_ptr<KRT_LocalLight>) override {}
    void VisitSpotLight(std::shared_ptr<KRT_SpotLight>) override {}
    void VisitTexture(std::shared_ptr<KRT_Texture>) override {}
    void VisitTransformation(std::shared_ptr<KRT_Transformation>) override {}
    // The channel visits from here to VisitMediaChannel share one parameter type, so the method
    // called is what tells the kinds apart. An override that needs more than the KRT_ChannelBase
    // interface has to cast the pointer itself.
    void VisitFloatChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitIntChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitIntNoInterpolationChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitBoolChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitClipChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitCommandChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitGeometryChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitUnsignedIntChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitActionChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitMediaChannel(std::shared_ptr<KRT_ChannelBase>) override {}
    void VisitCamera(std::shared_ptr<KRT_Camera>) override {}
    void VisitDirector(std::shared_ptr<KRT_Director>) override {}
    void VisitClip(std::shared_ptr<KRT_Clip>) override {}
    void VisitWindowMask(std::shared_ptr<KRT_WindowMask>) override {}
    void VisitLookAt(std::shared_ptr<KRT_LookAt>) override {}
    void VisitClipper(std::shared_ptr<KRT_Clipper>) override {}
    void VisitAlphaFunc(std::shared_ptr<KRT_AlphaFunc>) override {}
    void VisitZSortOffFunc(std::shared_ptr<KRT_ZSortOffFunc>) override {}
    void VisitClipperValueFunc(std::shared_ptr<KRT_ClipperValueFunc>) override {}
    void VisitActiveFunc(std::shared_ptr<KRT_ActiveFunc>) override {}
    void VisitMaskFunc(std::shared_ptr<KRT_MaskFunc>) override {}
    void VisitCharAdvanceFunc(std::shared_ptr<KRT_CharAdvanceFunc>) override {}
    void VisitMaskInvertFunc(std::shared_ptr<KRT_MaskInvertFunc>) override {}
    void VisitActiveCameraIndexFunc(std::shared_ptr<KRT_ActiveCameraIndexFunc>) override {}
    void VisitInteractiveFunc(std::shared_ptr<KRT_InteractiveFunc>) override {}
    void VisitText(std::shared_ptr<KRT_Text>) override {}
    void VisitCharNode(std::shared_ptr<KRT_CharNode>) override {}
    void VisitBaseFont(std::shared_ptr<KRT_BaseFont>) override {}
    void VisitControlText(std::shared_ptr<KRT_ControlText>) override {}
    void VisitControlImage(std::shared_ptr<KRT_ControlImage>) override {}
};
