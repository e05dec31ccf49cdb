// Meshes, image planes and video layers drawn by the device, checked as pixels Mesa
// rendered and as the bytes of the vertex buffers.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "GLCacheCheck.h"
#include "TempDir.h"

#include "KRTError.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_ImagePlane.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KRT_GraphicsOGLDrawing_gl_test {

namespace {

using Pixel = std::array<int, 3>;

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// A square of NDC -0.5..0.5 as two indexed triangles.
std::shared_ptr<KRT_GeometryFGL> Square(std::vector<uint32_t> colors) {
    auto mesh = std::make_shared<KRT_GeometryFGL>();
    mesh->SetVertexPointer(
        std::vector<float>{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
    mesh->SetIndexPointer(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    if (!colors.empty())
        mesh->SetColorPointer(std::move(colors));
    mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    return mesh;
}

// An RGBA picture whose left half is one colour and right half another.
std::shared_ptr<KRT_Image> Picture(int width, int height, uint32_t left, uint32_t right) {
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(KRT_Image::PIXEL_RGBA8);
    image->SetWidth(static_cast<uint16_t>(width));
    image->SetHeight(static_cast<uint16_t>(height));
    image->SetContentWidth(static_cast<uint16_t>(width));
    image->SetContentHeight(static_cast<uint16_t>(height));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t color = x < width / 2 ? left : right;
            for (int c = 0; c < 4; ++c)
                pixels.push_back(static_cast<uint8_t>(color >> (8 * c)));
        }
    EXPECT_TRUE(image->SetPixelData(std::move(pixels)));
    return image;
}

class DrawingGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << m_context.Error();
        m_device.Init();
        glViewport(0, 0, kWidth, kHeight);
        for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
            glMatrixMode(mode);
            glLoadIdentity();
        }
        // The cache skips a mode it believes current, so GL must really be in it.
        glMatrixMode(GL_MODELVIEW);
        m_device.GetGLCache().CACHEglMatrixMode(GL_MODELVIEW);
    }
    void TearDown() override {
        m_device.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    static void ClearTo(float red, float green, float blue) {
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static void ExpectColor(int x, int y, Pixel expected, int tolerance = 2) {
        const Pixel got = At(x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], expected[c], tolerance)
                << "pixel (" << x << ", " << y << ") channel " << c;
    }
    // The alpha bytes held by the mesh's colour buffer.
    static std::vector<int> BufferAlphas(const KRT_GeometryFGL& mesh) {
        std::vector<uint32_t> colors(static_cast<size_t>(mesh.GetColorCount()));
        glBindBuffer(GL_ARRAY_BUFFER, mesh.GetVBOColor());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(colors.size() * 4),
                           colors.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        std::vector<int> alphas;
        for (uint32_t c : colors)
            alphas.push_back(static_cast<int>(c >> 24));
        return alphas;
    }
    bool CacheBlendMatchesGL() {
        return m_device.GetGLCache().IsFlagSet(KRT_GLCache::BIT_BLEND) ==
               (glIsEnabled(GL_BLEND) == GL_TRUE);
    }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;
    KRTError m_log;
    quelm::test::ScopedCacheDir m_cache;
    quelm::test::EglTestContext m_context{kWidth, kHeight};
    KRT_GraphicsOGL m_device;
};

TEST_F(DrawingGL, FadedMeshRebuildsWheneverTheAlphaChanges) {
    auto mesh = Square(
        {Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 128), Rgba(255, 0, 0, 128), Rgba(255, 0, 0, 128)});
    ASSERT_EQ(m_device.CreateGeometry(mesh), 1);
    m_device.EnableBlending(true);
    m_device.SetBlendFactor(11, 12);
    m_device.EnableLighting(false);

    const struct {
        float alpha;
        std::vector<int> bytes;
        float recorded;
    } steps[] = {
        {0.5f, {127, 64, 64, 64}, 0.5f},    {1.0f, {255, 128, 128, 128}, 1.0f},
        {0.5f, {127, 64, 64, 64}, 0.5f},    {0.0f, {127, 64, 64, 64}, 0.5f}, // alpha 0: as built
        {2.0f, {255, 128, 128, 128}, 1.0f}, {-1.0f, {0, 0, 0, 0}, -1.0f},
    };
    for (const auto& step : steps) {
        ClearTo(0, 0, 0);
        EXPECT_EQ(m_device.RenderGeometry(mesh, step.alpha, nullptr, KRT_RENDER_OPAQUE), 1);
        EXPECT_EQ(BufferAlphas(*mesh), step.bytes) << "alpha " << step.alpha;
        EXPECT_EQ(mesh->GetCurrentVertexColorAlpha(), step.recorded);
    }
    // The source colours are never changed by fading.
    EXPECT_EQ(mesh->GetColorPointer()[1] >> 24, 128u);

