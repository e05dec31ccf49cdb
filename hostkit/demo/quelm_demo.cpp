// Plays the built-in demo scene offscreen and writes its frames as PNG files.
#include "DemoRenderer.h"
#include "DemoScene.h"
#include "PngFile.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Options {
    long frames = 60;
    long width = 640;
    long height = 360;
    long fps = 30;
    std::string out = "out/frames";
};

// The limits also keep the later casts of the width and height to int within range.
constexpr long kMaxFrames = 100000;
constexpr long kMaxSide = 4096;

// Accepts a whole decimal number within low and high, and leaves value untouched otherwise. Empty
// text fails because end == text, and "12a" because end stops at the a.
bool ParseLong(const char* text, long low, long high, long& value) {
    // strtol sets errno on overflow but does not clear it on success, so an earlier error would be
    // taken for this call's.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Splits at the first x, so "640x360x2" fails on the text left after 360. With a good width and a
// bad height, width has already been written when this returns false.
bool ParseSize(const std::string& text, long& width, long& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    return ParseLong(text.substr(0, x).c_str(), 1, kMaxSide, width) &&
           ParseLong(text.substr(x + 1).c_str(), 1, kMaxSide, height);
}

void Usage() {
    std::fprintf(stderr, "usage: quelm_demo [--frames N] [--size WxH] [--fps N] [--out DIR]\n"
                         "  defaults: --frames 60 --size 640x360 --fps 30 --out out/frames\n");
}

// False stands for a request for help as well as for an error; main prints the usage and exits
// with 2 for both. An option given twice keeps its last value.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Tested before the check for a value, since help takes none.
        if (name == "--help" || name == "-h")
            return false;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quelm_demo: %s needs a value\n", name.c_str());
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (name == "--frames")
            ok = ParseLong(value, 1, kMaxFrames, options.frames);
        else if (name == "--size")
            ok = ParseSize(value, options.width, options.height);
        else if (name == "--fps")
            ok = ParseLong(value, 1, 1000, options.fps);
        else if (name == "--out")
            options.out = value;
        else {
            std::fprintf(stderr, "quelm_demo: unknown option %s\n", name.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "quelm_demo: bad value for %s: %s\n", name.c_str(), value);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    KRTPlatform::KeepHeapForRendering();
    // Resources are read from the build tree's bundle unless the caller points elsewhere.
    setenv("QUELM_BUNDLE_DIR", QUELM_DEMO_BUNDLE_DIR, 0);

    KRTError log;
    KRTConfig config;
    config.InitConfig();

    // With an error code the call reports failure instead of throwing; a directory that already
    // exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    if (ec) {
        std::fprintf(stderr, "quelm_demo: cannot create %s: %s\n", options.out.c_str(),
                     ec.message().c_str());
        return 1;
    }

    quelm::demo::DemoRenderer renderer(static_cast<int>(options.width),
                                       static_cast<int>(options.height));
    std::string error;
    if (!renderer.Start(quelm::demo::BuildDemoScene(), error)) {
        std::fprintf(stderr, "quelm_demo: %s\n", error.c_str());
        return 1;
    }
    // Animation time comes from the frame rate, not from a clock, so slow rendering does not
    // change the motion: 60 frames at 30 a second cover 2 s.
    const float frameTime = 1.0f / static_cast<float>(options.fps);
    std::vector<uint8_t> rgba;
    for (long frame = 0; frame < options.frames; ++frame) {
        if (!renderer.RenderFrame(frameTime, rgba)) {
            std::fprintf(stderr, "quelm_demo: frame %ld could not be read back\n", frame);
            return 1;
        }
        // Numbers are padded to four digits and grow to five from 10000 on; the longest name,
        // frame_99999.png, fits easily.
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04ld.png", frame);
        const std::string path = (std::filesystem::path(options.out) / name).string();
        // The writer takes the rows bottom first, the order in which RenderFrame delivers them.
        if (!quelm::demo::WritePngBottomUp(path, renderer.Width(), renderer.Height(), rgba,
                                           error)) {
            std::fprintf(stderr, "quelm_demo: %s\n", error.c_str());
            return 1;
        }
    }
    // At least one frame is required, so the last index, frames - 1, is never negative.
    std::printf(
        "quelm_demo: wrote %ld frames of %ldx%ld to %s/frame_0000.png ... frame_%04ld.png\n",
        options.frames, options.width, options.height,
        std::filesystem::absolute(options.out).string().c_str(), options.frames - 1);
    return 0;
}
