/*
 * Drives the OpenGL device against a live context and checks its work by reading textures, buffers
 * and bindings back from GL instead of relying on return codes alone. The tests share one fixture:
 * Start picks a bundle folder, builds the device and makes the window's context current, and
 * TearDown undoes this. Images and geometries are built in memory from repeatable bytes, handed to
 * the device to create or update, read back, compared and released. Video tests compare the
 * texture with the processor's YUV conversion, once with the shader present and once without. GL
 * error checks sit between the steps because an error flag stays set until it is read and would
 * otherwise be blamed on a later call.
 */
#include <epoxy/gl.h>

#include "KRTError.h"
#include "KRTGLContext.h"
#include "TempDir.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GLReleaseQueue.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_YUVConversion.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace KRT_GraphicsOGLResources_gl_test {

namespace {

// Reading the error also clears it, so each use covers just the calls since the previous check.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))

// The same count and seed give the same bytes, so a test can call this again for its expected data
// instead of keeping a copy. The top byte of the state is used because the low bits of such a
// generator repeat after short periods.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// Reads the whole of level 0, so `bytes` must cover the full texture in the given format: GL is
// not told the buffer's size. The texture stays bound afterwards, behind the back of the device's
// cache, so binding checks have to come before this call.
std::vector<uint8_t> ReadTexture(GLuint name, GLenum format, GLenum type, size_t bytes) {
    // The 0xCD filling makes a read that wrote nothing differ from a black texture.
    std::vector<uint8_t> out(bytes, 0xCD);
    glBindTexture(GL_TEXTURE_2D, name);
    // With the default alignment of 4, a row of three RGB pixels would take 12 bytes instead of 9
    // and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    return out;
}

// Starts from -1 so that a failed query cannot pass for 0, which is the answer for a level without
// storage. Like ReadTexture, it leaves the texture bound.
GLint TextureLevelParameter(GLuint name, GLenum parameter) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
    return value;
}

// The answer of SetPixelData is not looked at here, so a test can ask for an image with too few
// bytes and judge the outcome by what CreateImage does with it.
std::shared_ptr<KRT_Image> MakeImage(int format, uint16_t width, uint16_t height,
                                     std::vector<uint8_t> data, bool video = false) {
    auto image = std::make_shared<KRT_Image>();
    image->SetPixelFormat(format);
    image->SetWidth(width);
    image->SetHeight(height);
    image->SetVideo(video);
    image->SetPixelData(std::move(data));
    return image;
}

// Each test calls Start itself, since the bundle folder and the window's sample count have to be
// settled before the device is initialised. Members are destroyed in reverse order, so the device
// would go before the window and folders it works with even if TearDown had not reset it.
class GraphicsResources : public ::testing::Test {
protected:
    // The bundle folder decides whether the YUV shader is found.
    void Start(const std::string& bundle) {
        // Set ahead of Init, so that the device starts up with the folder this test asks for.
        setenv("QUELM_BUNDLE_DIR", bundle.c_str(), 1);
        m_device = std::make_unique<KRT_GraphicsOGL>();
        m_device->Init();
        // Makes the window's context current; the GL calls in the tests and helpers depend on it.
        ASSERT_EQ(m_device->ActiveRenderWindow(m_window, m_window), 1);
        ASSERT_TRUE(KRTGLContext::IsAnyContextCurrent());
        EXPECT_NO_GL_ERROR();
    }
    void SetUp() override {}
    void TearDown() override {
        // A test that ended before Start built the device has nothing to give back.
        if (m_device) {
            // The device releases its resources while the window is still there, because GL names
            // can only be deleted with a context current.
            m_device->Release();
            m_device->ReleaseRenderWindow(m_window);
            m_device.reset();
        }
        // The environment belongs to the whole process, so the setting would otherwise carry over
        // into the next test.
        unsetenv("QUELM_BUNDLE_DIR");
    }

    KRTError m_log;
    quelm::test::ScopedCacheDir m_cache;
    quelm::test::TempDir m_emptyBundle;
    KRT_RenderWindow m_window{0, 0, 64, 64};
    std::unique_ptr<KRT_GraphicsOGL> m_device;
};

const std::string REPO_BUNDLE = std::string(QUELM_SOURCE_DIR) + "/resources/bundle";

