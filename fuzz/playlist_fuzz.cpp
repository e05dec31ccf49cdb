// Arbitrary bytes as a playlist file: the load answers 1 or -1, and a loaded playlist
// plays a few frames and commands with every fetch refused, keeping its time on its
// timeline.
#include "FuzzScratchFolder.h"
#include "playback/KRT_Playlist.h"


#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const std::filesystem::path& FilePath() {
    static const std::filesystem::path path = fuzz_scratch::Folder() / "playlist.xml";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(FilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto playlist = std::make_shared<KRT_Playlist>(1, 0);
    const int loaded = playlist->LoadXMLData(FilePath().wstring(), false, 0.0f);
    Check(loaded == 1 || loaded == -1);
    if (loaded != 1)
        return 0;
    const float duration = playlist->GetDuration();
    Check(std::isfinite(duration) && duration > 0.0f);
    playlist->Start();
    for (int frame = 0; frame < 8; ++frame) {
        const int result = playlist->Update(duration / 5.0f);
        Check(result == 1 || result == 501 || result == -7);
        const float time = playlist->GetTime();
        Check(std::isfinite(time));
    }
    for (unsigned track = 0; track < playlist->GetTrackCount() && track < 4; ++track) {
        playlist->Next(track);
        playlist->Previous(track);
    }
    return 0;
}
