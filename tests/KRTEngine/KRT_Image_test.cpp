/*
 * Exercises image objects without a graphics context: their still and video states, the size check
 * and padding of pixel buffers, the handover of GL names on destruction, and the quad on which an
 * image plane is drawn. Pixel data is judged against the format, size and video flag already set,
 * so those setters come first. The release test works through a shared queue and an installed
 * pointer to it, and it puts both into a known state before creating images.
 */
#include "render/KRT_GLReleaseQueue.h"
#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_ImagePlane.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace KRT_Image_test {

namespace {

TEST(KRTImage, StillAndVideoImages) {
    auto image = std::make_shared<KRT_Image>();
    EXPECT_EQ(image->GetObjectToken(), IMAGE);
    EXPECT_TRUE(image->IsLeaf());
    EXPECT_EQ(image->GetVideoSourceNumber(), -1);
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetTextureName(), 0u);
    EXPECT_FALSE(image->IsTextureCreated());

    // Only the flag changes the token. The source number stays -1, so being a video image does not
    // imply having a source.
    image->SetVideo(true);
    EXPECT_EQ(image->GetObjectToken(), VDOIMAGE);
    EXPECT_EQ(image->GetVideoSourceNumber(), -1);

    // Video images arrive through the same VisitImage callback as still ones, and the visitor gets
    // shared ownership of the very object that accepted it.
    struct Recorder : KRT_VisitorBase {
        std::shared_ptr<KRT_Image> seen;
        void VisitImage(std::shared_ptr<KRT_Image> i) override { seen = i; }
    } recorder;
    image->Accept(recorder);
    EXPECT_EQ(recorder.seen, image);
}

TEST(KRTImage, CacheColorNeedsBothSides) {
    KRT_Image image;
    image.SetHeight(4);
    // Only the height is set at this point, so there is no area to allocate and the buffer must
    // stay null.
    EXPECT_FALSE(image.InitCacheColor());
    EXPECT_EQ(image.GetCacheColor(), nullptr);
    image.SetWidth(3);
    EXPECT_TRUE(image.InitCacheColor());
    ASSERT_NE(image.GetCacheColor(), nullptr);
    // Offset 47 ends a 48-byte buffer; a smaller allocation would be overrun here, which a memory
    // checker can report.
    image.GetCacheColor()[3 * 4 * 4 - 1] = 1; // the last byte of width x height x 4
}