// Uploads random pixels in each plain format and reads them back in the same layout, so no
// conversion stands between the two byte lists.
TEST_F(GraphicsResources, UncompressedFormatsReadBackExactly) {
    Start(REPO_BUNDLE);
    struct Case {
        int format;
        GLenum readFormat, readType;
        // Sizes both the input and the read: 3 x 2 pixels at 3 bytes make 18 bytes for format 3,
        // with no padding between rows.
        size_t bytesPerPixel;
    };
    // Odd width: rows are not multiples of 4 bytes.
    constexpr uint16_t W = 3, H = 2;
    for (const Case c :
         {Case{1, GL_ALPHA, GL_UNSIGNED_BYTE, 1}, Case{2, GL_RGBA, GL_UNSIGNED_BYTE, 4},
          Case{3, GL_RGB, GL_UNSIGNED_BYTE, 3}, Case{4, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
          Case{5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
          Case{6, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
          Case{7, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2}}) {
        SCOPED_TRACE(c.format);
        const std::vector<uint8_t> pixels = Bytes(W * H * c.bytesPerPixel, c.format);
        auto image = MakeImage(c.format, W, H, pixels);
        ASSERT_EQ(m_device->CreateImage(image), 1);
        EXPECT_NO_GL_ERROR();
        ASSERT_NE(image->GetTextureName(), 0u);
        EXPECT_TRUE(image->IsTextureCreated());
        std::vector<uint8_t> back =
            ReadTexture(image->GetTextureName(), c.readFormat, c.readType, pixels.size());
        EXPECT_NO_GL_ERROR();
        if (c.format == 7) {
            // The alpha bit is not kept: every pixel reads back opaque.
            for (size_t i = 0; i < pixels.size(); i += 2) {
                // Joins the two bytes low byte first, the order in which a little-endian machine
                // stores the 16-bit pixel GL reads.
                const uint16_t in = pixels[i] | pixels[i + 1] << 8;
                const uint16_t out = back[i] | back[i + 1] << 8;
                // Alpha is the lowest bit in the 5_5_5_1 layout, so 0x1234 must come back as
                // 0x1235 while the 15 colour bits stay as they were.
                EXPECT_EQ(out, in | 1u) << i;
            }
        } else {
            EXPECT_EQ(back, pixels);
        }
        m_device->ReleaseImage(image);
    }
}

// Uploads one 4 x 4 block per compressed format and lets GL decode it to RGBA. The endpoints are
// pure red and blue, which survive the widening from 5 and 6 bits exactly, so the comparison needs
// no tolerance.
TEST_F(GraphicsResources, S3TCBlocksDecode) {
    Start(REPO_BUNDLE);
    // Colour block: endpoints red 0xF800 and blue 0x001F, indices 0 and 1 alternating
    // by row (rows 0 and 2 colour 0, rows 1 and 3 colour 1).
    const std::vector<uint8_t> fourColour = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x00, 0x55};
    // Endpoint 0 below endpoint 1: index 3 is transparent black.
    const std::vector<uint8_t> threeColour = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0x00, 0x55, 0xAA};
    struct Case {
        int format;
        std::vector<uint8_t> block;
        // Expected RGBA of the first pixel of rows 0 and 1.
        uint8_t row0[4], row1[4];
    };
    std::vector<uint8_t> dxt3(8, 0);
    dxt3[0] = 0xF8; // row 0: pixel 0 alpha 8, pixel 1 alpha F
    dxt3[2] = 0x0F; // row 1: pixel 0 alpha F
    // The 8 alpha bytes come first and the 8 colour bytes follow, which makes the 16 bytes of one
    // block. Four-bit alpha widens by a factor of 17, so the 8 of row 0 is expected as 136 and F
    // as 255.
    dxt3.insert(dxt3.end(), fourColour.begin(), fourColour.end());
    // Alpha endpoints 255 and 0; row 0 indices 0, row 1 indices 1.
    std::vector<uint8_t> dxt5 = {0xFF, 0x00, 0x00, 0x90, 0x24, 0x00, 0x00, 0x00};
    dxt5.insert(dxt5.end(), fourColour.begin(), fourColour.end());
    const Case cases[] = {
        {20, fourColour, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {21, threeColour, {0, 0, 0, 0}, {0, 0, 255, 255}},
        {22, dxt3, {255, 0, 0, 136}, {0, 0, 255, 255}},
        {23, dxt5, {255, 0, 0, 255}, {0, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto image = MakeImage(c.format, 4, 4, c.block);
        ASSERT_EQ(m_device->CreateImage(image), 1);
        EXPECT_NO_GL_ERROR();
        const std::vector<uint8_t> back =
            ReadTexture(image->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 64);
        EXPECT_NO_GL_ERROR();
        // A decoded row is 4 pixels of 4 bytes, so row 1 begins at byte 16.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(back[k], c.row0[k]) << "row 0 channel " << k;
            EXPECT_EQ(back[16 + k], c.row1[k]) << "row 1 channel " << k;
        }
        m_device->ReleaseImage(image);
    }
}

// An image whose bytes fall short of its sides is answered with 0, and an unknown format with 1.
// In both cases the image still gets a name and counts as created, so neither of those tells a
// caller that pixels reached the device.
TEST_F(GraphicsResources, HostileAndUnknownImagesAreNotUploaded) {
    Start(REPO_BUNDLE);
    struct Case {
        int format;
        uint16_t width, height;
        size_t bytes;
        // Expected result of CreateImage. In the second case, 8 x 8 pixels are four blocks of 8
        // bytes, 32 in all, and only 8 are given; in the third, 5 x 5 rounds up to 2 x 2 blocks,
        // again 32 bytes against 24.
        int answer;
    };
    for (const Case c : {Case{23, 4, 4, 15, 0},   // short DXT5 block
                         Case{20, 8, 8, 8, 0},    // one block for four
                         Case{21, 5, 5, 24, 0},   // 2 x 2 blocks needed
                         Case{3, 4, 4, 0, 0},     // no pixels at all
                         Case{9, 4, 4, 16, 1}}) { // unknown: name only
        SCOPED_TRACE(c.format);
        auto image = MakeImage(c.format, c.width, c.height, Bytes(c.bytes, 3));
        EXPECT_EQ(m_device->CreateImage(image), c.answer);
        EXPECT_NO_GL_ERROR();
        EXPECT_NE(image->GetTextureName(), 0u);
        EXPECT_TRUE(image->IsTextureCreated());
        // Width 0 shows that level 0 never got storage, which the name alone would not reveal.
        EXPECT_EQ(TextureLevelParameter(image->GetTextureName(), GL_TEXTURE_WIDTH), 0);
        m_device->ReleaseImage(image);
    }
    // Pixels accepted for a smaller image, then the image grows.
    auto grown = MakeImage(2, 2, 2, Bytes(16, 4));
    // The 16 bytes were right for 2 x 2, but 64 x 2 needs 512. The size has to be checked again at
    // upload, not just when the pixels are set.
    grown->SetWidth(64);
    EXPECT_EQ(m_device->CreateImage(grown), 0);
    EXPECT_NO_GL_ERROR();

    // A second call only unbinds and switches texturing off.
    auto image = MakeImage(2, 1, 1, Bytes(4, 5));
    ASSERT_EQ(m_device->CreateImage(image), 1);
    const GLuint name = image->GetTextureName();
    EXPECT_EQ(m_device->CreateImage(image), 1);
    EXPECT_EQ(image->GetTextureName(), name);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // The cache has to agree with GL about texturing, or a later enable through it could be
    // skipped as already done.
    EXPECT_FALSE(m_device->GetGLCache().IsFlagSet(KRT_GLCache::BIT_TEXTURE_2D));
    EXPECT_NO_GL_ERROR();
}

TEST_F(GraphicsResources, HeldImageGetsItsTextureOnlyOnceReleased) {
    Start(REPO_BUNDLE);
    auto image = MakeImage(1, 4, 4, Bytes(16, 9));
    // While held, CreateImage answers 1 without making anything, so its result does not prove that
    // a texture exists; IsTextureCreated does.
    image->SetUploadHeld(true);
    EXPECT_EQ(m_device->CreateImage(image), 1);
    EXPECT_FALSE(image->IsTextureCreated());
    EXPECT_EQ(image->GetTextureName(), 0u);
    image->SetUploadHeld(false);
    ASSERT_EQ(m_device->CreateImage(image), 1);
    EXPECT_TRUE(image->IsTextureCreated());
    EXPECT_EQ(ReadTexture(image->GetTextureName(), GL_ALPHA, GL_UNSIGNED_BYTE, 16), Bytes(16, 9));
    EXPECT_NO_GL_ERROR();
    m_device->ReleaseImage(image);
}

// A created image is normally left alone by CreateImage. The changed flag sends its pixels to the
// device again, under the same name so that whatever refers to the texture stays valid.
TEST_F(GraphicsResources, ChangedPixelsOfACreatedImageAreUploadedAgainOnce) {
    Start(REPO_BUNDLE);
    auto image = MakeImage(1, 4, 4, Bytes(16, 9));
    ASSERT_EQ(m_device->CreateImage(image), 1);
    const uint32_t name = image->GetTextureName();
    image->GetPixelData()[5] = 200; // a glyph drawn into a page already on the device
    image->SetPixelsChanged(true);
    ASSERT_EQ(m_device->CreateImage(image), 1);
    EXPECT_EQ(image->GetTextureName(), name) << "the same texture takes the new pixels";
    // The device clears the flag once it has uploaded, so the next call does not repeat the work.
    EXPECT_FALSE(image->ArePixelsChanged());
    std::vector<uint8_t> expected = Bytes(16, 9);
    expected[5] = 200;
    EXPECT_EQ(ReadTexture(name, GL_ALPHA, GL_UNSIGNED_BYTE, 16), expected);
    EXPECT_NO_GL_ERROR();
    m_device->ReleaseImage(image);
}

TEST_F(GraphicsResources, ImageWithoutTextureDrawsTheBlackDummy) {
    Start(REPO_BUNDLE);
    const GLuint dummy = m_device->GetDummyTexture();
    ASSERT_NE(dummy, 0u);
    auto image = std::make_shared<KRT_Image>();
    // Has neither pixels nor a texture name, yet rendering succeeds by binding the device's dummy.
    EXPECT_EQ(m_device->RenderImage(image), 1);
    GLint bound = -1;
    // Asked before the helpers below run, since they bind the dummy themselves and would hide a
    // wrong binding.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), dummy);
    EXPECT_EQ(TextureLevelParameter(dummy, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(TextureLevelParameter(dummy, GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(ReadTexture(dummy, GL_RGB, GL_UNSIGNED_BYTE, 48), std::vector<uint8_t>(48, 0));
    GLint filter = 0, wrap = 0;
    // These queries act on the bound texture, which is still the dummy that ReadTexture left
    // bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_NO_GL_ERROR();
}

// Each array given to a geometry gets a buffer of exactly its size in bytes, and an absent array
// keeps the name 0. Creation, refusal of a second creation, release and refusal of bad indices are
// checked in turn.
TEST_F(GraphicsResources, GeometryBuffersAreSizedFromTheArrays) {
    Start(REPO_BUNDLE);
    auto bufferSize = [](GLuint name) {
        GLint size = -1;
        glBindBuffer(GL_ARRAY_BUFFER, name);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return size;
    };

    auto onlyVertices = std::make_shared<KRT_GeometryFGL>();
    onlyVertices->SetVertexPointer(std::vector<float>(5 * 3, 1.0f));
    ASSERT_EQ(m_device->CreateGeometry(onlyVertices), 1);
    EXPECT_TRUE(onlyVertices->IsReady());
    // Five vertices of three 4-byte floats: 60 bytes.
    EXPECT_EQ(bufferSize(onlyVertices->GetVBOVertex()), 5 * 12);
    EXPECT_EQ(onlyVertices->GetVBONormal(), 0u);
    EXPECT_EQ(onlyVertices->GetVBOTexCoord(), 0u);
    EXPECT_EQ(onlyVertices->GetVBOColor(), 0u);
    const GLuint first = onlyVertices->GetVBOVertex();
    // A geometry that is ready is refused with 0 and keeps its buffer; a second set of names would
    // leave the first without an owner.
    EXPECT_EQ(m_device->CreateGeometry(onlyVertices), 0);
    EXPECT_EQ(onlyVertices->GetVBOVertex(), first);

    auto full = std::make_shared<KRT_GeometryFGL>();
    full->SetVertexPointer(std::vector<float>(4 * 3, 0.5f));
    full->SetNormalPointer(std::vector<float>(4 * 3, 0.0f));
    full->SetTexCoordPointer(std::vector<float>(4 * 2, 0.0f));
    full->SetColorPointer(std::vector<uint32_t>(4, 0xFF00FF00u));
    full->SetIndexPointer(std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
    ASSERT_EQ(m_device->CreateGeometry(full), 1);
    // Four vertices give 4 x 3 x 4 = 48 bytes for positions and normals, 4 x 2 x 4 = 32 for
    // texture coordinates and 4 x 4 = 16 for packed colours.
    EXPECT_EQ(bufferSize(full->GetVBOVertex()), 48);
    EXPECT_EQ(bufferSize(full->GetVBONormal()), 48);
    EXPECT_EQ(bufferSize(full->GetVBOTexCoord()), 32);
    EXPECT_EQ(bufferSize(full->GetVBOColor()), 16);
    // The index list goes into an element buffer, byte for byte.
    ASSERT_NE(full->GetVBOIndex(), 0u);
    EXPECT_TRUE(full->IsIndexBufferCurrent());
    // Filled with a value the index list does not contain, so a read that wrote nothing cannot
    // match. Six 16-bit indices make the 12 bytes read below.
    std::vector<uint16_t> indices(6, 0xFFFF);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, full->GetVBOIndex());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 12, indices.data());
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(onlyVertices->GetVBOIndex(), 0u) << "no indices, no element buffer";
    EXPECT_NO_GL_ERROR();

    // Copied before the release, which sets the geometry's own names to 0; the copies are needed
    // to ask GL whether the buffers are really gone.
    const GLuint names[] = {full->GetVBOVertex(), full->GetVBONormal(), full->GetVBOTexCoord(),
                            full->GetVBOColor(), full->GetVBOIndex()};
    EXPECT_EQ(m_device->ReleaseGeometry(full), 1);
    EXPECT_FALSE(full->IsReady());
    for (GLuint name : names)
        EXPECT_FALSE(glIsBuffer(name)) << name;
    // The names joined by OR are 0 only if each of them is 0.
    EXPECT_EQ(full->GetVBOVertex() | full->GetVBONormal() | full->GetVBOTexCoord() |
                  full->GetVBOColor() | full->GetVBOIndex(),
              0u);

    // An index past the vertices: never uploaded, so never drawn.
    auto hostile = std::make_shared<KRT_GeometryFGL>();
    hostile->SetVertexPointer(std::vector<float>(3 * 3, 0.0f));
    // Three vertices allow indices 0 to 2, so 3 is the smallest one out of range. The refusal has
    // to come before the vertex buffer is made, as the name checked below is still 0.
    hostile->SetIndexPointer(std::vector<uint16_t>{0, 1, 3});
    EXPECT_EQ(m_device->CreateGeometry(hostile), 0);
    EXPECT_FALSE(hostile->IsReady());
    EXPECT_EQ(hostile->GetVBOVertex(), 0u);
    EXPECT_NO_GL_ERROR();
    m_device->ReleaseGeometry(onlyVertices);
}

// Covers the two ways a GL name is given back: directly, with a context current, and through the
// queue when the owning object is destroyed first.
TEST_F(GraphicsResources, ReleaseNeedsAContextAndQueuedNamesAreDeleted) {
    Start(REPO_BUNDLE);
    auto image = MakeImage(2, 2, 2, Bytes(16, 9));
    ASSERT_EQ(m_device->CreateImage(image), 1);
    const GLuint name = image->GetTextureName();

    ASSERT_TRUE(KRTGLContext::ReleaseCurrent());
    // Without a context the answer is 1 and the image keeps its name and state, so the release can
    // be tried again later. Forgetting the name here would lose the texture.
    EXPECT_EQ(m_device->ReleaseImage(image), 1);
    EXPECT_EQ(image->GetTextureName(), name);
    EXPECT_TRUE(image->IsTextureCreated());
    EXPECT_EQ(m_device->DrainReleaseQueue(), 0);

    ASSERT_EQ(m_device->ActiveRenderWindow(m_window, m_window), 1);
    // ReleaseImage answers 0 when it has deleted the texture, unlike ReleaseGeometry, which
    // answers 1 on success.
    EXPECT_EQ(m_device->ReleaseImage(image), 0);
    EXPECT_EQ(image->GetTextureName(), 0u);
    EXPECT_FALSE(image->IsTextureCreated());
    EXPECT_FALSE(glIsTexture(name));

    // Names of resources destroyed while no one released them reach the render thread.
    KRT_GLReleaseQueue::Instance().Open();
    // Kept outside the block below, because the objects that hold these names are destroyed at its
    // end.
    GLuint buffer = 0, elements = 0, texture = 0;
    {
        auto geometry = std::make_shared<KRT_GeometryFGL>();
        geometry->SetVertexPointer(std::vector<float>(3, 0.0f));
        // One vertex is enough here, as the three indices all point at it.
        geometry->SetIndexPointer(std::vector<uint16_t>{0, 0, 0});
        ASSERT_EQ(m_device->CreateGeometry(geometry), 1);
        buffer = geometry->GetVBOVertex();
        elements = geometry->GetVBOIndex();
        auto other = MakeImage(2, 1, 1, Bytes(4, 1));
        ASSERT_EQ(m_device->CreateImage(other), 1);
        texture = other->GetTextureName();
        // Bound through the cache so that the cache remembers this name when the texture is
        // deleted. GL may hand the same number out again, and a stale entry would then make a
        // needed bind look done.
        m_device->GetGLCache().BindTexture(texture);
    }
    // Three names arrive: the vertex buffer, the element buffer and the texture.
    EXPECT_EQ(m_device->DrainReleaseQueue(), 3);
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsBuffer(elements));
    EXPECT_FALSE(glIsTexture(texture));
    // The cache no longer claims the deleted texture is bound.
    EXPECT_NE(m_device->GetGLCache().GetBoundTexture(), texture);
    // The queue is one shared instance, so it is closed again before other tests run.
    KRT_GLReleaseQueue::Instance().Close();
    EXPECT_NO_GL_ERROR();
}

// Writes frames into part of an existing video texture. An accepted frame changes just its own
// rectangle and a refused one changes nothing.
TEST_F(GraphicsResources, BGRAVideoFramesUploadOnlyWhatTheyHave) {
    Start(REPO_BUNDLE);
    const std::vector<uint8_t> start = Bytes(4 * 4 * 4, 21);
    auto image = MakeImage(2, 4, 4, start, true);
    ASSERT_EQ(m_device->CreateVideoTexture(image, false, 2, 4), 1);
    EXPECT_NO_GL_ERROR();
    // Frames carry blue first while the read asks for red first, so bytes 0 and 2 of each pixel
    // trade places. The parameter is taken by value, which leaves the caller's frame untouched.
    auto toRGBA = [](std::vector<uint8_t> bgra) {
        for (size_t i = 0; i < bgra.size(); i += 4)
            std::swap(bgra[i], bgra[i + 2]);
        return bgra;
    };
    EXPECT_EQ(ReadTexture(image->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 64), toRGBA(start));

    const std::vector<uint8_t> frame = Bytes(2 * 2 * 4, 22);
    // Hostile: a short frame, a frame reaching past the texture, negative offsets.
    EXPECT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 1, 1, 2, 2, 15), 0);
    EXPECT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 3, 0, 2, 2, 16), 0);
    EXPECT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), -1, 0, 2, 2, 16), 0);
    EXPECT_EQ(ReadTexture(image->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 64), toRGBA(start));

    EXPECT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 1, 1, 2, 2, 16), 1);
    EXPECT_NO_GL_ERROR();
    std::vector<uint8_t> expected = toRGBA(start);
    const std::vector<uint8_t> frameRGBA = toRGBA(frame);
    // Places the 2 x 2 frame at column 1, row 1 of the 4 x 4 picture: its first row goes to byte
    // (1 x 4 + 1) x 4 = 20 and its second to byte 36, 8 bytes each.
    for (int row = 0; row < 2; ++row)
        std::copy_n(frameRGBA.begin() + row * 8, 8, expected.begin() + ((1 + row) * 4 + 1) * 4);
    EXPECT_EQ(ReadTexture(image->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 64), expected);
    EXPECT_NO_GL_ERROR();

    // Sides grown behind the texture's back: OpenGL refuses the upload, so the device does.
    image->SetWidth(8);
    image->SetHeight(8);
    // Enough bytes for the image's new sides, so a check against the image alone would let this
    // frame through; the texture itself is still 4 x 4.
    const std::vector<uint8_t> large = Bytes(8 * 8 * 4, 23);
    EXPECT_EQ(m_device->UpdateVideoTexture(image, false, large.data(), 0, 0, 8, 8, large.size()),
              0);
    // The refusal must not leave a GL error behind either, whichever way the device finds out.
    EXPECT_NO_GL_ERROR();
}

