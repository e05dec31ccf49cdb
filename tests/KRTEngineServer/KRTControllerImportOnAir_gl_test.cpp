// The whole road by command: a package that the package writer (tools/krtpack) made,
// served by Python's http.server on 127.0.0.1, is imported through its index by the
// controller's import worker, loaded, taken in on a channel by the general worker, all
// queued on one pipe as the page queues them, and drawn on Mesa by the frame loop: the
// pixels read back show the square.
#include <epoxy/gl.h>

#include "ImportCommandSupport.h"

#include "output/KRT_IdGenerator.h"
#include "playback/KRT_IPlayableObject.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace KRTControllerImportOnAir_gl_test {

namespace {

using namespace quelm::test::import_commands;
using Pixel = std::array<int, 3>;

constexpr uint32_t kScene = 300;

class KRTControllerImportOnAir : public ImportCommandTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;

    unsigned Width() const override { return kWidth; }
    unsigned Height() const override { return kHeight; }

    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
};

TEST_F(KRTControllerImportOnAir, APackageImportedByCommandIsShownOnAir) {
    ServePackage("square", Square());
    const std::wstring name = L"square";
    const uint32_t instance = KRT_IdGenerator::GeneratePlayableObjectID(m_station, kScene, name);

    // Nothing is drawn before.
    m_now += 0.04;
    ASSERT_EQ(m_engine->Run(kWindow, 0), 1);
    EXPECT_LT(At(kWidth / 2 - 4, kHeight / 2)[0] + At(kWidth / 2 + 4, kHeight / 2)[2], 60);

    ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow,
                                                 Url("/package/on-air/square"), kScene),
              1);
    ASSERT_EQ(m_controller->ExecuteLoadCommand(kPipe, m_station, kScene, name), 1);
    ASSERT_EQ(m_controller->ExecuteTakeInCommand(kPipe, m_station, kChannel, 0, instance), 1);
    ASSERT_TRUE(WaitFor([&] {
        const auto object = m_engine->GetPlayableObject(m_station, kChannel, 0u);
        return object && object->Id() == instance;
    }));
    EXPECT_EQ(m_engine->GetPlayableObject(instance)->Status(), KRT_PLAYABLE_ACTIVE);
    ASSERT_TRUE(WaitForCountedEntries(1));
    EXPECT_EQ(m_downloads.Count(m_station, kWindow), 0);
    // The index came first, then the whole package from the same address.
    EXPECT_EQ(
        RequestsTo("/package/on-air/square"),
        nlohmann::json::parse(
            R"([["GET", "/package/on-air/square", ""], ["GET", "/package/on-air/square", ""]])"));

    m_now += 0.04;
    ASSERT_EQ(m_engine->Run(kWindow, 0), 1);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The square spans a quarter of the view's width in the middle: red on its left, blue
    // on its right, the background black around it.
    std::vector<int> lit;
    for (int x = 0; x < kWidth; ++x) {
        const Pixel p = At(x, kHeight / 2);
        if (p[0] + p[1] + p[2] > 60)
            lit.push_back(x);
    }
    ASSERT_GE(lit.size(), 10u);
    EXPECT_NEAR(lit.front(), kWidth / 2 - kWidth / 8, 3);
    EXPECT_NEAR(lit.back(), kWidth / 2 + kWidth / 8, 3);
    const Pixel left = At(lit.front() + 2, kHeight / 2);
    const Pixel right = At(lit.back() - 2, kHeight / 2);
    EXPECT_GT(left[0], 150);
    EXPECT_LT(left[2], 100);
    EXPECT_GT(right[2], 150);
    EXPECT_LT(right[0], 100);
    const Pixel corner = At(2, 2);
    EXPECT_LT(corner[0] + corner[1] + corner[2], 30);
}

} // namespace

} // namespace KRTControllerImportOnAir_gl_test
