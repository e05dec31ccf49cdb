// A simulated particle system drawn through the OpenGL device, both from the shared
// arrays and particle by particle, read back as pixels.
#include <epoxy/gl.h>

#include "ParticleDeviceTest.h"

#include "render/KRT_Particle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace KRT_Particle_gl_test {

namespace {

// With clip space running from -1 to 1, one unit covers 32 of these pixels.
constexpr int kSize = 64;

class ParticleSystemGL : public quelm::test::ParticleDeviceTest {
protected:
    ParticleSystemGL() : ParticleDeviceTest(kSize) {}

    static std::vector<uint8_t> Frame() {
        std::vector<uint8_t> frame(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    }
    // Rows from glReadPixels start at the bottom, so y counts upwards; the pointer is valid only
    // while the frame vector lives.
    static const uint8_t* At(const std::vector<uint8_t>& frame, int x, int y) {
        return &frame[static_cast<size_t>(y * kSize + x) * 4];
    }
};

TEST_F(ParticleSystemGL, BornParticleIsDrawnFromArraysAndOneByOne) {
    for (int useArray : {1, 0}) {
        // Seeding before each pass gives both drawing paths the same sequence from std::rand.
        std::srand(1);
        auto e = std::make_shared<KRT_Particle>(true);
        e->SetNumberOfParticle(8);
        e->SetBirthRate(60.0f); // one particle in the first 0.02 s frame
        e->SetLifeTime(10.0f);
        // Birth and death sizes are equal, so the quad has the same size at any age and the
        // sampled pixels can be fixed.
        e->SetSizeBirthX(0.5f);
        e->SetSizeBirthY(0.25f);
        e->SetSizeDeathX(0.5f);
        e->SetSizeDeathY(0.25f);
        e->SetUseArray(useArray);
        std::vector<uint8_t> band(KRT_Particle::COLOR_BAND_BYTES, 0);
        for (size_t i = 0; i < band.size(); i += 3)
            band[i + 1] = 255; // green all life long
        e->SetColorBandTable(band.data(), static_cast<int>(band.size()));
        std::vector<float> curve(KRT_Particle::ALPHA_CURVE_ENTRIES, 1.0f);
        // The length is passed in bytes, not in entries, hence the factor sizeof(float).
        e->SetAlphaCurveTable(curve.data(), static_cast<int>(curve.size() * sizeof(float)));

        KRT_Matrix world = KRT_Matrix::IDENTITY;
        ASSERT_TRUE(e->UpdateParticle(nullptr, &world, nullptr, 0.02f));
        ASSERT_EQ(e->GetActiveParticleCount(), 1);

        // Blue 0.25 is stored as 0.25 * 255 = 63.75, rounded to the 64 expected outside the quad.
        glClearColor(0.0f, 0.0f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(e->Render(&m_device, 1, 1.0f));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << useArray;
        EXPECT_EQ(e->GetCurrentNumberOfParticle(), 1);

        // A quad of 0.5 x 0.25 half sizes around the origin: 32 x 16 pixels.
        const std::vector<uint8_t> frame = Frame();
        // The quad spans x 16 to 48 and y 24 to 40, so the last two points lie near opposite
        // corners. With width and height swapped, x would span only 24 to 40 and both would miss.
        for (auto [x, y] : {std::pair{32, 32}, {20, 28}, {44, 36}}) {
            const uint8_t* p = At(frame, x, y);
            EXPECT_EQ(p[0], 0) << useArray << " " << x << "," << y;
            EXPECT_EQ(p[1], 255) << useArray << " " << x << "," << y;
        }
        // One point above the quad and one on either side; (32, 44) would be covered if the two
        // sizes were swapped.
        for (auto [x, y] : {std::pair{32, 44}, {10, 32}, {54, 32}}) {
            const uint8_t* p = At(frame, x, y);
            EXPECT_EQ(p[1], 0) << useArray << " " << x << "," << y;
            EXPECT_EQ(p[2], 64) << useArray << " " << x << "," << y;
        }
        // Starts as false so that a query that writes nothing cannot pass the check.
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_EQ(depthMask, GL_TRUE); // restored after drawing
    }
}

} // namespace

} // namespace KRT_Particle_gl_test