// The conversion as the frame would look in the texture, from the processor conversion
// (itself checked against the formulas in Python).
std::vector<uint8_t> ExpectedRGBA(const std::vector<uint8_t>& frame, uint32_t w, uint32_t h) {
    // The width is widened to size_t first, so the product is not worked out in 32 bits.
    std::vector<uint8_t> bgra(size_t{w} * h * 4);
    EXPECT_TRUE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), w, h, bgra.data(),
                                                 bgra.size()));
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

// Cuts the top left w x h pixels out of a wider RGBA texture and packs the rows without gaps. For
// 10 pixels out of 16, row 1 is taken from bytes 64 up to 104.
std::vector<uint8_t> Region(const std::vector<uint8_t>& texture, uint32_t textureWidth, uint32_t w,
                            uint32_t h) {
    std::vector<uint8_t> out;
    for (uint32_t row = 0; row < h; ++row)
        out.insert(out.end(), texture.begin() + row * textureWidth * 4,
                   texture.begin() + (row * textureWidth + w) * 4);
    return out;
}

// Runs its tests twice: true with the shader found, false with an empty bundle, where the
// processor converts.
class YuvPaths : public GraphicsResources, public ::testing::WithParamInterface<bool> {};

TEST_P(YuvPaths, FramesConvertLikeTheFormulas) {
    const bool shader = GetParam();
    Start(shader ? REPO_BUNDLE : m_emptyBundle.path().string());
    // Makes sure the intended path is the one under test; otherwise both runs could pass on the
    // same one.
    ASSERT_EQ(m_device->IsShaderReady(), shader);

    // The texture's sides and the video's own sides differ, as a frame may fill only the top left
    // part of its texture.
    struct Case {
        uint16_t imageWidth, imageHeight, width, height;
    };
    // Covers a padded frame, one with odd sides and one that fills its texture completely.
    for (const Case c : {Case{16, 8, 10, 6}, Case{8, 4, 5, 3}, Case{32, 32, 32, 32}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto image = MakeImage(2, c.imageWidth, c.imageHeight, {}, true);
        image->SetContentWidth(c.width);
        image->SetContentHeight(c.height);
        ASSERT_EQ(m_device->CreateVideoTexture(image, false, 3, 5), 1);
        EXPECT_NO_GL_ERROR();
        // Only the shader path needs a second texture, which holds the raw frame it converts from.
        EXPECT_EQ(image->GetSourceTextureName() != 0, shader);

        const std::vector<uint8_t> frame =
            Bytes(KRT_YUVConversion::FrameSize(c.width, c.height), c.width);
        // Blending on before: the conversion switches it off through the cache.
        m_device->GetGLCache().EnableBlending();
        EXPECT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 0, 0, c.width, c.height,
                                               frame.size() - 1),
                  0);
        ASSERT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 0, 0, c.width, c.height,
                                               frame.size()),
                  1);
        EXPECT_NO_GL_ERROR();
        // The conversion may change the blending state, but cache and GL must still agree
        // afterwards. The same goes for the bound texture below, and both are asked before
        // ReadTexture binds behind the cache.
        EXPECT_EQ(m_device->GetGLCache().IsFlagSet(KRT_GLCache::BIT_BLEND),
                  static_cast<bool>(glIsEnabled(GL_BLEND)));
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), m_device->GetGLCache().GetBoundTexture());

        const std::vector<uint8_t> texture =
            ReadTexture(image->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE,
                        size_t{c.imageWidth} * c.imageHeight * 4);
        // Only the frame's area is compared; nothing is expected of the padding beyond it. The
        // match is byte for byte on both paths.
        EXPECT_EQ(Region(texture, c.imageWidth, c.width, c.height),
                  ExpectedRGBA(frame, c.width, c.height));
        EXPECT_NO_GL_ERROR();
        m_device->ReleaseImage(image);
    }
}

