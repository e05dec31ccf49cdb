// Clip, clipper and archive records, and the clips a scene hands to the media engine.
#include "import/KRTObjectLoader.h"

#include "ImportTestSupport.h"
#include "KrtpackRecords.h"
#include "RecordReaderFixture.h"
#include "RecordingMediaEngine.h"
#include "anim/KRT_Clip.h"
#include "import/KRT_ArchiveFile.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_Archive.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KRTObjectLoaderClips_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
using quelm::test::RecordReaderFixture;
namespace krtpack = quelm::test::krtpack;

// Gives the clip, clipper and archive tests one way to run a loader method over a payload. The
// inherited fixture supplies m_loader, Run, m_code, m_lines and Purged, so a test can check the
// object as well as the error code and whether the cache was emptied.
class ClipRecords : public RecordReaderFixture {
protected:
    // The caller must name T, because it cannot be deduced from the arguments, while Reader
    // follows from the member pointer. One helper can therefore call methods with different result
    // types, such as LoadVideoClipF and LoadClipper.
    template <typename T, typename Reader>
    std::shared_ptr<T> Read(Reader read, const std::vector<uint8_t>& payload) {
        return Run([&] {
            PayloadReader reader(payload);
            std::shared_ptr<T> object = (m_loader.*read)(reader.get());
            // This is an upper bound only: bytes may be left over, but the count must not pass the
            // payload. It is an EXPECT check because a fatal ASSERT returns without a value, which
            // does not compile in a lambda that returns the object.
            EXPECT_LE(reader->GetTotalRead(), payload.size());
            return object;
        });
    }
    std::shared_ptr<KRT_Clip> VideoClip(const std::vector<uint8_t>& payload) {
        return Read<KRT_Clip>(&KRTObjectLoader::LoadVideoClipF, payload);
    }
    std::shared_ptr<KRT_Archive> Archive(const std::vector<uint8_t>& payload) {
        return Read<KRT_Archive>(&KRTObjectLoader::LoadArchiveF, payload);
    }
};

// The payload of a video clip with a given name and every field after it at a default.
std::vector<uint8_t> NamedClip(const std::string& name) {
    // The layout is a four-byte length, the name and 61 zero bytes: nine one-byte flags and
    // thirteen four-byte numbers give 9 + 52 = 61. If the record gains a field, this count must
    // grow with it, or the clips would be refused for a missing field instead of for their names.
    RecordPayload p;
    p.U32(static_cast<uint32_t>(name.size())).Bytes(name);
    return p.Bytes(std::vector<uint8_t>(61, 0)).bytes();
}

// The small numbers run from 2 to 9 in record order, so two of them read in the wrong order fail
// the checks. A field read with the wrong width shifts the ones after it and shows up further
// down.
TEST_F(ClipRecords, VideoClipFieldsInRecordOrder) {
    const auto payload = krtpack::Payload(
        R"({"kind": "VDOCLIP", "id": 1, "name": "intro.mp4", "auto_play": true, "loop": true,
            "rate": 29.97, "duration": 12000, "position": 2, "in_position": 3,
            "out_position": 4, "video_device_format": 5, "force_opaque": false,
            "auto_scale": false, "border_crop_x": 6, "border_crop_y": 7,
            "audio_device_format": 8, "status_loaded": true, "status_eof": true,
            "stream_width": 640, "stream_height": 480, "has_video": true, "has_audio": true,
            "local": false, "volume": -200, "video_source": 9})");
    const auto clip = VideoClip(payload);
    ASSERT_NE(clip, nullptr) << m_lines;
    EXPECT_EQ(clip->GetObjectToken(), VDOCLIP);
    EXPECT_TRUE(clip->GetIsVideo());
    // The record holds the bare file name and the reader puts the archive folder in front, which
    // makes it the path under which an import stores an archive of that name.
    EXPECT_EQ(clip->GetClipName(), L"archives/intro.mp4");
    // No field of the description sets this value or the next one; both must hold for a clip that
    // names a file.
    EXPECT_TRUE(clip->GetIsUsedByScenes());
    EXPECT_FALSE(clip->IsNeedToGetNewURL());
    EXPECT_TRUE(clip->GetAutoPlay());
    EXPECT_TRUE(clip->GetLoop());
    // Exact comparison works here because the stored rate and the literal are the same decimal
    // rounded to the same float.
    EXPECT_EQ(clip->GetClipRate(), 29.97f);
    EXPECT_EQ(clip->GetClipDuration(), 12000);
    EXPECT_EQ(clip->GetClipPosition(), 2);
    EXPECT_EQ(clip->GetClipInPosition(), 3);
    EXPECT_EQ(clip->GetClipOutPosition(), 4);
    EXPECT_EQ(clip->GetVideoDeviceFormat(), 5);
    EXPECT_FALSE(clip->GetForceOpaque());
    EXPECT_FALSE(clip->GetAutoScale());
    EXPECT_EQ(clip->GetBorderCropX(), 6);
    EXPECT_EQ(clip->GetBorderCropY(), 7);
    EXPECT_EQ(clip->GetAudioDeviceFormat(), 8);
    EXPECT_TRUE(clip->GetStatusLoaded());
    EXPECT_TRUE(clip->GetStatusEof());
    EXPECT_EQ(clip->GetStatusStreamWidth(), 640);
    EXPECT_EQ(clip->GetStatusStreamHeight(), 480);
    EXPECT_TRUE(clip->GetStatusHasVideo());
    EXPECT_TRUE(clip->GetStatusHasAudio());
    EXPECT_FALSE(clip->GetLocal());
    // A negative volume shows that the field is read as a signed number.
    EXPECT_EQ(clip->GetVolume(), -200);
    EXPECT_EQ(clip->GetVideoSourceNumber(), 9);
    // The id stays 0 after reading; a clip gets one when AddClipToStreamEngine hands it over.
    EXPECT_EQ(clip->GetClientID(), 0);
}

