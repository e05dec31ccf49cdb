/*
 * Creates the objects a scene is built from, one virtual call per kind, so that callers can work
 * through KRT_IFactory without naming this class. It declares no data of its own, and every call
 * but the media engine's hands back a shared pointer.
 */
#pragma once
// The factory of this renderer: data classes, and the OpenGL level where one exists.
#include "scene/KRT_IFactory.h"

class KRT_FactoryFGL : public KRT_IFactory {
public:
    std::shared_ptr<KRT_Scene> CreateScene() override;
    std::shared_ptr<KRT_Container> CreateContainer() override;
    std::shared_ptr<KRT_MaterialF> CreateMaterial() override;
    std::shared_ptr<KRT_ColorF> CreateColor() override;
    // Shared pointers are not covariant return types, so the type returned here must match the one
    // in KRT_IFactory exactly; change both together.
    std::shared_ptr<KRT_TransformationFGL> CreateTransformation() override;
    std::shared_ptr<KRT_InfiniteLightF> CreateInfiniteLight() override;
    std::shared_ptr<KRT_LocalLightF> CreateLocalLight() override;
    std::shared_ptr<KRT_SpotLightF> CreateSpotLight() override;
    std::shared_ptr<KRT_TextureF> CreateTexture() override;
    std::shared_ptr<KRT_Image> CreateImage() override;
    std::shared_ptr<KRT_Camera> CreateCamera() override;
    std::shared_ptr<KRT_GeometryFGL> CreateGeometry() override;
    std::shared_ptr<KRT_Expert> CreateExpert() override;
    std::shared_ptr<KRT_MaskFunc> CreateMaskFunc() override;
    std::shared_ptr<KRT_AlphaFunc> CreateAlphaFunc() override;
    std::shared_ptr<KRT_ZSortOffFunc> CreateZSortOffFunc() override;
    std::shared_ptr<KRT_DirectorF> CreateDirector() override;
    // The 3, 2 and 1 calls share one return type, so the compiler does not notice when one is used
    // for another.
    std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat3Channel(unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat2Channel(unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloat1Channel(unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt3Channel(unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt2Channel(unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<int>>
    CreateInt1Channel(unsigned int frameCount) override;
    // Both arguments are unsigned int, size first: (3, 50) and (50, 3) both compile but ask for
    // different channels.
    std::shared_ptr<KRT_InterpolateChannel<float>>
    CreateFloatChannel(unsigned int frameSize, unsigned int frameCount) override;
    std::shared_ptr<KRT_InterpolateChannel<int>> CreateIntChannel(unsigned int frameSize,
                                                                  unsigned int frameCount) override;
    // A raw pointer, unlike the rest: the result does not delete itself when the caller drops it.
    KRT_IMediaEngine* CreateMediaEngine(KRT_Engine* engine) override;
};
