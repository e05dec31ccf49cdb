/*
 * Makes the concrete scene objects, animation channels and media engine that callers reach through
 * the factory. Scene objects are default-constructed and returned in a shared_ptr; the factory
 * keeps no reference, so each lives only as long as its holders. The fixed-size channel methods
 * pass through CreateFloatChannel or CreateIntChannel, which do the allocation. The media engine
 * differs: it is returned as a raw pointer to an engine held elsewhere, or as null.
 */
#include "scene/KRT_FactoryFGL.h"

#include "KRTConfig.h"
#include "media/KRT_MediaEngine.h"
#include "runtime/KRT_IMediaEngine.h"

#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_ZSortOffFunc.h"

// Each call allocates a separate scene, with the caller as its first owner; the other
// argument-free methods follow the same pattern.
std::shared_ptr<KRT_Scene> KRT_FactoryFGL::CreateScene() {
    return std::make_shared<KRT_Scene>();
}

std::shared_ptr<KRT_Container> KRT_FactoryFGL::CreateContainer() {
    return std::make_shared<KRT_Container>();
}

std::shared_ptr<KRT_MaterialF> KRT_FactoryFGL::CreateMaterial() {
    return std::make_shared<KRT_MaterialF>();
}

std::shared_ptr<KRT_ColorF> KRT_FactoryFGL::CreateColor() {
    return std::make_shared<KRT_ColorF>();
}

std::shared_ptr<KRT_TransformationFGL> KRT_FactoryFGL::CreateTransformation() {
    return std::make_shared<KRT_TransformationFGL>();
}

std::shared_ptr<KRT_InfiniteLightF> KRT_FactoryFGL::CreateInfiniteLight() {
    return std::make_shared<KRT_InfiniteLightF>();
}

std::shared_ptr<KRT_LocalLightF> KRT_FactoryFGL::CreateLocalLight() {
    return std::make_shared<KRT_LocalLightF>();
}

std::shared_ptr<KRT_SpotLightF> KRT_FactoryFGL::CreateSpotLight() {
    return std::make_shared<KRT_SpotLightF>();
}

std::shared_ptr<KRT_TextureF> KRT_FactoryFGL::CreateTexture() {
    return std::make_shared<KRT_TextureF>();
}

std::shared_ptr<KRT_Image> KRT_FactoryFGL::CreateImage() {
    return std::make_shared<KRT_Image>();
}

std::shared_ptr<KRT_Camera> KRT_FactoryFGL::CreateCamera() {
    return std::make_shared<KRT_Camera>();
}

std::shared_ptr<KRT_GeometryFGL> KRT_FactoryFGL::CreateGeometry() {
    return std::make_shared<KRT_GeometryFGL>();
}

std::shared_ptr<KRT_Expert> KRT_FactoryFGL::CreateExpert() {
    return std::make_shared<KRT_Expert>();
}

std::shared_ptr<KRT_MaskFunc> KRT_FactoryFGL::CreateMaskFunc() {
    return std::make_shared<KRT_MaskFunc>();
}

std::shared_ptr<KRT_AlphaFunc> KRT_FactoryFGL::CreateAlphaFunc() {
    return std::make_shared<KRT_AlphaFunc>();
}

std::shared_ptr<KRT_ZSortOffFunc> KRT_FactoryFGL::CreateZSortOffFunc() {
    return std::make_shared<KRT_ZSortOffFunc>();
}

std::shared_ptr<KRT_DirectorF> KRT_FactoryFGL::CreateDirector() {
    return std::make_shared<KRT_DirectorF>();
}

std::shared_ptr<KRT_InterpolateChannel<float>>
KRT_FactoryFGL::CreateFloat3Channel(unsigned int frameCount) {
    // The digit in the method's name becomes frameSize: CreateFloat3Channel(10) constructs the
    // channel with (3, 10).
    return CreateFloatChannel(3, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<float>>
KRT_FactoryFGL::CreateFloat2Channel(unsigned int frameCount) {
    return CreateFloatChannel(2, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<float>>
KRT_FactoryFGL::CreateFloat1Channel(unsigned int frameCount) {
    return CreateFloatChannel(1, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<int>>
KRT_FactoryFGL::CreateInt3Channel(unsigned int frameCount) {
    // Takes the same route as the float version, but the int channel is a distinct type, so the
    // two results are not interchangeable.
    return CreateIntChannel(3, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<int>>
KRT_FactoryFGL::CreateInt2Channel(unsigned int frameCount) {
    return CreateIntChannel(2, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<int>>
KRT_FactoryFGL::CreateInt1Channel(unsigned int frameCount) {
    return CreateIntChannel(1, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<float>>
KRT_FactoryFGL::CreateFloatChannel(unsigned int frameSize, unsigned int frameCount) {
    // Both arguments are unsigned int, so swapping them would still compile: frameSize must stay
    // first, frameCount second. Neither is checked here, so a zero reaches the constructor
    // unchanged.
    return std::make_shared<KRT_InterpolateChannel<float>>(frameSize, frameCount);
}

std::shared_ptr<KRT_InterpolateChannel<int>>
KRT_FactoryFGL::CreateIntChannel(unsigned int frameSize, unsigned int frameCount) {
    return std::make_shared<KRT_InterpolateChannel<int>>(frameSize, frameCount);
}

KRT_IMediaEngine* KRT_FactoryFGL::CreateMediaEngine(KRT_Engine*) {
    // With video off (or no settings to say it is on) there is no media engine: callers get
    // none instead of a stop. A media engine installed already (a host's or a test's) is the
    // one; otherwise the process's own.
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    // The null test must come first, as it keeps IsVideoEnabled from being called without
    // settings. The setting is read on each call, so a change affects later calls but not a
    // pointer already handed out.
    if (!config || !config->IsVideoEnabled())
        return nullptr;
    // Asked before Instance, so an installed engine takes precedence and Instance is not called at
    // all.
    if (KRT_IMediaEngine* installed = KRT_IMediaEngine::Get())
        return installed;
    // The KRT_Engine argument is unnamed and unused: which engine comes back does not depend on
    // the caller's.
    return KRT_MediaEngine::Instance();
}