// The frame format belongs to each image, not to the device, so two video images can take turns.
TEST_P(YuvPaths, EachImageTakesFramesInTheFormatItsTextureWasMadeFor) {
    Start(GetParam() ? REPO_BUNDLE : m_emptyBundle.path().string());
    const auto toRGBA = [](std::vector<uint8_t> bgra) {
        for (size_t i = 0; i < bgra.size(); i += 4)
            std::swap(bgra[i], bgra[i + 2]);
        return bgra;
    };
    auto bgra = MakeImage(2, 4, 4, Bytes(4 * 4 * 4, 31), true);
    auto yuv = MakeImage(2, 16, 8, {}, true);
    yuv->SetContentWidth(10);
    yuv->SetContentHeight(6);
    // The YUV texture is made last: the BGRA image must not take its format.
    ASSERT_EQ(m_device->CreateVideoTexture(bgra, false, 2, 4), 1);
    ASSERT_EQ(m_device->CreateVideoTexture(yuv, false, 3, 5), 1);

    const std::vector<uint8_t> picture = Bytes(4 * 4 * 4, 32);
    const std::vector<uint8_t> frame = Bytes(KRT_YUVConversion::FrameSize(10, 6), 33);
    // In the first round the BGRA update follows the making of the YUV texture, in the second it
    // follows a YUV frame. Either could leave the wrong format behind if it were shared.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(
            m_device->UpdateVideoTexture(bgra, false, picture.data(), 0, 0, 4, 4, picture.size()),
            1);
        EXPECT_EQ(ReadTexture(bgra->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 64),
                  toRGBA(picture));
        ASSERT_EQ(m_device->UpdateVideoTexture(yuv, false, frame.data(), 0, 0, 10, 6, frame.size()),
                  1);
        EXPECT_EQ(Region(ReadTexture(yuv->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 16 * 8 * 4),
                         16, 10, 6),
                  ExpectedRGBA(frame, 10, 6));
    }

    // Given back and made again as a still picture, the image no longer takes YUV frames.
    m_device->ReleaseImage(yuv);
    // The release above comes first, so that CreateImage makes a new texture instead of keeping
    // the video one with its old frame format.
    yuv->SetVideo(false);
    ASSERT_TRUE(yuv->SetPixelData(Bytes(16 * 8 * 4, 34)));
    ASSERT_EQ(m_device->CreateImage(yuv), 1);
    ASSERT_EQ(m_device->UpdateVideoTexture(yuv, false, picture.data(), 0, 0, 4, 4, picture.size()),
              1);
    EXPECT_EQ(
        Region(ReadTexture(yuv->GetTextureName(), GL_RGBA, GL_UNSIGNED_BYTE, 16 * 8 * 4), 16, 4, 4),
        toRGBA(picture));
    EXPECT_NO_GL_ERROR();
}

