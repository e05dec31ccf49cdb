#pragma once
// Builds the most derived class of each scene kind, so that its users (the text engine
// above all) need not name the concrete classes. Every object comes owned by a shared
// pointer, as the self-reference of scene objects requires.
#include <memory>

class KRT_Scene;
class KRT_Container;
class KRT_MaterialF;
class KRT_ColorF;
class KRT_TransformationFGL;
class KRT_InfiniteLightF;
class KRT_LocalLightF;
class KRT_SpotLightF;
class KRT_TextureF;
class KRT_Image;
class KRT_Camera;
class KRT_GeometryFGL;
class KRT_Expert;
class KRT_MaskFunc;
class KRT_AlphaFunc;
class KRT_ZSortOffFunc;
class KRT_DirectorF;
template <typename T> class KRT_InterpolateChannel;
class KRT_Engine;
class KRT_IMediaEngine;

class KRT_IFactory {
public:
    virtual ~KRT_IFactory() = default;

    virtual std::shared_ptr<KRT_Scene> CreateScene() = 0;
    virtual std::shared_ptr<KRT_Container> CreateContainer() = 0;
    virtual std::shared_ptr<KRT_MaterialF> CreateMaterial() = 0;
    virtual std::shared_ptr<KRT_ColorF> CreateColor() = 0;
    virtual std::shared_ptr<KRT_TransformationFGL> CreateTransformation() = 0;
    virtual std::shared_ptr<KRT_InfiniteLightF> CreateInfiniteLight() = 0;
    virtual std::shared_ptr<KRT_LocalLightF> CreateLocalLight() = 0;
    virtual std::shared_ptr<KRT_SpotLightF> CreateSpotLight() = 0;
    virtual std::shared_ptr<KRT_TextureF> CreateTexture() = 0;
    virtual std::shared_ptr<KRT_Image> CreateImage() = 0;
    virtual std::shared_ptr<KRT_Camera> CreateCamera() = 0;
    virtual std::shared_ptr<KRT_GeometryFGL> CreateGeometry() = 0;
    virtual std::shared_ptr<KRT_Expert> CreateExpert() = 0;
    virtual std::shared_ptr<KRT_MaskFunc> CreateMaskFunc() = 0;
    virtual std::shared_ptr<KRT_AlphaFunc> CreateAlphaFunc() = 0;
    virtual std::shared_ptr<KRT_ZSortOffFunc> CreateZSortOffFunc() = 0;
    virtual std::shared_ptr<KRT_DirectorF> CreateDirector() = 0;
    // Value channels with zeroed keys: frame size values per frame, frame count frames.
    virtual std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat3Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat2Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat1Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt3Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt2Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt1Channel(unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloatChannel(unsigned int frameSize, unsigned int frameCount) = 0;
    virtual std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateIntChannel(unsigned int frameSize, unsigned int frameCount) = 0;
    // The process-wide media engine, or none while video is switched off in the settings.
    // The engine owns it; the factory does not.
    virtual KRT_IMediaEngine* CreateMediaEngine(KRT_Engine* engine) = 0;
};
