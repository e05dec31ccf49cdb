/*
 * Exercises a texture's defaults, visitor dispatch, matrix and border-crop setters, and the choice
 * between its own image and an external one. Each test builds its own texture, so no texture state
 * carries over. Refused images are reported through the KRTError singleton if there is one: one
 * test keeps a KRTError alive to read the error number, another requires that none exists.
 */
#include "KRTError.h"
#include "TempDir.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_Texture_test {

namespace {

TEST(KRTTexture, StartsWithDefaultSettings) {
    auto texture = std::make_shared<KRT_TextureF>();
    EXPECT_EQ(texture->GetObjectToken(), TEXTURE_F);
    EXPECT_FALSE(texture->IsLeaf());
    EXPECT_EQ(texture->GetTexCoordGenMode(), 0);
    EXPECT_EQ(texture->GetFilterMode(), 1);
    EXPECT_EQ(texture->GetEnvMode(), 2);
    EXPECT_EQ(texture->GetWrapMode(), 0);
    EXPECT_EQ(texture->GetMipmapFilter(), 0);
    EXPECT_EQ(texture->GetBlendValue(), 0.0f);
    // Already raised on a new texture, so a test of what raises it has to lower it first.
    EXPECT_TRUE(*texture->GetUpdateFlagAddress());
    EXPECT_FALSE(texture->GetAutoScaleForImage());
    EXPECT_FALSE(texture->GetOriginalAutoScaleForImage());
    EXPECT_EQ(texture->GetTextureMatrixScaling(), KRT_Vector2D(1, 1));
    EXPECT_EQ(texture->GetTextureMatrixPosition(), KRT_Vector2D(0, 0));
    EXPECT_EQ(texture->GetTextureMatrixRotation(), KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(texture->GetImage(), nullptr);
    EXPECT_EQ(texture->GetTextureMatrix(), nullptr);
    EXPECT_EQ(texture->RecalculateHash(), 0u);

    // The matrix is made on demand: null until this call. The second call must return the same
    // object, so that references already handed out keep pointing at the texture's matrix.
    KRT_Matrix& matrix = texture->CreateTextureMatrix();
    EXPECT_EQ(texture->GetTextureMatrix(), &matrix);
    EXPECT_EQ(&texture->CreateTextureMatrix(), &matrix);
}

TEST(KRTTexture, AcceptVisitsAsTexture) {
    // Only the texture callback records anything, so a dispatch to another callback would leave
    // seen null and fail the comparison.
    struct Recorder : KRT_VisitorBase {
        std::shared_ptr<KRT_Texture> seen;
        void VisitTexture(std::shared_ptr<KRT_Texture> t) override { seen = t; }
    } recorder;
    auto texture = std::make_shared<KRT_TextureF>();
    texture->Accept(recorder);
    EXPECT_EQ(recorder.seen.get(), texture.get());
}

TEST(KRTTexture, MatrixSettersDoNotRaiseTheUpdateFlag) {
    KRT_TextureF texture;
    *texture.GetUpdateFlagAddress() = false;
    texture.SetTextureMatrixPosition({1, 2});
    texture.SetTextureMatrixRotation({3, 4, 5});
    texture.SetTextureMatrixScaling({6, 7});
    texture.SetTextureMatrixCenter({8, 9});
    // Code that uses these setters and wants the flag raised has to raise it itself, as with a
    // write through GetDataPointer, which hands out the flag's address for that.
    EXPECT_FALSE(*texture.GetUpdateFlagAddress());
    EXPECT_EQ(texture.GetTextureMatrixCenter(), KRT_Vector2D(8, 9));
    EXPECT_EQ(texture.GetTextureMatrixRotation(), KRT_Vector3D(3, 4, 5));
}

TEST(KRTTexture, BorderCropIsKeptAsSigned16Bits) {
    KRT_TextureF texture;
    texture.SetBorderCropWidth(-3);
    // Too large for 16 bits: 70000 wraps to 4464, which is still positive as a signed value.
    texture.SetBorderCropHeight(70000);
    EXPECT_EQ(texture.GetBorderCropWidth(), -3);
    EXPECT_EQ(texture.GetBorderCropHeight(), 70000 - 65536);
}

TEST(KRTTexture, TakesImagesAndRefusesOtherObjects) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    KRT_TextureF texture;
    auto image = std::make_shared<KRT_Image>();
    auto video = std::make_shared<KRT_Image>();
    // An image marked as video is accepted like a plain one.
    video->SetVideo(true);

    EXPECT_TRUE(texture.SetImage(image));
    EXPECT_EQ(texture.GetImage(), image);
    EXPECT_TRUE(texture.SetImage(video));
    EXPECT_EQ(texture.GetImage(), video);

    // What a damaged file can hand over: another kind of object, or nothing.
    log.GetLastErrorID();
    EXPECT_FALSE(texture.SetImage(std::make_shared<KRT_GeometryFGL>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(texture.SetImage(nullptr));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    // Both refusals left the last accepted image in place.
    EXPECT_EQ(texture.GetImage(), video);
}

TEST(KRTTexture, RefusingWorksWithoutALogService) {
    // The singleton is process-wide, so a KRTError still alive from elsewhere would make this test
    // meaningless; it stops instead.
    ASSERT_EQ(KRTError::getSingletonPtr(), nullptr);
    KRT_TextureF texture;
    EXPECT_FALSE(texture.SetImage(std::make_shared<KRT_TextureF>()));
}

TEST(KRTTexture, ExternalImageTakesPrecedence) {
    KRT_TextureF texture;
    auto own = std::make_shared<KRT_Image>();
    auto first = std::make_shared<KRT_Image>();
    auto second = std::make_shared<KRT_Image>();
    texture.SetImage(own);
    texture.SetExternalImage(first);
    EXPECT_EQ(texture.GetImage(), first);
    // The external image hides the own one without replacing it, which makes the fallback at the
    // end possible.
    EXPECT_EQ(texture.GetOwnImage(), own);

    // What a control channel and the update pass do to switch images.
    texture.SetExternalImageName(L"logo");
    texture.SetChangeExternalImage(true);
    // Asking for a change does not drop the current image: first stays visible until another
    // external image is set.
    EXPECT_EQ(texture.GetImage(), first);
    texture.SetExternalImage(second);
    texture.SetChangeExternalImage(false);
    EXPECT_EQ(texture.GetImage(), second);
    EXPECT_EQ(texture.GetExternalImageName(), L"logo");

    // Null removes the external image, and GetImage returns to the own one.
    texture.SetExternalImage(nullptr);
    EXPECT_EQ(texture.GetImage(), own);
}

} // namespace

} // namespace KRT_Texture_test