// The generator turns the parameter into a readable test name, ending in Shader or Processor.
INSTANTIATE_TEST_SUITE_P(ShaderAndProcessor, YuvPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shader" : "Processor";
                         });

// A multisampled window draws into a framebuffer of its own: converting a video frame in a
// texture's framebuffer leaves the window's bound, and the window's next drawing lands in it.
TEST_F(GraphicsResources, AVideoConversionLeavesTheWindowsFramebufferBound) {
    // Set before Start, which makes the window current and with it the multisampled framebuffer.
    m_window.SetSurfaceSamples(4);
    Start(REPO_BUNDLE);
    ASSERT_TRUE(m_device->IsShaderReady());
    GLint window = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window);
    // With framebuffer 0 bound, a conversion that simply went back to 0 would pass unnoticed.
    ASSERT_NE(window, 0);
    // Draw and read bindings are separate in GL, so restoring one does not restore the other.
    const auto bound = [] {
        GLint draw = -1, read = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        return std::make_pair(draw, read);
    };
    auto image = MakeImage(2, 16, 8, {}, true);
    image->SetContentWidth(10);
    image->SetContentHeight(6);
    ASSERT_EQ(m_device->CreateVideoTexture(image, false, 3, 5), 1);
    EXPECT_EQ(bound(), std::make_pair(window, window)) << "made";
    const std::vector<uint8_t> frame = Bytes(KRT_YUVConversion::FrameSize(10, 6), 7);
    ASSERT_EQ(m_device->UpdateVideoTexture(image, false, frame.data(), 0, 0, 10, 6, frame.size()),
              1);
    EXPECT_EQ(bound(), std::make_pair(window, window)) << "converted";
    EXPECT_NO_GL_ERROR();
    m_device->ReleaseImage(image);
}

