// Loading a playlist file into the playlist's tables and timelines.
#include "playback/KRT_Playlist.h"

#include "KRTStrings.h"
#include "PlaylistXml.h"
#include "import/KRT_SourceFile.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_PlaylistTimeline.h"

#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr int LOADED = 1;
constexpr int FAILED = -1;
// Files number the inputs 1 to 4; the tables use 0 to 3.
constexpr unsigned MAX_VIDEO_INPUTS = 4;

// Numbers read like every number of a command or file: the leading number of the text in
// the classic locale, 0 when there is none.
std::optional<float> ReadSeconds(const pugi::xml_node& node, const char* name) {
    // A missing attribute and a non-finite number both come back empty, which lets callers refuse
    // them with one test. Text without a number is 0 and counts as a time.
    const pugi::xml_attribute attribute = PlaylistXml::FindAttribute(node, name);
    if (!attribute)
        return std::nullopt;
    const float value = KRTPlatform::StringToType<float>(PlaylistXml::Text(attribute));
    // A time that is not finite would pass every ordering check of the timeline.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Empty only when the attribute is missing. Text without a number reads as 0, which is a usable
// track id but is refused as a video input.
std::optional<unsigned int> ReadUnsigned(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = PlaylistXml::FindAttribute(node, name);
    if (!attribute)
        return std::nullopt;
    return KRTPlatform::StringToType<unsigned int>(PlaylistXml::Text(attribute));
}

// An attribute that is present but blank gives an empty string, not an empty optional, so it
// passes as given.
std::optional<std::wstring> ReadText(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = PlaylistXml::FindAttribute(node, name);
    if (!attribute)
        return std::nullopt;
    return PlaylistXml::Text(attribute);
}

// Each element of that name under parent, in document order.
template <typename F> bool ForEachChild(const pugi::xml_node& parent, const char* name, F f) {
    // Stops at the first element f refuses. With no matching element the result is true, so
    // callers that need at least one look for it beforehand.
    for (pugi::xml_node node = PlaylistXml::FindChild(parent, name); node;
         node = PlaylistXml::FindNextSibling(node, name)) {
        if (!f(node))
            return false;
    }
    return true;
}

} // namespace

int KRT_Playlist::LoadXMLData(const std::wstring& filePath, bool overridePreload, float preloadTime) {
    // The open result is not tested here; LoadLocked does that and answers FAILED.
    return LoadXMLFile(KRT_SourceFile::OpenPath(filePath), overridePreload, preloadTime);
}

int KRT_Playlist::LoadXMLFile(const KRT_SourceFile& file, bool overridePreload,
                              float preloadTime) {
    // Held for the whole load, so Update and the commands wait instead of working on tables that
    // are being refilled.
    KRT_LockGuard guard(m_lock);
    return LoadLocked(file, overridePreload, preloadTime);
}

// The flag is read without needing m_lock on the setter's side, which matters because the loader
// holds that lock throughout. A null pointer means the load cannot be cancelled.
bool KRT_Playlist::Cancelled() const {
    return m_pCancel != nullptr && m_pCancel->load();
}

