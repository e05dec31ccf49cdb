/*
 * Asks the scene factory for each kind of object and checks the concrete class, the token and the
 * ownership of what comes back. The factory is a process-wide object, made on the first GetFactory
 * and kept until ReleaseFactory, so each test releases it at its end and the next one starts with
 * none. Animation channels are also run once, to show that their key storage has the asked size
 * and starts at zero. The media engine is the exception among the products: the factory only
 * passes on the installed one.
 */
#include "KRTConfig.h"
#include "RecordingMediaEngine.h"
#include "scene/KRT_Factory.h"

#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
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
#include "scene/KRT_Scene.h"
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

namespace KRT_Factory_test {

namespace {

// One product seen through the base class, with the class and token it should turn out to have.
struct Made {
    std::shared_ptr<KRT_Base> object;
    std::type_index expectedClass;
    KRT_TOKEN expectedToken;
};

// T is deduced from the pointer type the factory method declares, so the expected class is that
// declared class, and a product of a class derived from it would fail. Moving the pointer in keeps
// its use count at 1 for the check below.
template <typename T> Made Expect(std::shared_ptr<T> object, KRT_TOKEN token) {
    return {std::move(object), typeid(T), token};
}

TEST(KRTFactory, BuildsTheMostDerivedClassOfEachKind) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    const Made made[] = {
        Expect(factory.CreateScene(), SCENE),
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
        Expect(factory.CreateDirector(), DIRECTOR_F3),
        Expect(factory.CreateFloat1Channel(1), FLOATCHANNEL),
        Expect(factory.CreateInt1Channel(1), INTCHANNEL),
    };
    for (const Made& m : made) {
        ASSERT_TRUE(m.object);
        // Applied to a reference to a polymorphic base, typeid gives the class of the actual
        // object, not KRT_Base.
        const KRT_Base& object = *m.object;
        EXPECT_EQ(std::type_index(typeid(object)), m.expectedClass) << m.expectedClass.name();
        // Checked apart from the class, since a derived class that does not supply a token of its
        // own would report its base's.
        EXPECT_EQ(m.object->GetObjectToken(), m.expectedToken) << m.expectedClass.name();
        // Owned by a shared pointer from the start, so it can hand out references to itself.
        EXPECT_EQ(m.object->weak_from_this().lock(), m.object) << m.expectedClass.name();
        // The temporary from lock() on the line above is gone by now, so the table's pointer is
        // the only owner left.
        EXPECT_EQ(m.object.use_count(), 1) << "the factory keeps no record";
    }
    // The products are still alive here and are destroyed after the factory, so they must not need
    // it in order to go.
    KRT_Factory::ReleaseFactory();
}

TEST(KRTFactory, ChannelsComeWithTheAskedLayoutAndZeroedKeys) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    // In the named methods the frame size is part of the name and the argument is the frame count:
    // CreateFloat3Channel(4) has 4 frames of 3 values. The general methods take the size first, so
    // (2, 3) means 3 frames of 2 values.
    const struct {
        const char* name;
        std::shared_ptr<KRT_ChannelBase> channel;
        KRT_TOKEN token;
        int frameSize;
        int frameCount;
    } cases[] = {
        {"Float3(4)", factory.CreateFloat3Channel(4), FLOATCHANNEL, 3, 4},
        {"Float2(10)", factory.CreateFloat2Channel(10), FLOATCHANNEL, 2, 10},
        {"Float1(7)", factory.CreateFloat1Channel(7), FLOATCHANNEL, 1, 7},
        {"Int3(5)", factory.CreateInt3Channel(5), INTCHANNEL, 3, 5},
        {"Int2(1)", factory.CreateInt2Channel(1), INTCHANNEL, 2, 1},
        {"Int1(2)", factory.CreateInt1Channel(2), INTCHANNEL, 1, 2},
        {"Float(2, 3)", factory.CreateFloatChannel(2, 3), FLOATCHANNEL, 2, 3},
        {"Int(3, 0)", factory.CreateIntChannel(3, 0), INTCHANNEL, 3, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.channel) << c.name;
        EXPECT_EQ(c.channel->GetObjectToken(), c.token) << c.name;
        EXPECT_EQ(c.channel->GetFrameSize(), c.frameSize) << c.name;
        EXPECT_EQ(c.channel->GetFrameCount(), c.frameCount) << c.name;
        // A channel without frames has no last frame to look at, and its end time would come out
        // as -1.
        if (c.frameCount == 0)
            continue;
        // The last frame exists and starts at zero: a bound channel writes it at the end.
        float floats[3] = {-1.0f, -1.0f, -1.0f};
        // Every slot starts at -1, so a slot the channel wrote can be told from one it left alone.
        int ints[3] = {-1, -1, -1};
        const bool isFloat = c.token == FLOATCHANNEL;
        // With a step of 1 the last of n frames is reached at time n - 1: for Float3(4) both the
        // end time and the update time are 3.
        c.channel->SetStep(1.0f);
        c.channel->SetEndTime(static_cast<float>(c.frameCount - 1));
        // The channel gets an untyped pointer, so the buffer has to match its value type. The
        // casts are needed because float* and int* have no common type for the conditional.
        c.channel->SetDestinationPointerToPrimitive(isFloat ? static_cast<void*>(floats)
                                                            : static_cast<void*>(ints));
        c.channel->Update(static_cast<float>(c.frameCount - 1));
        for (int i = 0; i < 3; ++i) {
            const double value = isFloat ? floats[i] : ints[i];
            // Checks for too little and too much at once: after Float2(10) the buffer must read 0,
            // 0, -1. A -1 in the first two means nothing was written, a 0 in the third that the
            // channel wrote past its frame size.
            EXPECT_EQ(value, i < c.frameSize ? 0.0 : -1.0) << c.name << " value " << i;
        }
    }
    KRT_Factory::ReleaseFactory();
}

TEST(KRTFactory, OneFactoryUntilTheEngineReleasesIt) {
    // Holds only if whatever used the factory earlier in this process released it.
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
    // Capturing the loop's reference binds to the vector element itself, so each thread fills its
    // own slot; the vector has its full size already and does not move.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = KRT_Factory::GetFactory(); });
    for (auto& thread : threads)
        thread.join();
    // Comparing with the installed pointer shows that no thread was handed a second factory that
    // lost the race.
    for (KRT_IFactory* factory : seen)
        EXPECT_EQ(factory, KRT_Factory::m_lpKRTFactory.load());
    KRT_Factory::ReleaseFactory();
}

} // namespace

namespace {

TEST(KRTFactory, MediaEngineIsTheInstalledOneAndNotOwned) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    // With no media engine installed the answer is null; the factory does not make one in its
    // place.
    EXPECT_EQ(factory.CreateMediaEngine(nullptr), nullptr);
    {
        KRTConfig config;
        RecordingMediaEngine media;
        // The object is a local that is installed for as long as it lives. A factory that took
        // ownership would end up deleting something on the stack.
        EXPECT_EQ(factory.CreateMediaEngine(nullptr), &media);
    }
    EXPECT_EQ(factory.CreateMediaEngine(nullptr), nullptr);
    KRT_Factory::ReleaseFactory();
}

} // namespace

} // namespace KRT_Factory_test