// Pixels of a still image must cover width x height; what is kept is padded to what an
// upload with 4-byte row alignment reads.
TEST(KRTImage, PixelDataMustCoverTheImage) {
    struct Case {
        const char* name;
        int format;
        uint16_t width, height;
        bool video;
        size_t size;
        bool accepted;
        size_t kept;
    };
    // Rows are padded to a multiple of 4 except the last, which is read only to its end. A 3 x 3
    // image at 3 bytes per pixel has 9-byte rows: 12 + 12 + 9 = 33 bytes kept from 27 given. The 5
    // x 2 alpha image keeps 8 + 5 = 13. Longer input is not cut. The largest image needs 65535 x
    // 65535 x 4 = 17179344900 bytes, more than 32 bits can count.
    const Case cases[] = {
        {"rgba exact", 2, 2, 2, false, 16, true, 16},
        {"rgba short", 2, 2, 2, false, 15, false, 0},
        {"rgb odd width padded", 3, 3, 3, false, 27, true, 33},
        {"rgb short", 3, 3, 3, false, 26, false, 0},
        {"rgb longer kept", 3, 4, 2, false, 40, true, 40},
        {"alpha", 1, 5, 2, false, 10, true, 13},
        {"565", 5, 2, 3, false, 12, true, 12},
        {"4444 short", 6, 2, 3, false, 11, false, 0},
        {"5551", 7, 1, 1, false, 2, true, 2},
        {"luminance", 4, 4, 4, false, 16, true, 16},
        {"dxt as stored", 20, 64, 64, false, 5, true, 5},
        {"dxt5 as stored", 23, 64, 64, false, 100, true, 100},
        {"video buffer as given", 3, 64, 64, true, 6144, true, 6144},
        {"empty removes", 2, 8, 8, false, 0, true, 0},
        {"no size yet", 2, 0, 0, false, 4, true, 4},
        {"largest image short", 2, 65535, 65535, false, 1000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRT_Image image;
        // These four values decide how many bytes are required, so they must be in place before
        // SetPixelData judges the buffer.
        image.SetPixelFormat(c.format);
        image.SetWidth(c.width);
        image.SetHeight(c.height);
        image.SetVideo(c.video);
        std::vector<uint8_t> data(c.size, 0xAB);
        EXPECT_EQ(image.SetPixelData(data), c.accepted);
        EXPECT_EQ(image.GetPixelDataSize(), c.kept);
        // With nothing kept there is no first byte to look at.
        if (c.kept > 0) {
            EXPECT_EQ(image.GetPixelData()[0], 0xAB);
        }
    }

    // A refused buffer leaves the previous pixels alone.
    KRT_Image image;
    image.SetPixelFormat(1);
    image.SetWidth(4);
    image.SetHeight(1);
    ASSERT_TRUE(image.SetPixelData({1, 2, 3, 4}));
    EXPECT_FALSE(image.SetPixelData({9}));
    EXPECT_EQ(image.GetPixelDataSize(), 4u);
    EXPECT_EQ(image.GetPixelData()[3], 4);
}

TEST(KRTImage, DestructionHandsItsNamesToTheRenderThread) {
    // As a render device installs it.
    KRT_GLReleaseQueue& queue = KRT_GLReleaseQueue::Instance();
    KRT_IGLNameRelease::Set(&queue);
    queue.Open();
    // Drops whatever earlier code left in the shared queue, so that the list below holds just this
    // test's names.
    queue.TakeAll();
    {
        KRT_Image image;
        image.SetTextureName(7);
        image.SetSourceTextureName(8);
        image.SetFrameBufferName(9);
        image.SetRenderBufferName(10);
        image.SetPixelBufferName(11);
    }
    {
        KRT_Image unused; // nothing to release
    }
    // The vectors compare in order, so this also pins the sequence in which the destructor hands
    // over its names: render buffer, frame buffer, source texture, texture, pixel buffer.
    const std::vector<KRT_GLName> names = queue.Close();
    EXPECT_EQ(names, (std::vector<KRT_GLName>{{KRT_GLObjectKind::RenderBuffer, 10},
                                              {KRT_GLObjectKind::FrameBuffer, 9},
                                              {KRT_GLObjectKind::Texture, 8},
                                              {KRT_GLObjectKind::Texture, 7},
                                              {KRT_GLObjectKind::Buffer, 11}}));

    // Without a render engine there is no context the names could belong to.
    {
        // Close() above left the queue closed while still installed, so this name has to be
        // dropped rather than kept for a later context.
        KRT_Image image;
        image.SetTextureName(5);
    }
    EXPECT_TRUE(queue.TakeAll().empty());
    // Nor without a device that installed its queue.
    queue.Open();
    // Now the reverse: the queue is open but no longer installed. Leaving the pointer null also
    // keeps later tests from reaching this queue.
    KRT_IGLNameRelease::Set(nullptr);
    {
        KRT_Image image;
        image.SetTextureName(6);
    }
    EXPECT_TRUE(queue.Close().empty());
}

TEST(KRTImagePlane, HoldsAnImageAndCoversTheViewport) {
    KRT_ImagePlane plane;
    EXPECT_EQ(plane.GetImage(), nullptr);
    auto image = std::make_shared<KRT_Image>();
    plane.SetImage(image);
    EXPECT_EQ(plane.GetImage(), image);

    // Each texture coordinate is its corner mapped from [-1, 1] to [0, 1], and the two
    // triangles together cover the area of normalised device coordinates (4).
    float area = 0;
    for (int t = 0; t < 2; ++t) {
        // Points at the first of the triangle's three corners; triangle t starts at vertex 3t.
        const float(*v)[2] = &KRT_ImagePlane::PLANE_VERTEX_OGL[t * 3];
        // Half the absolute cross product of two edges, so the winding does not matter. Corners
        // (-1,-1), (1,-1), (1,1) give 0.5 x |2 x 2 - 2 x 0| = 2, half of the square.
        area += 0.5f * std::abs((v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) -
                                (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]));
    }
    EXPECT_EQ(area, 4.0f);
    for (int i = 0; i < KRT_ImagePlane::PLANE_VERTEX_COUNT; ++i) {
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(KRT_ImagePlane::PLANE_UV_OGL[i][k],
                      (KRT_ImagePlane::PLANE_VERTEX_OGL[i][k] + 1) / 2);
        }
    }
}

} // namespace

} // namespace KRT_Image_test