TEST_F(GraphicsResources, LuminanceTextureHoldsTheFrame) {
    Start(REPO_BUNDLE);
    ASSERT_TRUE(m_device->IsShaderReady());
    auto image = MakeImage(2, 1024, 512, {}, true);
    image->SetContentWidth(640);
    image->SetContentHeight(480);
    ASSERT_EQ(m_device->CreateVideoTexture(image, false, 3, 5), 1);
    // The 640 x 480 frame fits without growing, so the source texture keeps the image's own sides.
    EXPECT_EQ(TextureLevelParameter(image->GetSourceTextureName(), GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(TextureLevelParameter(image->GetSourceTextureName(), GL_TEXTURE_HEIGHT), 512);
    m_device->ReleaseImage(image);

    // Taller frames double the height, never past the GL maximum.
    auto tall = MakeImage(2, 16, 16, {}, true);
    // Far more than a 16 x 16 texture can hold, so the doubling runs until the limit stops it.
    tall->SetContentWidth(65535);
    tall->SetContentHeight(65535);
    ASSERT_EQ(m_device->CreateVideoTexture(tall, false, 3, 5), 1);
    GLint maxSide = 0;
    // The limit depends on the driver, so it is asked for instead of written down.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    EXPECT_EQ(TextureLevelParameter(tall->GetSourceTextureName(), GL_TEXTURE_HEIGHT), maxSide);
    m_device->ReleaseImage(tall);

    // No area: refused rather than doubling zero for ever.
    auto empty = MakeImage(2, 16, 0, {}, true);
    // Twice 0 is still 0, so the height could never reach what the frame needs.
    EXPECT_EQ(m_device->CreateVideoTexture(empty, false, 3, 5), 0);
    m_device->ReleaseImage(empty);
    EXPECT_NO_GL_ERROR();
}

} // namespace

} // namespace KRT_GraphicsOGLResources_gl_test