// Names without a colon name a file of the archive folder; with one, a network address.
// Anything that could reach another file is refused, and no name empties the cache.
TEST_F(ClipRecords, ClipNames) {
    const struct {
        const char* record; // the krtpack description's name fields
        const wchar_t* expected; // nullptr: the record is refused
    } cases[] = {
        {R"("name": "intro.mp4")", L"archives/intro.mp4"},
        {R"("name": "caf\u00e9 \u4e2d.mov")", L"archives/caf\u00e9 \u4e2d.mov"},
        {R"("name": "http://example.com/a.mp4")", L"http://example.com/a.mp4"},
        {R"("name": "HTTPS://example.com/live")", L"HTTPS://example.com/live"},
        {R"("name": "mms://media.example/stream")", L"mms://media.example/stream"},
        {R"("name": "rtsp://camera.example/feed")", L"rtsp://camera.example/feed"},
        {R"("name": "ftp://example.com/x.avi")", L"ftp://example.com/x.avi"},
        {R"("name": "")", L"archives/"},
        // A name longer than the payload reads as no name; the fields follow its length.
        {R"("name": "", "name_len": 100000)", L"archives/"},
        {R"("name": "../../etc/passwd")", nullptr},
        {R"("name": "..")", nullptr},
        {R"("name": "a..b.mov")", nullptr},
        {R"("name": "sub/clip.mov")", nullptr},
        {R"("name": "sub\\clip.mov")", nullptr},
        {R"("name": ".hidden.mov")", nullptr},
        {R"("name": "/etc/passwd")", nullptr},
        {R"("name": "file:///etc/passwd")", nullptr},
        {R"("name": "C:\\clips\\intro.avi")", nullptr},
        {R"x("name": "javascript:alert(1)")x", nullptr},
        {R"("name": "http://")", nullptr},
        {R"("name": {"hex": "61006263"})", nullptr},         // NUL inside
        {R"("name": {"hex": "c328"})", nullptr},             // not UTF-8
        {R"("name": {"hex": "687474703a2f2f78ff"})", nullptr}, // http://x and a stray byte
    };
    std::vector<std::string> records;
    for (const auto& c : cases)
        records.push_back(std::string(R"({"kind": "VDOCLIP", "id": 1, )") + c.record + "}");
    const auto payloads = krtpack::Payloads(records);
    // The loop uses one index for both lists, so a missing payload would pair names with the wrong
    // expectations. The check is fatal to stop before that happens.
    ASSERT_EQ(payloads.size(), std::size(cases));
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(cases[i].record);
        const auto clip = VideoClip(payloads[i]);
        // This stands before the branch so that it covers accepted and refused names alike.
        EXPECT_FALSE(Purged());
        if (!cases[i].expected) {
            EXPECT_EQ(clip, nullptr);
            // A refused name must also report code 102; a null clip alone would not tell why the
            // reader stopped.
            EXPECT_EQ(m_code, 102u);
            continue;
        }
        ASSERT_NE(clip, nullptr) << m_lines;
        EXPECT_EQ(clip->GetClipName(), cases[i].expected);
    }
}

// The limit counts the whole name with its extension: 251 + 4 = 255 bytes is accepted and 252 + 4
// = 256 is refused. NamedClip supplies complete fields after the name, so the length is the only
// difference between the two records.
TEST_F(ClipRecords, FileNamesUpTo255Bytes) {
    const auto longest = VideoClip(NamedClip(std::string(251, 'a') + ".mov"));
    ASSERT_NE(longest, nullptr);
    // The 9 is the length of the "archives/" prefix, which does not count towards the limit; the
    // clip's full name is 264 characters long.
    EXPECT_EQ(longest->GetClipName().size(), 9u + 255u);
    EXPECT_EQ(VideoClip(NamedClip(std::string(252, 'a') + ".mov")), nullptr);
    EXPECT_FALSE(Purged());
}

// The description sets a single byte, 9, and none of the clip's fields may take it over. Only the
// kind and the video flag mark the result as an audio clip.
TEST_F(ClipRecords, AudioClipKeepsTheDefaults) {
    const auto clip = Read<KRT_Clip>(&KRTObjectLoader::LoadAudioClipF,
                                     krtpack::Payload(R"({"kind": "AUDIOCLIP", "id": 1, "byte": 9})"));
    ASSERT_NE(clip, nullptr);
    // Comparing with a newly made clip instead of fixed numbers keeps the test valid when a
    // default of KRT_Clip changes.
    const KRT_Clip defaults;
    EXPECT_EQ(clip->GetObjectToken(), AUDIOCLIP);
    EXPECT_FALSE(clip->GetIsVideo());
    EXPECT_EQ(clip->GetClipName(), defaults.GetClipName());
    EXPECT_EQ(clip->IsNeedToGetNewURL(), defaults.IsNeedToGetNewURL());
    EXPECT_EQ(clip->GetVideoSourceNumber(), defaults.GetVideoSourceNumber());
    EXPECT_EQ(clip->GetIsUsedByScenes(), defaults.GetIsUsedByScenes());
    EXPECT_EQ(clip->GetVolume(), defaults.GetVolume());
    EXPECT_EQ(clip->GetForceOpaque(), defaults.GetForceOpaque());
    EXPECT_EQ(clip->GetAutoScale(), defaults.GetAutoScale());
    EXPECT_EQ(clip->GetLocal(), defaults.GetLocal());
    EXPECT_EQ(clip->GetClientID(), 0);
}

// The kind depends on both fields: sources 0, 2 and 3 give EXTERNALVDO while a new address is
// needed, but source 2 without that need gives VDOCLIP, and so does source 4 with it. Use by
// scenes depends on the source alone: -1 gives true with either flag, while -2 and the other
// sources give false.
TEST_F(ClipRecords, ExternalVideo) {
    const struct {
        int source;
        bool needNewAddress;
        KRT_TOKEN kind;
        bool usedByScenes;
    } cases[] = {
        {2, true, EXTERNALVDO, false}, {0, true, EXTERNALVDO, false},
        {3, true, EXTERNALVDO, false}, {4, true, VDOCLIP, false},
        {2, false, VDOCLIP, false},    {-1, true, VDOCLIP, true},
        {-1, false, VDOCLIP, true},    {-2, true, VDOCLIP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        RecordPayload p;
        // The record is five bytes long, a four-byte signed source and a one-byte flag. The source
        // must be signed for -1 and -2 to come through.
        p.I32(c.source).Bool(c.needNewAddress);
        const auto clip = Read<KRT_Clip>(&KRTObjectLoader::LoadExternalVideoClipF, p.bytes());
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->GetIsVideo());
        EXPECT_EQ(clip->GetObjectToken(), c.kind);
        EXPECT_EQ(clip->GetVideoSourceNumber(), c.source);
        EXPECT_EQ(clip->IsNeedToGetNewURL(), c.needNewAddress);
        EXPECT_EQ(clip->GetIsUsedByScenes(), c.usedByScenes);
    }
}

// The tracking id 4000000000 is larger than a signed 32-bit number can hold, so reading it as
// signed would change it. Position and rotation mix signs and fractions for the same purpose.
TEST_F(ClipRecords, Clipper) {
    const auto payload = krtpack::Payload(
        R"({"kind": "CLIPPER_F", "id": 1, "position": [1.5, -2, 3], "rotation": [45, -30],
            "active": true, "reverse": true, "tracking": 4000000000})");
    // Three position floats, two rotation floats, two flags and the id make 12 + 8 + 2 + 4 = 26
    // bytes.
    ASSERT_EQ(payload.size(), 26u);
    const auto clipper = Read<KRT_Clipper>(&KRTObjectLoader::LoadClipper, payload);
    ASSERT_NE(clipper, nullptr);
    EXPECT_EQ(clipper->GetObjectToken(), CLIPPER_F);
    EXPECT_EQ(clipper->GetPosition().x, 1.5f);
    EXPECT_EQ(clipper->GetPosition().y, -2.0f);
    EXPECT_EQ(clipper->GetPosition().z, 3.0f);
    EXPECT_EQ(clipper->GetRotation().x, 45.0f);
    EXPECT_EQ(clipper->GetRotation().y, -30.0f);
    EXPECT_TRUE(clipper->IsActive());
    EXPECT_TRUE(clipper->IsReverse());
    // Reading the record stores only the id of the tracked object. Finding the object is a later
    // step of loading a scene, so the pointer below is still null here;
    // ASceneWithClipsClipperAndParticles shows it filled in.
    EXPECT_FALSE(clipper->GetResolveTrackingObject());
    EXPECT_EQ(clipper->GetTrackingPositionObjectID(), 4000000000u);
    EXPECT_EQ(clipper->GetTrackingObject(), nullptr);

    // The record size once stated (27) is one byte more than the fields: the rest is left.
    std::vector<uint8_t> longer = payload;
    longer.push_back(0xEE);
    EXPECT_NE(Read<KRT_Clipper>(&KRTObjectLoader::LoadClipper, longer), nullptr);
}

// A record cut anywhere before its last fixed field is refused; no cut empties the cache.
TEST_F(ClipRecords, RecordsCutShort) {
    const auto payloads = krtpack::Payloads({
        R"({"kind": "VDOCLIP", "id": 1, "name": "intro.mp4"})",
        R"({"kind": "AUDIOCLIP", "id": 1})",
        R"({"kind": "EXTERNALVDO", "id": 1})",
        R"({"kind": "CLIPPER_F", "id": 1})",
    });
    using ClipReader = std::shared_ptr<KRT_Clip> (KRTObjectLoader::*)(BinReader*);
    // The order must match the payloads above, because the loop uses one index for both. The
    // clipper is index 3 and stays out of the array, as its reader returns another type.
    const ClipReader clipReaders[] = {&KRTObjectLoader::LoadVideoClipF,
                                      &KRTObjectLoader::LoadAudioClipF,
                                      &KRTObjectLoader::LoadExternalVideoClipF};
    for (size_t r = 0; r < 4; ++r) {
        const std::vector<uint8_t>& whole = payloads[r];
        // Cuts run from an empty payload up to one byte short of the whole record, so the complete
        // record is not among them.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "reader " << r << " cut at " << cut);
            // The copy holds just the bytes before the cut, so the bound in Read is the cut length
            // and not that of the whole record.
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
            const bool built = r < 3 ? Read<KRT_Clip>(clipReaders[r], part) != nullptr
                                     : Read<KRT_Clipper>(&KRTObjectLoader::LoadClipper, part) !=
                                           nullptr;
            EXPECT_FALSE(built);
            EXPECT_EQ(m_code, 102u);
            EXPECT_FALSE(Purged());
        }
    }
}

// The first data byte is 0x00, so a reader that treated the data as text would come back with
// nothing. The accented letter checks that the name is decoded from UTF-8.
TEST_F(ClipRecords, ArchiveKeepsNameSizeAndBytes) {
    const auto payload = krtpack::Payload(
        R"({"kind": "ARCHIVE", "id": 1, "name": "clip \u00e9.mov", "data": {"hex": "00ff10203040"}})");
    const auto archive = Archive(payload);
    ASSERT_NE(archive, nullptr) << m_lines;
    EXPECT_EQ(archive->GetObjectToken(), ARCHIVE);
    EXPECT_EQ(archive->GetFilename(), L"clip \u00e9.mov");
    // The size check is fatal because memcmp below reads six bytes through the archive's pointer.
    ASSERT_EQ(archive->GetSize(), 6u);
    const uint8_t expected[] = {0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(std::memcmp(archive->GetDataPointer(), expected, 6), 0);
    ASSERT_EQ(m_loader.GetArchives().size(), 1u);
    // The loader lists the very object it returned, not a copy of it.
    EXPECT_EQ(m_loader.GetArchives()[0], archive);

    // An archive without data is valid: it has size 0 and a null data pointer, and it joins the
    // list like the first. Code that uses the pointer has to look at the size first.
    const auto empty = Archive(krtpack::Payload(R"({"kind": "ARCHIVE", "id": 2, "name": "e.bin"})"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(empty->GetDataPointer(), nullptr);
    EXPECT_EQ(m_loader.GetArchives().size(), 2u);

    // Only the loader's list is emptied; the test's own shared pointers still keep both archives
    // alive.
    m_loader.RemoveArchiveData();
    EXPECT_TRUE(m_loader.GetArchives().empty());
    EXPECT_FALSE(Purged());
}

// Two kinds of refusal are told apart. An empty name or a length that does not fit the payload,
// such as 3 data bytes announced where 2 follow, empties the cache. A name that reads well but is
// not acceptable, such as dir/a.bin or one of 256 letters, is refused with the cache kept. This is
// stricter than for video clips, where an overlong name length reads as no name.
TEST_F(ClipRecords, LyingArchives) {
    const struct {
        const char* fields;
        bool purges; // else refused with a log line, the cache kept
    } cases[] = {
        {R"("name": "", "data": {"hex": "01"})", true},
        {R"("name": "a.bin", "name_len": 0)", true},
        {R"("name": "a.bin", "name_len": 4000)", true},
        {R"("name": "a.bin", "name_len": 4294967295)", true},
        {R"("name": "a.bin", "data": {"hex": "0102"}, "data_len": 3)", true},
        {R"("name": "a.bin", "data_len": 4294967295)", true},
        {R"("name": "../a.bin")", false},
        {R"("name": "..")", false},
        {R"("name": "dir/a.bin")", false},
        {R"("name": "dir\\a.bin")", false},
        {R"("name": ".profile")", false},
        {R"("name": {"hex": "610062"})", false},
        {R"("name": {"hex": "ff"})", false},
        {R"("name": {"repeat": {"utf8": "a"}, "times": 256})", false},
    };
    std::vector<std::string> records;
    for (const auto& c : cases)
        records.push_back(std::string(R"({"kind": "ARCHIVE", "id": 1, )") + c.fields + "}");
    const auto payloads = krtpack::Payloads(records);
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(cases[i].fields);
        EXPECT_EQ(Archive(payloads[i]), nullptr);
        EXPECT_EQ(Purged(), cases[i].purges) << m_lines;
        EXPECT_EQ(m_code, 102u);
        // A refused archive must not stay in the list, whichever way it was refused.
        EXPECT_TRUE(m_loader.GetArchives().empty());
    }
    // Shorter than the name's length word: a fixed field missing, the cache kept.
    EXPECT_EQ(Archive({0x05, 0x00}), nullptr);
    EXPECT_FALSE(Purged());
}

// The cache keeps an imported archive as the path of its file; reading that back builds
// nothing and keeps the cache.
TEST_F(ClipRecords, CachedArchiveFormIsRefusedQuietly) {
    // The bytes come from KRT_ArchiveFile itself, so the test follows that format when it changes.
    const std::vector<uint8_t> path =
        KRT_ArchiveFile::EncodePathPayload(L"/tmp/cache/Quelm/archives/intro.mp4");
    EXPECT_EQ(Archive(path), nullptr);
    EXPECT_FALSE(Purged());
    EXPECT_TRUE(m_loader.GetArchives().empty());
}

// ---- Clips handed to the media engine -------------------------------------------------

class StreamEngineClips : public RecordReaderFixture {};

// A clip left to the viewport returns -1, gets no client id, is not listed and causes no call to
// the engine. The four effects belong together: a listed clip without an id would be one the
// engine has never heard of.
TEST_F(StreamEngineClips, LiveInputsStayWithTheViewport) {
    // The loader is not given this object, so its construction is what makes it the engine in use.
    // It therefore has to exist before the first clip is handed over.
    RecordingMediaEngine media;
    for (int source : {0, 1, 2, 3}) {
        auto live = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_EXTERNAL_VIDEO);
        live->SetVideoSourceNumber(source);
        EXPECT_EQ(m_loader.AddClipToStreamEngine(live, nullptr), -1);
        EXPECT_EQ(live->GetClientID(), 0);
    }
    EXPECT_TRUE(m_loader.GetStreamEngineClips().empty());
    EXPECT_TRUE(media.Take().empty());
}

TEST_F(StreamEngineClips, ClipsAreAddedAndLoaded) {
    RecordingMediaEngine media;
    auto video = std::make_shared<KRT_Clip>();
    // Without this the source number 2 below would put the clip among the live inputs, which are
    // not handed over.
    video->SetNeedToGetNewURL(false);
    video->SetVideoSourceNumber(2); // not live: it does not wait for a new address
    auto audio = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO);
    // The names are labels for the recorded calls; a clip without one appears as "?", as in the
    // package test further down.
    media.Name(video, "video");
    media.Name(audio, "audio");

    auto texture = std::make_shared<KRT_TextureF>();
    // The texture needs an image, since the recorded call says whether the engine was given one:
    // "image" for the video clip, "none" for the audio clip.
    ASSERT_TRUE(texture->SetImage(std::make_shared<KRT_Image>()));
    texture->SetFilterMode(3); // mipmapped
    EXPECT_EQ(m_loader.AddClipToStreamEngine(video, texture), 1);
    EXPECT_EQ(m_loader.AddClipToStreamEngine(audio, nullptr), 1);
    // Each clip is added and then loaded before the next one is added, so the order of all four
    // calls matters.
    EXPECT_EQ(media.Take(),
              (std::vector<std::string>{"AddClip video image 1 0", "Load video -1 -1",
                                        "AddClip audio none 0 0", "Load audio -1 -1"}));
    ASSERT_EQ(m_loader.GetStreamEngineClips().size(), 2u);
    EXPECT_EQ(m_loader.GetStreamEngineClips()[0], video);
    EXPECT_EQ(m_loader.GetStreamEngineClips()[1], audio);

    // Each clip object has its own client id, kept when it is handed over again.
    EXPECT_NE(video->GetClientID(), 0);
    EXPECT_NE(audio->GetClientID(), 0);
    EXPECT_NE(video->GetClientID(), audio->GetClientID());
    const int id = video->GetClientID();
    EXPECT_EQ(m_loader.AddClipToStreamEngine(video, nullptr), 1);
    EXPECT_EQ(video->GetClientID(), id);
    // The list does not remove duplicates: two clips and three hand-overs give three entries.
    EXPECT_EQ(m_loader.GetStreamEngineClips().size(), 3u);
}

// No RecordingMediaEngine is made here, and that is the condition under test. The call still
// returns 1 and lists the clip, so the return value alone does not tell whether the clip will
// play.
TEST_F(StreamEngineClips, WithoutAMediaEngineTheClipIsLoggedAndSkipped) {
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetNeedToGetNewURL(false);
    clip->SetClipName(L"archives/a.mov");
    // The call goes through Run so that the log line reaches the text Logged searches.
    EXPECT_EQ(Run([&] { return m_loader.AddClipToStreamEngine(clip, nullptr); }), 1);
    EXPECT_TRUE(Logged("No media engine: clip archives/a.mov is not played")) << m_lines;
    EXPECT_EQ(m_loader.GetStreamEngineClips().size(), 1u);
}

// ---- Through the frame and a whole package ---------------------------------------------

TEST_F(ClipRecords, TheFrameDispatchesEachKind) {
    const auto payloads = krtpack::Payloads({
        R"({"kind": "CLIPPER_F", "id": 1})",
        R"({"kind": "VDOCLIP", "id": 1, "name": "a.mov"})",
        R"({"kind": "AUDIOCLIP", "id": 1})",
        R"({"kind": "EXTERNALVDO", "id": 1, "video_source": 1})",
        R"({"kind": "ARCHIVE", "id": 1, "name": "a.mov", "data": {"utf8": "x"}})",
        R"({"kind": "PARTICLE", "id": 1})",
    });
    // The order must match the descriptions above. The external record uses source 1 because a
    // source such as 4 would come back as VDOCLIP and fail the kind check.
    const KRT_TOKEN kinds[] = {CLIPPER_F, VDOCLIP, AUDIOCLIP, EXTERNALVDO, ARCHIVE, PARTICLE};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(GetTokenString(kinds[i]));
        const std::shared_ptr<KRT_Base> object = Run([&] {
            // Adding the kind gives each object its own hash, so one taken from another record
            // would be noticed.
            return m_loader.LoadObjectFromBinary(kinds[i], 0xAB00 + kinds[i],
                                                 static_cast<uint32_t>(payloads[i].size()),
                                                 payloads[i].data());
        });
        ASSERT_NE(object, nullptr) << m_lines;
        EXPECT_EQ(object->GetObjectToken(), kinds[i]);
        EXPECT_EQ(object->GetHash(), 0xAB00u + kinds[i]);
    }
}

using namespace quelm::test::import;

// Takes a description through the whole path: package writer, file, import and loading of the
// scene.
class ClipPackages : public ::testing::Test {
protected:
    static constexpr uint32_t kStation = 4;
    // This must equal the id of the SCENE record in kMediaScene.
    static constexpr uint32_t kScene = 1;

    std::shared_ptr<KRT_Scene> ImportAndLoad(const std::string& description) {
        const std::wstring path = m_env.Write("media.krt", krtpack::Package(description));
        // Import is expected to succeed even for the scenes that must fail. Bad names and wrong
        // kinds come to light only when the scene is loaded, so the null result comes from the
        // call below.
        EXPECT_EQ(m_env.manager().ImportKRTFile(path, kStation, kScene),
                  KrtObjectManager::IMPORT_DONE);
        return m_env.manager().LoadSceneByID(kStation, kScene);
    }

    ImportEnvironment m_env;
};

// A scene with a clipper, a video clip on a texture, an audio clip, a live input and two
// uses of one particle record, built from a package the writer made.
constexpr const char* kMediaScene = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [["CAMERA_FGL", 100], ["CLIPPER", 200],
                                         ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    {"kind": "CLIPPER_F", "id": 200, "position": [0, 1, 0], "rotation": [90, 0],
     "active": true, "tracking": 11},
    {"kind": "VDOIMAGE", "id": 112, "video_source": 1},
    {"kind": "TEXTURE_F", "id": 115, "image": 112, "filter": 3},
    {"kind": "VDOCLIP", "id": 210, "name": "%NAME%", "loop": true, "auto_scale": false},
    {"kind": "AUDIOCLIP", "id": 211},
    {"kind": "EXTERNALVDO", "id": 212, "video_source": 2, "need_new_address": true},
    {"kind": "PARTICLE", "id": 220, "particles": 50, "alpha_curve": [0.5, 1.0]},
    {"kind": "ARCHIVE", "id": 190, "name": "intro.mp4", "data": {"utf8": "not a movie"}},
    {"kind": "SCENETREE_START", "containers": [
        {"id": 11, "entries": [["PARTICLE", 220]]},
        {"id": 12, "entries": [["PARTICLE", 220], ["VDOCLIP", 212], ["TEXTURE_F", 115],
                               ["NEXT_CONTAINER", 11]]},
        {"id": 10, "entries": [["VDOCLIP", 210], ["TEXTURE_F", 115], ["AUDIOCLIP", 211],
                               ["CHILD_CONTAINER", 12]]}]}
]})";

std::string MediaScene(const std::string& clipName) {
    std::string description = kMediaScene;
    // The 6 is the length of "%NAME%". The name goes into the description as it is, so a caller
    // must escape quotes and backslashes itself.
    description.replace(description.find("%NAME%"), 6, clipName);
    return description;
}

TEST_F(ClipPackages, ASceneWithClipsClipperAndParticles) {
    // The engine must exist before the import, because loading the scene already hands over the
    // clips.
    RecordingMediaEngine media;
    const std::shared_ptr<KRT_Scene> scene = ImportAndLoad(MediaScene("intro.mp4"));
    ASSERT_NE(scene, nullptr);

    const std::shared_ptr<KRT_Clipper> clipper = scene->GetClipper(0);
    ASSERT_NE(clipper, nullptr);
    EXPECT_TRUE(clipper->IsActive());
    EXPECT_EQ(clipper->GetRotation().x, 90.0f);
    // The record named container 11 by number only; after loading, the clipper points to the
    // object, and that container knows it is tracked.
    ASSERT_NE(clipper->GetTrackingObject(), nullptr);
    EXPECT_TRUE(clipper->GetTrackingObject()->IsTracked());

    const std::shared_ptr<KRT_Container> root = scene->GetContainer();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->GetVideoClip(), nullptr);
    EXPECT_EQ(root->GetVideoClip()->GetClipName(), L"archives/intro.mp4");
    EXPECT_TRUE(root->GetVideoClip()->GetLoop());
    ASSERT_NE(root->GetAudioClip(), nullptr);
    EXPECT_EQ(root->GetAudioClip()->GetObjectToken(), AUDIOCLIP);

    // The tree lists containers 11, 12 and 10, so each link points to one already read: root 10
    // has child 12, whose next is 11.
    const std::shared_ptr<KRT_Container> live = root->GetChild();
    ASSERT_NE(live, nullptr);
    ASSERT_NE(live->GetVideoClip(), nullptr);
    EXPECT_EQ(live->GetVideoClip()->GetObjectToken(), EXTERNALVDO);
    ASSERT_NE(live->GetNext(), nullptr);
    const auto first = std::dynamic_pointer_cast<KRT_Particle>(live->GetDrawableObject());
    const auto second =
        std::dynamic_pointer_cast<KRT_Particle>(live->GetNext()->GetDrawableObject());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Containers 12 and 11 both name record 220, yet each gets its own particle object, so a
    // change to one does not show in the other.
    EXPECT_NE(first, second) << "particle records are read for every use";
    EXPECT_EQ(first->GetNumberOfParticle(), 50);
    EXPECT_EQ(second->GetAlphaCurveTable()[1], 1.0f);

    // The video clip with the texture that shows it, then the audio clip; the live input
    // is left to the viewport.
    const auto& handed = m_env.manager().GetObjectLoader().GetStreamEngineClips();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], root->GetVideoClip());
    EXPECT_EQ(handed[1], root->GetAudioClip());
    // The question marks stand for clips the loader built itself, which the test could not name
    // beforehand.
    EXPECT_EQ(media.Take(), (std::vector<std::string>{"AddClip ? image 1 0", "Load ? -1 -1",
                                                      "AddClip ? none 0 0", "Load ? -1 -1"}));
    EXPECT_FALSE(root->GetVideoClip()->GetAutoScale());
    ASSERT_NE(root->GetTexture(0), nullptr);
    ASSERT_NE(root->GetTexture(0)->GetImage(), nullptr);
    EXPECT_TRUE(root->GetTexture(0)->GetImage()->IsVideo());

    // The archive went into the archive folder with the import.
    EXPECT_TRUE(std::filesystem::exists(m_env.folder() / "archives" / "intro.mp4"));
}