// The caller holds m_lock. Members are filled as the parse goes on, and a FAILED return does not
// put earlier values back.
int KRT_Playlist::LoadLocked(const KRT_SourceFile& file, bool overridePreload, float preloadTime) {
    pugi::xml_document document;
    // `!file` is tested first, so the handle is used only when the file was opened.
    if (!file || !PlaylistXml::ReadDocument(file.file.Get(), MAX_FILE_SIZE, document))
        return FAILED;
    const pugi::xml_node playlist = PlaylistXml::FindChild(document, "Playlist");
    if (!playlist)
        return FAILED;

    m_strVersion = ReadText(playlist, "version").value_or(L"");
    // Only the exact text "true" loops; a missing attribute or "TRUE" compares unequal and gives
    // false.
    m_bLooping = ReadText(playlist, "Loop") == L"true";

    // A negative duration would make a looping playlist run its time away from the
    // timeline; only a positive one can be played.
    const std::optional<float> duration = ReadSeconds(playlist, "Duration");
    if (!duration || !(*duration > 0.0f))
        return FAILED;
    m_fDuration = *duration;

    if (overridePreload) {
        // A caller's time that is not a number plans nothing; it means "everything at once".
        m_fPreloadTime = std::isfinite(preloadTime) ? preloadTime : -1.0f;
    } else {
        // A missing or non-finite value falls back to -1, the same "everything at once" as above.
        m_fPreloadTime = ReadSeconds(playlist, "Preload").value_or(-1.0f);
    }

    const pugi::xml_node declaration = PlaylistXml::FindChild(playlist, "Declaration");
    if (!declaration)
        return FAILED;
    const pugi::xml_node scenes = PlaylistXml::FindChild(declaration, "Scenes");
    if (!scenes || !PlaylistXml::FindChild(scenes, "Scene"))
        return FAILED;
    // Videos are optional, as are VideoInputs below, so a missing node is no failure. Declaration,
    // one Scene and one Track are required.
    const pugi::xml_node videos = PlaylistXml::FindChild(declaration, "Videos");
    const pugi::xml_node tracks = PlaylistXml::FindChild(playlist, "Tracks");
    if (!tracks || !PlaylistXml::FindChild(tracks, "Track"))
        return FAILED;
    const pugi::xml_node videoInputs = PlaylistXml::FindChild(playlist, "VideoInputs");

    // Declared scenes and videos: key -> url, each key once.
    const auto declare = [this](std::map<std::wstring, std::wstring>& table, const wchar_t* prefix) {
        // The returned lambda outlives this call. Capturing `table` by reference is still valid
        // because it refers to the member map passed in, not to the parameter.
        return [this, &table, prefix](const pugi::xml_node& node) {
            if (Cancelled())
                return false;
            const std::optional<std::wstring> id = ReadText(node, "id");
            const std::optional<std::wstring> url = ReadText(node, "url");
            if (!id || !url)
                return false;
            // A repeated id makes emplace report false and fails the load. The prefix keeps the
            // two kinds apart: id 12 becomes "s_12" for a scene and "v_12" for a video.
            return table.emplace(prefix + *id, *url).second;
        };
    };
    // Must be emptied first: emplace would refuse keys left from an earlier load.
    m_mapScenes.clear();
    if (!ForEachChild(scenes, "Scene", declare(m_mapScenes, L"s_")))
        return FAILED;
    m_mapVideos.clear();
    if (videos && !ForEachChild(videos, "Video", declare(m_mapVideos, L"v_")))
        return FAILED;

    // Read once, so that the location ids of this load are all built from the same window handle.
    m_iLoadWindowHandle = GetHwnd();
    // Old timelines have to go before new ones come, since adding refuses a key that is already
    // taken. It happens only after the declarations have been read.
    ClearAllTimelineLocked();
    unsigned int trackCount = 0;
    const bool tracksRead = ForEachChild(tracks, "Track", [&](const pugi::xml_node& track) {
        if (Cancelled())
            return false;
        // Counts Track elements, including those without items, so the track count can be higher
        // than the number of timelines.
        ++trackCount;
        const std::optional<unsigned int> trackId = ReadUnsigned(track, "id");
        if (!trackId)
            return false;
        auto timeline = std::make_unique<KRT_PlaylistTimeline>(*trackId);
        if (!PlaylistXml::FindChild(track, "TrackInfo"))
            return true; // a track without items has no timeline
        float previousEnd = 0.0f;
        const bool itemsRead = ForEachChild(track, "TrackInfo", [&](const pugi::xml_node& item) {
            if (Cancelled())
                return false;
            const std::optional<float> start = ReadSeconds(item, "start");
            const std::optional<float> end = ReadSeconds(item, "end");
            // Items must have a positive length, stand in time order and not overlap, though they
            // may touch: 0 to 5 then 5 to 8 is accepted, 0 to 5 then 4 to 8 is refused. As
            // previousEnd begins at 0, a negative start is refused too.
            if (!start || !end || *end <= *start || *start < previousEnd)
                return false;
            const std::optional<std::wstring> sceneId = ReadText(item, "sceneid");
            if (!sceneId)
                return false;
            const std::wstring key = L"s_" + *sceneId;
            const auto scene = m_mapScenes.find(key);
            // An item naming an undeclared scene fails the whole load; the scene's URL is needed
            // for the location id below.
            if (scene == m_mapScenes.end())
                return false;
            const uint32_t locationId =
                KRT_IdGenerator::GenerateLocationID(scene->second, m_iLoadWindowHandle);
            const uint32_t objectId = KRT_IdGenerator::GeneratePlayableObjectID(0, locationId, key);
            if (timeline->AddTimelineEvent(*start, *end, key, objectId) != 1)
                return false;
            previousEnd = *end;
            return true;
        });
        if (!itemsRead)
            return false;
        // The unique_ptr still owns the timeline during this call, so a refused duplicate track id
        // frees it on return.
        if (AddTrackTimelineLocked(*trackId, timeline.get()) != 1)
            return false;
        // The table has taken the timeline over, so the local pointer must let go without deleting
        // it.
        timeline.release();
        // The track begins empty, and an item left on it from an earlier load is marked inactive.
        SetCurrentPlayableObjectLocked(*trackId, nullptr);
        return true;
    });
    if (!tracksRead)
        return FAILED;
    m_uiTrackCount = trackCount;

    if (videoInputs) {
        const bool inputsRead = ForEachChild(videoInputs, "VideoInput", [&](const pugi::xml_node& input) {
            if (Cancelled())
                return false;
            const std::optional<unsigned int> number = ReadUnsigned(input, "input");
            // Refusing 0 before the subtraction below keeps it from wrapping. Input 1 becomes
            // index 0 and input 4 becomes index 3.
            if (!number || *number < 1 || *number > MAX_VIDEO_INPUTS)
                return false;
            auto timeline = std::make_unique<KRT_PlaylistTimeline>(*number - 1);
            if (!PlaylistXml::FindChild(input, "VideoInfo"))
                return true;
            const bool itemsRead = ForEachChild(input, "VideoInfo", [&](const pugi::xml_node& item) {
                if (Cancelled())
                    return false;
                const std::optional<float> start = ReadSeconds(item, "start");
                const std::optional<float> end = ReadSeconds(item, "end");
                // Here only the item's own span is checked; whether it fits beside the others is
                // up to AddTimelineEvent.
                if (!start || !end || *end <= *start)
                    return false;
                const std::optional<std::wstring> videoId = ReadText(item, "videoid");
                if (!videoId || m_mapVideos.count(L"v_" + *videoId) == 0)
                    return false;
                // Videos are found by key, so the event carries 0 in place of a playable object
                // id.
                return timeline->AddTimelineEvent(*start, *end, L"v_" + *videoId, 0) == 1;
            });
            // The `||` matters: a timeline whose items failed is not offered to the table and is
            // freed by its unique_ptr.
            if (!itemsRead || AddVideoTimelineLocked(*number - 1, timeline.get()) != 1)
                return false;
            timeline.release();
            return true;
        });
        if (!inputsRead)
            return FAILED;
    }

    // Comes last because it works on the finished timelines; anything but 1 fails the load.
    return CalculateObjectUsageDataLocked() == 1 ? LOADED : FAILED;
}

