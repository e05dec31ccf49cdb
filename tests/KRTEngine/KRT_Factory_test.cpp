#include "scene/KRT_Factory.h"

#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_FactoryFGL.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <typeindex>
#include <vector>

namespace {

struct Made {
    std::shared_ptr<KRT_Base> object;
    std::type_index expectedClass;
    KRT_TOKEN expectedToken;
};

template <typename T> Made Expect(std::shared_ptr<T> object, KRT_TOKEN token) {
    return {std::move(object), typeid(T), token};
}

TEST(KRTFactory, BuildsTheMostDerivedClassOfEachKind) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    const Made made[] = {
        Expect(factory.CreateContainer(), CONTAINER_START),
        Expect(factory.CreateMaterial(), MATERIAL_F),
        Expect(factory.CreateColor(), COLOR_F),
        Expect(factory.CreateTransformation(), TRANSFORMATION_FGL),
        Expect(factory.CreateInfiniteLight(), INFINITELIGHT_F),
        Expect(factory.CreateLocalLight(), LOCALLIGHT_F),
        Expect(factory.CreateSpotLight(), SPOTLIGHT_F),
        Expect(factory.CreateTexture(), TEXTURE_F),
        Expect(factory.CreateImage(), IMAGE),
        Expect(factory.CreateCamera(), CAMERA_FGL),
        Expect(factory.CreateGeometry(), GEOMETRY2D_FGL), // no vertex off z = 0 yet
        Expect(factory.CreateExpert(), EXPERT),
        Expect(factory.CreateMaskFunc(), MASKFUNC),
        Expect(factory.CreateAlphaFunc(), ALPHAFUNC),
        Expect(factory.CreateZSortOffFunc(), ZSORTOFFFUNC),
    };
    for (const Made& m : made) {
        ASSERT_TRUE(m.object);
        const KRT_Base& object = *m.object;
        EXPECT_EQ(std::type_index(typeid(object)), m.expectedClass) << m.expectedClass.name();
        EXPECT_EQ(m.object->GetObjectToken(), m.expectedToken) << m.expectedClass.name();
        // Owned by a shared pointer from the start, so it can hand out references to itself.
        EXPECT_EQ(m.object->weak_from_this().lock(), m.object) << m.expectedClass.name();
        EXPECT_EQ(m.object.use_count(), 1) << "the factory keeps no record";
    }
    KRT_Factory::ReleaseFactory();
}

TEST(KRTFactory, OneFactoryUntilTheEngineReleasesIt) {
    EXPECT_EQ(KRT_Factory::m_lpKRTFactory.load(), nullptr);
    KRT_IFactory* first = KRT_Factory::GetFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<KRT_FactoryFGL*>(first), nullptr);
    EXPECT_EQ(KRT_Factory::GetFactory(), first);

    KRT_Factory::ReleaseFactory();
    EXPECT_EQ(KRT_Factory::m_lpKRTFactory.load(), nullptr);
    KRT_Factory::ReleaseFactory(); // nothing left to release

    // Threads asking at once all get the one new factory.
    std::vector<KRT_IFactory*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = KRT_Factory::GetFactory(); });
    for (auto& thread : threads)
        thread.join();
    for (KRT_IFactory* factory : seen)
        EXPECT_EQ(factory, KRT_Factory::m_lpKRTFactory.load());
    KRT_Factory::ReleaseFactory();
}

} // namespace