// References that name a record of another kind, and a record whose head names another
// kind than its payload's: refused before any typed setter sees them, and the scene fails.
TEST_F(ClipPackages, WrongKindsAreRefused) {
    const struct {
        const char* from;
        const char* to;
        unsigned int code; // 111 not found as that kind, 112 a kind the setter does not take
    } cases[] = {
        {R"(["CLIPPER", 200])", R"(["CLIPPER", 210])", 111},     // a video clip as clipper
        {R"(["AUDIOCLIP", 211])", R"(["AUDIOCLIP", 210])", 112}, // video as audio
        {R"(["VDOCLIP", 210])", R"(["VDOCLIP", 220])", 112},     // a particle as video
        {R"(["PARTICLE", 220]])", R"(["PARTICLE", 211]])", 112}, // audio as drawable
        {R"("id": 220, "particles")", R"("id": 220, "kind_word": 26, "particles")", 111},
        {R"("id": 200, "position")", R"("id": 200, "kind_word": 31, "position")", 111},
    };
    RecordingMediaEngine media;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string description = MediaScene("intro.mp4");
        const size_t at = description.find(c.from);
        // Without this check, an edit to kMediaScene could make a search text miss its place.
        ASSERT_NE(at, std::string::npos);
        // Only the first match is replaced. For the particle entry that is the one in container
        // 11, while container 12 keeps its valid reference.
        description.replace(at, std::strlen(c.from), c.to);
        EXPECT_EQ(ImportAndLoad(description), nullptr);
        EXPECT_EQ(m_env.log().GetLastErrorID(), c.code);
        // In the audio case the root's valid video clip and texture come before the bad entry, and
        // still nothing reaches the engine: clips of a scene that fails are not handed over.
        EXPECT_TRUE(media.Take().empty());
    }
}

// The reader refuses the clip's name, and that one record is enough to fail the whole scene. The
// package's archive keeps its good name, so the clip alone is the cause.
TEST_F(ClipPackages, AHostileClipNameFailsTheSceneAndTouchesNothing) {
    RecordingMediaEngine media;
    for (const char* name : {"../../outside.mp4", "file:///etc/passwd", ".hidden"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ImportAndLoad(MediaScene(name)), nullptr);
        EXPECT_TRUE(media.Take().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_env.folder() / "outside.mp4"));
}

} // namespace

} // namespace KRTObjectLoaderClips_test
