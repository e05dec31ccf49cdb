// The host program's frame writer and its encoder threads: every queued frame becomes a PNG
// file whose pixels Python reads back with zlib (tools/check_frames.py); a full queue waits,
// or refuses the frame when asked to; a frame that cannot be written is the writer's
// failure while the others are still written.
#include "FrameWriter.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace FrameWriterThreads_test {

namespace {

using quelm::host::FrameWriter;

// A frame whose bottom row (first in memory, as OpenGL reads it) has the shade in red and
// whose other rows have shade + 1.
FrameWriter::Frame Shaded(const std::string& path, int32_t width, int32_t height, uint8_t shade) {
    FrameWriter::Frame frame{path, width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame.rgba.insert(frame.rgba.end(),
                              {static_cast<uint8_t>(y == 0 ? shade : shade + 1), 0, 0, 255});
    return frame;
}

// For each file: "width height top-left-RGBA bottom-left-RGBA" as Python reads it.
std::vector<std::string> ReadBack(const std::vector<std::string>& paths) {
    return quelm::test::RunPythonOverLines(
        "import sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools')\n"
        "import check_frames\n"
        "for path in sys.stdin.read().splitlines():\n"
        "    w, h, rows = check_frames.read_png(path)\n"
        "    print(w, h, rows[0][:4].hex(), rows[-1][:4].hex())\n",
        paths);
}

std::string Hex(uint8_t red) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x0000ff", red);
    return text;
}

TEST(FrameWriterThreads, EveryQueuedFrameIsWrittenWithItsOwnPicture) {
    quelm::test::TempDir folder;
    std::vector<std::string> paths;
    {
        FrameWriter writer(FrameWriter::Shape{3, 2});
        for (uint8_t i = 0; i < 24; ++i) {
            paths.push_back((folder.path() / ("frame" + std::to_string(i) + ".png")).string());
            ASSERT_TRUE(writer.Queue(Shaded(paths.back(), 16, 8, static_cast<uint8_t>(10 * i)),
                                     true));
        }
        EXPECT_EQ(writer.Finish(), "");
    }
    const std::vector<std::string> read = ReadBack(paths);
    ASSERT_EQ(read.size(), paths.size());
    for (uint8_t i = 0; i < 24; ++i) {
        const uint8_t shade = static_cast<uint8_t>(10 * i);
        EXPECT_EQ(read[i], "16 8 " + Hex(shade + 1) + " " + Hex(shade)) << "top row first";
    }
}

TEST(FrameWriterThreads, AFullQueueWaitsForRoomOrRefusesTheFrameAsAsked) {
    quelm::test::TempDir folder;
    // The one encoder stays in the first frame's file until the test reads it: a pipe opens
    // for writing only once a reader has opened it.
    const std::string held = (folder.path() / "held.png").string();
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
    const std::string queued = (folder.path() / "queued.png").string();
    const std::string refused = (folder.path() / "refused.png").string();
    FrameWriter writer(FrameWriter::Shape{1, 1});
    ASSERT_TRUE(writer.Queue(Shaded(held, 4, 4, 1), false));
    // Room comes once the encoder has taken the first frame; then the queue is full.
    ASSERT_TRUE(writer.Queue(Shaded(queued, 4, 4, 2), true));
    EXPECT_FALSE(writer.Queue(Shaded(refused, 4, 4, 3), false));

    const int reader = open(held.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string png;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        png.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(writer.Finish(), "");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(ReadBack({queued}), std::vector<std::string>{"4 4 " + Hex(3) + " " + Hex(2)});
    EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST(FrameWriterThreads, AFrameThatCannotBeWrittenIsTheFailureAndTheOthersAreWritten) {
    quelm::test::TempDir folder;
    const std::string missing = (folder.path() / "no-such-folder" / "frame.png").string();
    const std::string good = (folder.path() / "good.png").string();
    FrameWriter writer(FrameWriter::Shape{2, 4});
    ASSERT_TRUE(writer.Queue(Shaded(missing, 4, 4, 1), true));
    ASSERT_TRUE(writer.Queue(Shaded(good, 4, 4, 5), true));
    const std::string failure = writer.Finish();
    EXPECT_NE(failure.find(missing), std::string::npos) << failure;
    EXPECT_EQ(writer.Failure(), failure);
    EXPECT_EQ(ReadBack({good}), std::vector<std::string>{"4 4 " + Hex(6) + " " + Hex(5)});
}

} // namespace

} // namespace FrameWriterThreads_test