    // The centre lies on the diagonal from the alpha-255 corner to an alpha-128 one.
    ClearTo(0, 0, 0);
    m_device.RenderGeometry(mesh, 1.0f, nullptr, KRT_RENDER_OPAQUE);
    ExpectColor(80, 45, {191, 0, 0}, 4);
    ExpectColor(10, 10, {0, 0, 0});
    ClearTo(0, 0, 0);
    m_device.RenderGeometry(mesh, 0.5f, nullptr, KRT_RENDER_OPAQUE);
    ExpectColor(80, 45, {95, 0, 0}, 4);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << "colour array off after drawing";
}

TEST_F(DrawingGL, MeshWithoutColoursUsesTheCurrentColour) {
    auto mesh = Square({});
    ASSERT_EQ(m_device.CreateGeometry(mesh), 1);
    ClearTo(0, 0, 0);
    m_device.SetDefaultColorMaterial(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(m_device.RenderGeometry(mesh, 0.5f, nullptr, KRT_RENDER_OPAQUE), 1);
    ExpectColor(80, 45, {0, 255, 0});
    ExpectColor(30, 45, {0, 0, 0});
    GLfloat normal[4] = {};
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_EQ(normal[2], 1.0f);
}

TEST_F(DrawingGL, MeshReadingOutsideItsArraysIsRefused) {
    // Both drawn once as made: the check that passed then must not be taken for the arrays
    // changed afterwards.
    auto indices = Square({});
    ASSERT_EQ(m_device.CreateGeometry(indices), 1);
    EXPECT_EQ(m_device.RenderGeometry(indices, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    indices->SetIndexPointer(std::vector<uint16_t>{0, 1, 9});

    auto grown = Square({});
    ASSERT_EQ(m_device.CreateGeometry(grown), 1);
    EXPECT_EQ(m_device.RenderGeometry(grown, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    grown->SetVertexPointer(std::vector<float>(3 * 400, 0.25f)); // buffer holds 4 vertices
    grown->SetIndexPointer(std::vector<uint16_t>{0, 1, 399});

    auto notReady = Square({});
    m_device.SetDefaultColorMaterial(1.0f, 1.0f, 1.0f, 1.0f);
    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderGeometry(indices, 1.0f, nullptr, KRT_RENDER_OPAQUE), 0);
    EXPECT_EQ(m_device.RenderGeometry(grown, 1.0f, nullptr, KRT_RENDER_OPAQUE), 0);
    EXPECT_EQ(m_device.RenderGeometry(notReady, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    ExpectColor(80, 45, {0, 0, 0});
}

TEST_F(DrawingGL, MeshesKeepTheirArraysPointedAndFollowAnIndexListSwappedAfterTheUpload) {
    auto square = Square({});
    ASSERT_EQ(m_device.CreateGeometry(square), 1);
    ASSERT_NE(square->GetVBOIndex(), 0u);
    m_device.SetDefaultColorMaterial(0.0f, 1.0f, 0.0f, 1.0f);
    for (int pass = 0; pass < 2; ++pass) {
        ClearTo(0, 0, 0);
        EXPECT_EQ(m_device.RenderGeometry(square, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
        ExpectColor(60, 35, {0, 255, 0});
        ExpectColor(100, 55, {0, 255, 0});
        // Indices from the element buffer; nothing is unbound after the draw.
        EXPECT_EQ(quelm::test::GLGetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING),
                  static_cast<GLint>(square->GetVBOIndex()));
        EXPECT_EQ(quelm::test::GLGetInt(GL_VERTEX_ARRAY_BUFFER_BINDING),
                  static_cast<GLint>(square->GetVBOVertex()));
        quelm::test::ExpectDrawStatesMatchContext(m_device.GetDrawStateCache(), "square");
    }

    // A new list without a new upload (as a channel may install): drawn from memory, so
    // only the lower-left triangle shows.
    square->SetIndexPointer(std::vector<uint16_t>{0, 1, 3});
    EXPECT_FALSE(square->IsIndexBufferCurrent());
    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderGeometry(square, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    ExpectColor(60, 35, {0, 255, 0});
    ExpectColor(100, 55, {0, 0, 0});
    EXPECT_EQ(quelm::test::GLGetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    quelm::test::ExpectDrawStatesMatchContext(m_device.GetDrawStateCache(), "from memory");

    // A picture plane points the arrays at memory; the next mesh points them back.
    auto image = Picture(4, 4, Rgba(0, 0, 255, 255), Rgba(0, 0, 255, 255));
    ASSERT_EQ(m_device.CreateImage(image), 1);
    KRT_ImagePlane plane;
    plane.SetImage(image);
    m_device.RenderPlaneImage(plane, 1.0f, 1.0f, false);
    auto other = Square({});
    ASSERT_EQ(m_device.CreateGeometry(other), 1);
    m_device.EnableTexture(false);
    m_device.SetDefaultColorMaterial(1.0f, 0.0f, 0.0f, 1.0f);
    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderGeometry(other, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    ExpectColor(60, 35, {255, 0, 0});
    ExpectColor(100, 55, {255, 0, 0});
    ExpectColor(10, 10, {0, 0, 0});
    quelm::test::ExpectDrawStatesMatchContext(m_device.GetDrawStateCache(), "after the plane");

    // Given back and made again: new names, and the arrays follow them.
    m_device.ReleaseGeometry(other);
    ASSERT_EQ(m_device.CreateGeometry(other), 1);
    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderGeometry(other, 1.0f, nullptr, KRT_RENDER_OPAQUE), 1);
    ExpectColor(60, 35, {255, 0, 0});
    quelm::test::ExpectDrawStatesMatchContext(m_device.GetDrawStateCache(), "made again");
}

TEST_F(DrawingGL, MaterialsSendWhatDiffersAndAllOfItAfterVertexColours) {
    const auto material = [](KRT_Vector3D diffuse) {
        auto m = std::make_shared<KRT_MaterialF>();
        m->SetAmbient({0.25f, 0.5f, 0.75f});
        m->SetDiffuse(diffuse);
        m->SetSpecular({0.1f, 0.2f, 0.3f});
        m->SetEmission({0.0f, 0.0f, 0.0f});
        m->SetShininess(0.5f);
        m->SetAlpha(1.0f);
        return m;
    };
    const auto expectMaterial = [](GLenum name, std::vector<float> expected, const char* what) {
        for (const GLenum face : {GL_FRONT, GL_BACK}) {
            GLfloat value[4] = {};
            glGetMaterialfv(face, name, value);
            EXPECT_EQ(std::vector<float>(value, value + expected.size()), expected) << what;
        }
    };
    auto first = material({1.0f, 0.0f, 0.0f});
    auto second = material({0.0f, 1.0f, 0.0f});
    m_device.RenderMaterial(first, 1.0f);
    m_device.RenderMaterial(second, 1.0f);
    expectMaterial(GL_AMBIENT, {0.25f, 0.5f, 0.75f, 1.0f}, "shared ambient");
    expectMaterial(GL_DIFFUSE, {0.0f, 1.0f, 0.0f, 1.0f}, "second diffuse");
    expectMaterial(GL_SHININESS, {64.0f}, "shininess");
    m_device.RenderMaterial(second, 0.5f);
    expectMaterial(GL_DIFFUSE, {0.0f, 1.0f, 0.0f, 0.5f}, "alpha");

    // Vertex colours rewrite ambient and diffuse through colour material while the mesh is
    // drawn; the next material puts every value back, the unchanged ambient included.
    auto coloured = Square({Rgba(255, 255, 0, 255), Rgba(255, 255, 0, 255),
                            Rgba(255, 255, 0, 255), Rgba(255, 255, 0, 255)});
    ASSERT_EQ(m_device.CreateGeometry(coloured), 1);
    m_device.RenderGeometry(coloured, 1.0f, nullptr, KRT_RENDER_OPAQUE);
    m_device.RenderMaterial(first, 1.0f);
    expectMaterial(GL_AMBIENT, {0.25f, 0.5f, 0.75f, 1.0f}, "ambient after vertex colours");
    expectMaterial(GL_DIFFUSE, {1.0f, 0.0f, 0.0f, 1.0f}, "diffuse after vertex colours");

    // Without indices nothing is drawn and colour material stays on: any colour set then
    // rewrites the material, so a material is sent whole every time.
    auto unindexed = Square({Rgba(0, 0, 255, 255), Rgba(0, 0, 255, 255), Rgba(0, 0, 255, 255),
                             Rgba(0, 0, 255, 255)});
    unindexed->SetIndexPointer(std::vector<uint16_t>{});
    ASSERT_EQ(m_device.CreateGeometry(unindexed), 1);
    m_device.RenderGeometry(unindexed, 1.0f, nullptr, KRT_RENDER_OPAQUE);
    ASSERT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    m_device.RenderMaterial(first, 1.0f);
    m_device.SetDefaultColorMaterial(0.0f, 0.0f, 1.0f, 1.0f);
    m_device.GetGLCache().DisableColorMaterial();
    m_device.RenderMaterial(first, 1.0f);
    expectMaterial(GL_AMBIENT, {0.25f, 0.5f, 0.75f, 1.0f}, "ambient after a colour");
    expectMaterial(GL_DIFFUSE, {1.0f, 0.0f, 0.0f, 1.0f}, "diffuse after a colour");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawingGL, ImagePlaneScalesAboutTheCentreAndRestoresStates) {
    auto image = Picture(4, 4, Rgba(0, 0, 255, 255), Rgba(0, 0, 255, 255));
    ASSERT_EQ(m_device.CreateImage(image), 1);
    KRT_ImagePlane plane;
    plane.SetImage(image);

    ClearTo(0, 0, 0);
    m_device.EnableBlending(true);
    EXPECT_EQ(m_device.RenderPlaneImage(plane, 2.0f, 1.0f, false), 1);
    // Half width in the middle: columns 40 to 119 of 160.
    ExpectColor(39, 45, {0, 0, 0});
    ExpectColor(40, 45, {0, 0, 255});
    ExpectColor(119, 45, {0, 0, 255});
    ExpectColor(120, 45, {0, 0, 0});
    ExpectColor(80, 0, {0, 0, 255});
    EXPECT_TRUE(CacheBlendMatchesGL());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));

    // With blending, a half-transparent picture mixes with what is there.
    auto translucent = Picture(4, 4, Rgba(0, 0, 255, 128), Rgba(0, 0, 255, 128));
    ASSERT_EQ(m_device.CreateImage(translucent), 1);
    plane.SetImage(translucent);
    m_device.SetBlendFactor(11, 12);
    ClearTo(1, 0, 0);
    m_device.RenderPlaneImage(plane, 1.0f, 1.0f, true);
    EXPECT_TRUE(CacheBlendMatchesGL());
    ExpectColor(80, 45, {127, 0, 128}, 3);
}

// A compressed picture asks the driver for no mipmaps (it would decompress the whole picture,
// filter and compress again): the texture is its level 0 alone, and complete for a mipmapped
// filter too, so it draws minified as itself.
TEST_F(DrawingGL, CompressedPictureIsAWholeTextureWithoutDriverMipmaps) {
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(KRT_Image::PIXEL_DXT1);
    image->SetWidth(64);
    image->SetHeight(64);
    // Every 4 x 4 block red: colours F800 and 001F, every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 16 * 16; ++i)
        blocks.insert(blocks.end(), block, block + 8);
    ASSERT_TRUE(image->SetPixelData(std::move(blocks)));
    ASSERT_EQ(m_device.CreateImage(image), 1);
    ASSERT_NE(image->GetTextureName(), 0u);

    glBindTexture(GL_TEXTURE_2D, image->GetTextureName());
    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(maxLevel, 0);
    GLint secondLevelWidth = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &secondLevelWidth);
    EXPECT_EQ(secondLevelWidth, 0) << "no mipmap was built";

    // Drawn minified (64 texels onto 16 pixels) with a mipmapped filter: an incomplete
    // texture would leave texturing off and the quad white.
    ClearTo(0, 0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    const float half = 16.0f / kWidth;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-half, -half);
    glTexCoord2f(1, 0);
    glVertex2f(half, -half);
    glTexCoord2f(1, 1);
    glVertex2f(half, half);
    glTexCoord2f(0, 1);
    glVertex2f(-half, half);
    glEnd();
    ExpectColor(kWidth / 2, kHeight / 2, {255, 0, 0}, 8);
    glDisable(GL_TEXTURE_2D);
}

class VideoLayerGL : public DrawingGL {
protected:
    std::shared_ptr<KRT_DVEContainer> Layer(const std::shared_ptr<KRT_Image>& image) {
        auto texture = std::make_shared<KRT_TextureF>();
        texture->SetImage(image);
        auto dve = std::make_shared<KRT_DVEContainer>();
        dve->SetTexture(texture);
        dve->SetSizeX(1.0f);
        dve->SetSizeY(1.0f);
        dve->SetAlpha(1.0f);
        return dve;
    }
    KRT_RenderViewport Viewport(int width, int height) {
        KRT_RenderViewport viewport;
        viewport.SetSize(width, height);
        glViewport(0, 0, width, height);
        return viewport;
    }
};

TEST_F(VideoLayerGL, StillPictureFillsTheFrameWithCropsOnBothRectangleAndTexture) {
    auto still = Picture(64, 64, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255));
    ASSERT_EQ(m_device.CreateImage(still), 1);
    auto dve = Layer(still);
    KRT_RenderViewport viewport = Viewport(160, 90);

    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 1);
    ExpectColor(0, 45, {255, 0, 0});
    ExpectColor(78, 45, {255, 0, 0});
    ExpectColor(82, 45, {0, 255, 0});
    ExpectColor(159, 89, {0, 255, 0});

    // A quarter cropped on the left: rectangle and picture start a quarter in.
    dve->SetCropLeft(0.25f);
    dve->SetCropTop(0.5f);
    ClearTo(0, 0, 0);
    m_device.RenderDVEContainer(dve, &viewport);
    ExpectColor(39, 20, {0, 0, 0});
    ExpectColor(41, 20, {255, 0, 0});
    ExpectColor(78, 20, {255, 0, 0});
    ExpectColor(82, 20, {0, 255, 0});
    ExpectColor(100, 60, {0, 0, 0}); // top half cropped away
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(VideoLayerGL, FourByThreeViewportWidensTheFrame) {
    auto still = Picture(64, 64, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255));
    ASSERT_EQ(m_device.CreateImage(still), 1);
    auto dve = Layer(still);
    dve->SetCropLeft(0.25f);
    KRT_RenderViewport viewport = Viewport(120, 90);

    ClearTo(0, 0, 0);
    m_device.RenderDVEContainer(dve, &viewport);
    // x scaled by 4/3: the cut at -0.5 lands at -2/3, pixel 20 of 120.
    ExpectColor(19, 45, {0, 0, 0});
    ExpectColor(21, 45, {255, 0, 0});
    ExpectColor(58, 45, {255, 0, 0});
    ExpectColor(62, 45, {0, 255, 0});
}

TEST_F(VideoLayerGL, AlphaFadesThePictureThroughTheCache) {
    auto still = Picture(64, 64, Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255));
    ASSERT_EQ(m_device.CreateImage(still), 1);
    auto dve = Layer(still);
    dve->SetAlpha(0.5f);
    KRT_RenderViewport viewport = Viewport(160, 90);

    ClearTo(1, 1, 1);
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 1);
    ExpectColor(80, 45, {255, 128, 128}, 3);
    EXPECT_TRUE(CacheBlendMatchesGL());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    dve->SetAlpha(1.0f);
    ClearTo(1, 1, 1);
    m_device.RenderDVEContainer(dve, &viewport);
    ExpectColor(80, 45, {255, 0, 0});
    EXPECT_TRUE(CacheBlendMatchesGL());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(VideoLayerGL, LiveInputShowsItsMediaPictureOrNothing) {
    auto placeholder = std::make_shared<KRT_Image>();
    placeholder->SetVideoSourceNumber(3);
    auto dve = Layer(placeholder);
    KRT_RenderViewport viewport = Viewport(160, 90);

    auto media = Picture(64, 64, Rgba(0, 0, 255, 255), Rgba(0, 0, 255, 255));
    ASSERT_EQ(m_device.CreateImage(media), 1);
    std::map<std::wstring, std::shared_ptr<KRT_Image>> records;
    m_device.SetMediaImageLookup([&records](const std::wstring& clip) {
        auto found = records.find(clip);
        return found == records.end() ? nullptr : found->second;
    });

    m_device.GetGLCache().EnableDepthTest();
    ClearTo(0, 0, 0);
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 0) << "no input";
    viewport.SetVideoInput(3, L"camera");
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 0) << "no media record";
    records[L"camera"] = nullptr;
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 0) << "record without picture";
    ExpectColor(80, 45, {0, 0, 0});
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "a layer not drawn changes nothing";

    records[L"camera"] = media;
    EXPECT_EQ(m_device.RenderDVEContainer(dve, &viewport), 1);
    ExpectColor(80, 45, {0, 0, 255});
}

} // namespace

} // namespace KRT_GraphicsOGLDrawing_gl_test
