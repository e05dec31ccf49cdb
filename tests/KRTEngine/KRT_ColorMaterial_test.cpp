/*
 * Checks the plain colour and the full material, which share the diffuse and alpha interface and
 * the rule for transparency. Besides the values, the tests pin down the memory layout, because the
 * fields are read as runs of four floats starting at a vector's x.
 */
#include "scene/KRT_ColorF.h"
#include "scene/KRT_MaterialF.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KRT_ColorMaterial_test {

namespace {

TEST(KRTColorMaterial, NewObjectsHaveTheirDefaults) {
    KRT_ColorF color;
    EXPECT_EQ(color.GetDiffuse(), KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(color.GetAlpha(), 1.0f);
    EXPECT_FALSE(color.GetTransparent());

    KRT_MaterialF material;
    EXPECT_EQ(material.GetAmbient(), KRT_Vector3D(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(material.GetDiffuse(), KRT_Vector3D(1, 1, 1));
    EXPECT_EQ(material.GetSpecular(), KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(material.GetEmission(), KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(material.GetShininess(), 1.0f);
    EXPECT_EQ(material.GetAlpha(), 1.0f);
    EXPECT_FALSE(material.GetTransparent());
    EXPECT_EQ(material.RecalculateHash(), 0u);
}

// The rule is "not equal to 1", not "less than 1": 1.5 and NaN would count as opaque under the
// latter.
TEST(KRTColorMaterial, OnlyAnAlphaOfExactlyOneIsOpaque) {
    const struct {
        float alpha;
        bool transparent;
    } cases[] = {{1.0f, false}, {0.999f, true}, {0.0f, true}, {1.5f, true}, {NAN, true}};
    for (const auto& c : cases) {
        KRT_ColorF color;
        KRT_MaterialF material;
        color.SetAlpha(c.alpha);
        material.SetAlpha(c.alpha);
        EXPECT_EQ(color.GetTransparent(), c.transparent) << c.alpha;
        EXPECT_EQ(material.GetTransparent(), c.transparent) << c.alpha;
    }
}

TEST(KRTColorMaterial, DeviceReadsColoursAsQuadruples) {
    KRT_ColorF color;
    color.SetDiffuse({0.25f, 0.5f, 0.75f});
    color.SetAlpha(0.125f);
    // Index 3 reaches past the vector's three floats, so alpha has to follow the diffuse colour
    // directly, without padding.
    const float* rgba = &color.GetDiffuse().x;
    EXPECT_EQ(rgba[3], 0.125f);
    EXPECT_EQ(color.GetRed(), 0.25f);
    EXPECT_EQ(color.GetGreen(), 0.5f);
    EXPECT_EQ(color.GetBlue(), 0.75f);

    // Each quadruple's fourth float is the first component of the next field.
    KRT_MaterialF material;
    // Consecutive values make each neighbour recognisable: ambient is followed by 2, specular by 5
    // and emission by 8. Reordering these members or putting another one between them breaks the
    // checks below.
    material.SetSpecular({2, 3, 4});
    material.SetEmission({5, 6, 7});
    material.SetShininess(8);
    EXPECT_EQ((&material.GetAmbient().x)[3], 2.0f);
    EXPECT_EQ((&material.GetSpecular().x)[3], 5.0f);
    EXPECT_EQ((&material.GetEmission().x)[3], 8.0f);
}

TEST(KRTColorMaterial, EachMaterialOwnsItsInnerColour) {
    KRT_MaterialF a, b;
    a.SetDiffuse({0.2f, 0.3f, 0.4f});
    a.SetAlpha(0.5f);
    EXPECT_EQ(a.GetDiffuse(), KRT_Vector3D(0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(a.GetTransparent());
    EXPECT_EQ(b.GetDiffuse(), KRT_Vector3D(1, 1, 1));
    EXPECT_FALSE(b.GetTransparent());
}

} // namespace

} // namespace KRT_ColorMaterial_test
