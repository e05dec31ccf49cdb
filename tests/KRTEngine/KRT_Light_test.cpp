/*
 * Checks the state that the infinite, local and spot lights share after construction, and how a
 * light holds its colour. The colour is an object behind a shared pointer: setting a pointer swaps
 * the object, while setting a vector writes into the one currently held, so lights sharing a
 * colour change together.
 */
#include "scene/KRT_ColorF.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_SpotLightF.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_Light_test {

namespace {

// Runs on each light class in turn. It has to return void, because a failing ASSERT leaves the
// function with a plain return.
template <typename T> void ExpectCommonDefaults() {
    T light;
    EXPECT_EQ(light.GetLightID(), -1);
    EXPECT_TRUE(light.GetActive());
    EXPECT_EQ(light.GetTrackingPosition(), nullptr);
    EXPECT_EQ(light.GetTrackingOrientation(), nullptr);
    EXPECT_EQ(light.GetTrackingPositionID(), 0u);
    EXPECT_EQ(light.GetTrackingOrientationID(), 0u);
    EXPECT_EQ(light.GetPosition(), KRT_Vector3D::ZERO);
    // Stops here on null, since the next lines dereference the colour.
    ASSERT_NE(light.GetColor(), nullptr);
    EXPECT_EQ(light.GetColor()->GetDiffuse(), KRT_Vector3D::ZERO);
    EXPECT_EQ(light.GetColor()->GetAlpha(), 1.0f);
    light.SetLightID(3);
    EXPECT_EQ(light.GetLightID(), 3);
}

TEST(KRTLight, NewLightsAreOnBlackAndWithoutDeviceLight) {
    ExpectCommonDefaults<KRT_InfiniteLightF>();
    ExpectCommonDefaults<KRT_LocalLightF>();
    ExpectCommonDefaults<KRT_SpotLightF>();
    KRT_SpotLightF spot;
    EXPECT_EQ(spot.GetAttenuation(), 70.0f);
    EXPECT_EQ(spot.GetAngleSpot(), 180.0f);
    EXPECT_EQ(spot.GetDirection(), KRT_Vector3D::ZERO);
    EXPECT_EQ(KRT_InfiniteLightF().GetDirection(), KRT_Vector3D::ZERO);
}

TEST(KRTLight, ColourVectorWritesIntoWhicheverColourTheLightHolds) {
    KRT_LocalLightF first, second;
    // Keeps the original colour alive after the light switches to another, so it can be checked at
    // the end.
    auto own = first.GetColor();
    first.SetColor(KRT_Vector3D(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(own->GetDiffuse(), KRT_Vector3D(0.1f, 0.2f, 0.3f));

    auto shared = std::make_shared<KRT_ColorF>();
    first.SetColor(shared);
    second.SetColor(shared);
    EXPECT_EQ(first.GetColor(), shared);
    shared->SetDiffuse({1, 0, 0});
    EXPECT_EQ(second.GetColor()->GetDiffuse(), KRT_Vector3D(1, 0, 0));
    // Written through the second light but read through the first: the vector must not replace the
    // shared object with a private one.
    second.SetColor(KRT_Vector3D(0, 1, 0));
    EXPECT_EQ(first.GetColor()->GetDiffuse(), KRT_Vector3D(0, 1, 0));
    EXPECT_EQ(own->GetDiffuse(), KRT_Vector3D(0.1f, 0.2f, 0.3f));
}

TEST(KRTLightDeathTest, ColourObjectsOfAnotherKindAreRefused) {
    KRT_InfiniteLightF light;
    // A null pointer and a material must both end the process with a message containing this text.
    EXPECT_DEATH(light.SetColor(std::shared_ptr<KRT_Color>()), "COLOR_F");
    EXPECT_DEATH(light.SetColor(std::make_shared<KRT_MaterialF>()), "COLOR_F");
}

} // namespace

} // namespace KRT_Light_test