// The public forms only add the lock. LoadLocked already holds it and calls the Locked forms
// directly.
int KRT_Playlist::AddTrackTimeline(uint32_t trackId, KRT_PlaylistTimeline* timeline) {
    KRT_LockGuard guard(m_lock);
    return AddTrackTimelineLocked(trackId, timeline);
}

int KRT_Playlist::AddVideoTimeline(uint32_t inputIndex, KRT_PlaylistTimeline* timeline) {
    KRT_LockGuard guard(m_lock);
    return AddVideoTimelineLocked(inputIndex, timeline);
}

void KRT_Playlist::ClearAllTimeline() {
    KRT_LockGuard guard(m_lock);
    ClearAllTimelineLocked();
}

// try_emplace takes the timeline over only when the key is free; a refused one stays the
// caller's.
int KRT_Playlist::AddTrackTimelineLocked(uint32_t trackId, KRT_PlaylistTimeline* timeline) {
    return m_mapTrackTimelines.try_emplace(trackId, timeline).second ? 1 : -1;
}

int KRT_Playlist::AddVideoTimelineLocked(uint32_t inputIndex, KRT_PlaylistTimeline* timeline) {
    // The loader passes 0 to 3 already; this check is for callers of the public AddVideoTimeline.
    if (inputIndex >= MAX_VIDEO_INPUTS)
        return -1;
    return m_mapVideoTimelines.try_emplace(inputIndex, timeline).second ? 1 : -1;
}

void KRT_Playlist::ClearAllTimelineLocked() {
    // Only the timelines go; the current objects and current videos of the tracks and inputs stay
    // as they are.
    m_mapTrackTimelines.clear();
    m_mapVideoTimelines.clear();
}
