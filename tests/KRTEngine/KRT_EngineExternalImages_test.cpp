// The images that pages and commands load under names of their own: the engine keeps to the
// settings' bound in images and in pixel bytes, letting the ones added longest ago go.
#include "EngineTest.h"

#include "KRTConfig.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KRT_EngineExternalImages_test {

namespace {

// An RGBA still of side x side pixels: side * side * 4 bytes.
std::shared_ptr<KRT_Image> Picture(uint16_t side) {
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(KRT_Image::PIXEL_RGBA8);
    image->SetWidth(side);
    image->SetHeight(side);
    EXPECT_TRUE(image->SetPixelData(std::vector<uint8_t>(size_t{side} * side * 4, 7)));
    return image;
}

class EngineExternalImages : public quelm::test::EngineTest {
protected:
    // Those of the names the engine still holds.
    std::vector<std::wstring> Held(const std::vector<std::wstring>& names) {
        std::vector<std::wstring> held;
        for (const std::wstring& name : names)
            if (m_engine->GetExternalImage(name))
                held.push_back(name);
        return held;
    }
};

TEST_F(EngineExternalImages, OldestImagesGoPastTheBoundInBytesOrInImages) {
    KRTConfig& config = KRTConfig::getSingleton();
    const uint64_t each = 64 * 64 * 4;
    config.SetMaxExternalImageBytes(3 * each);
    const std::vector<std::wstring> names{L"a", L"b", L"c", L"d", L"e"};
    for (const std::wstring& name : names)
        EXPECT_EQ(m_engine->AddExternalImage(name, Picture(64)), 1);
    EXPECT_EQ(Held(names), (std::vector<std::wstring>{L"c", L"d", L"e"}));

    // Loaded again, an image counts as the newest.
    m_engine->AddExternalImage(L"c", Picture(64));
    m_engine->AddExternalImage(L"f", Picture(64));
    EXPECT_EQ(Held({L"c", L"d", L"e", L"f"}), (std::vector<std::wstring>{L"c", L"e", L"f"}));

    config.SetMaxExternalImages(2);
    m_engine->AddExternalImage(L"g", Picture(8));
    EXPECT_EQ(Held({L"c", L"e", L"f", L"g"}), (std::vector<std::wstring>{L"f", L"g"}));

    // The newest stays even alone past the bytes; a texture that shows a dropped image
    // keeps it.
    const std::shared_ptr<KRT_Image> shown = m_engine->GetExternalImage(L"f");
    m_engine->AddExternalImage(L"huge", Picture(128));
    EXPECT_EQ(Held({L"f", L"g", L"huge"}), (std::vector<std::wstring>{L"huge"}));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetPixelDataSize(), each);
}

} // namespace

} // namespace KRT_EngineExternalImages_test
