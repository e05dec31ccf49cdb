// Clip, clipper and archive records, and the hand-over of a scene's clips to the media
// engine.
//
// Names in these records come from packages. A clip name without a colon names a file of
// the cache's archive folder and must be a plain file name there; a name with a colon must
// be a network address. Anything else (a path that climbs out of the folder, a local path
// or file address) fails the record with a log line, so no package can point the media
// engine at a file of its choosing.
#include "import/KRTObjectLoader.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "KRT_PayloadReader.h"
#include "UtfConverter.h"
#include "anim/KRT_Clip.h"
#include "import/BinReader.h"
#include "import/KRT_ArchiveFile.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_Archive.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Texture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned int kLogInfo = 1;
constexpr const wchar_t* kArchiveFolder = L"archives/";
// The filter setting of a texture whose image is mipmapped.
constexpr int kMipmappedFilter = 3;
// Video source numbers 0 to 3 are the live inputs of a viewport.
constexpr int kLiveInputCount = 4;

// Schemes of the addresses a clip may name (compared without case).
constexpr std::array<std::string_view, 6> kAddressSchemes = {"http://", "https://", "mms://",
                                                             "rtsp://", "rtmp://", "ftp://"};

bool IsAddress(const std::string& name) {
    return std::any_of(kAddressSchemes.begin(), kAddressSchemes.end(),
                       [&name](std::string_view scheme) {
                           return name.size() > scheme.size() &&
                                  std::equal(scheme.begin(), scheme.end(), name.begin(),
                                             [](char a, char b) {
                                                 return a == std::tolower(
                                                                 static_cast<unsigned char>(b));
                                             });
                       });
}

// The bytes of a UTF-8 name: a 32-bit length, then the bytes. A length beyond the end of
// the payload reads as no name and consumes nothing more. None when the length word itself
// is missing.
std::optional<std::string> ReadName(KRT_PayloadReader& in, const wchar_t* what) {
    BinReader& fields = in.Fields();
    const uint32_t length = fields.ReadUnsignedInt32();
    if (!in.Intact(what))
        return std::nullopt;
    if (length > in.BytesLeft()) {
        in.Log(KRT_PayloadReader::kLogLoading, L"%s of %u bytes is longer than the %llu bytes left",
               what, length, static_cast<unsigned long long>(in.BytesLeft()));
        return std::string();
    }
    std::string bytes(length, '\0');
    if (length > 0 && !fields.ReadData(bytes.data(), length)) {
        in.Intact(what);
        return std::nullopt;
    }
    return bytes;
}

// The clip name that a record's name bytes give: no name or a plain file name of the archive
// folder becomes "archives/" and the name; a network address stays as it is. None for
// anything else.
std::optional<std::wstring> ClipName(const std::string& bytes) {
    if (bytes.empty())
        return std::wstring(kArchiveFolder);
    if (bytes.find(':') == std::string::npos) {
        const std::wstring name = KRT_ArchiveFile::PlainFileName(bytes);
        if (name.empty())
            return std::nullopt;
        return kArchiveFolder + name;
    }
    if (bytes.find('\0') != std::string::npos || !IsAddress(bytes))
        return std::nullopt;
    std::wstring address = UtfConverter::FromUtf8(bytes);
    if (address.empty())
        return std::nullopt;
    return address;
}

// The name in a log line: lenient, so that a name that is not UTF-8 still shows.
std::wstring Printable(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes)
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<wchar_t>(c) : L'?');
    return text;
}

// The cache keeps an archive record as the full path of the file the import wrote (4 bytes
// a character). A package record starts with its name length and a plain name, whose first
// four bytes never make one valid character, so the two forms cannot be taken for each
// other.
bool IsCachedPathForm(BinReader& fields) {
    // Longer than any path the store writes.
    constexpr uint64_t kLongestPathPayload = 4u * 4096u;
    const uint64_t size = fields.GetBytesLeft();
    if (size == 0 || size % 4 != 0 || size > kLongestPathPayload)
        return false;
    const uint32_t start = fields.GetTotalRead();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const bool read = fields.ReadData(bytes.data(), static_cast<uint32_t>(size));
    fields.SetTotalRead(start);
    if (!read)
        return false;
    const std::wstring path =
        KRT_ArchiveFile::DecodePathPayload(bytes.data(), static_cast<uint32_t>(size));
    return !path.empty() && path.front() == L'/';
}

// A client id for a clip that has none: unique to the clip object for the life of the
// process (0 is never handed out).
int NextClientID() {
    static std::atomic<uint32_t> s_next{0};
    uint32_t id = 0;
    while (id == 0)
        id = s_next.fetch_add(1, std::memory_order_relaxed) + 1;
    return static_cast<int>(id);
}

} // namespace

// ---- Clippers -----------------------------------------------------------------------------

std::shared_ptr<KRT_Clipper> KRTObjectLoader::LoadClipper(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadClipper");
    BinReader& fields = in.Fields();
    auto clipper = std::make_shared<KRT_Clipper_F>();
    clipper->SetPosition(fields.ReadFloat32x3());
    clipper->SetRotation(fields.ReadFloat32x2());
    clipper->SetActive(fields.ReadBool());
    clipper->SetReverse(fields.ReadBool());
    const uint32_t trackingId = fields.ReadUnsignedInt32();
    if (!in.Intact(L"tracking container"))
        return nullptr;
    // Link resolution finds the tracked container once the whole tree is read.
    clipper->SetResolveTrackingObject(false);
    clipper->SetTrackingPositionObjectID(trackingId);
    return clipper;
}

// ---- Clips --------------------------------------------------------------------------------

std::shared_ptr<KRT_Clip> KRTObjectLoader::LoadVideoClipF(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadVideoClipF");
    BinReader& fields = in.Fields();
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetIsVideo(true);

    const std::optional<std::string> bytes = ReadName(in, L"Clip name");
    if (!bytes)
        return nullptr;
    const std::optional<std::wstring> name = ClipName(*bytes);
    if (!name) {
        in.Refuse(L"Clip name \"%s\" is neither a plain file name of the archive folder nor "
                  L"a network address",
                  Printable(*bytes).c_str());
        return nullptr;
    }
    clip->SetClipName(*name);

    clip->SetIsUsedByScenes(true);
    clip->SetAutoPlay(fields.ReadBool());
    clip->SetLoop(fields.ReadBool());
    clip->SetClipRate(fields.ReadFloat32());
    clip->SetClipDuration(fields.ReadInt32());
    clip->SetClipPosition(fields.ReadInt32());
    clip->SetClipInPosition(fields.ReadInt32());
    clip->SetClipOutPosition(fields.ReadInt32());
    clip->SetVideoDeviceFormat(fields.ReadInt32());
    clip->SetForceOpaque(fields.ReadBool());
    clip->SetAutoScale(fields.ReadBool());
    clip->SetBorderCropX(fields.ReadInt32());
    clip->SetBorderCropY(fields.ReadInt32());
    clip->SetAudioDeviceFormat(fields.ReadInt32());
    clip->SetStatusLoaded(fields.ReadBool());
    clip->SetStatusEof(fields.ReadBool());
    clip->SetStatusStreamWidth(fields.ReadInt32());
    clip->SetStatusStreamHeight(fields.ReadInt32());
    clip->SetStatusHasVideo(fields.ReadBool());
    clip->SetStatusHasAudio(fields.ReadBool());
    clip->SetLocal(fields.ReadBool());
    clip->SetVolume(fields.ReadInt32());
    clip->SetVideoSourceNumber(fields.ReadInt32());
    if (!in.Intact(L"video source number"))
        return nullptr;
    clip->SetNeedToGetNewURL(false);
    return clip;
}

std::shared_ptr<KRT_Clip> KRTObjectLoader::LoadAudioClipF(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadAudioClipF");
    in.Fields().ReadUnsignedChar();
    if (!in.Intact(L"first byte"))
        return nullptr;
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetIsVideo(false);
    return clip;
}

std::shared_ptr<KRT_Clip> KRTObjectLoader::LoadExternalVideoClipF(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadExternalVideoClipF");
    BinReader& fields = in.Fields();
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetIsVideo(true);
    const int source = fields.ReadInt32();
    clip->SetVideoSourceNumber(source);
    if (source == -1)
        clip->SetIsUsedByScenes(true);
    clip->SetNeedToGetNewURL(fields.ReadBool());
    if (!in.Intact(L"need-new-address flag"))
        return nullptr;
    return clip;
}

// ---- Archives -----------------------------------------------------------------------------

std::shared_ptr<KRT_Archive> KRTObjectLoader::LoadArchiveF(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadArchiveF");
    BinReader& fields = in.Fields();
    if (IsCachedPathForm(fields)) {
        // Its bytes live in the archive folder, where the media engine finds them by name.
        in.Refuse(L"The cache keeps this archive as a file of the archive folder; its bytes "
                  L"are not read back");
        return nullptr;
    }

    auto archive = std::make_shared<KRT_Archive>();
    const std::optional<std::string> bytes = ReadName(in, L"Archive name");
    if (!bytes)
        return nullptr;
    if (bytes->empty()) {
        in.PurgeCache(L"Archive without a name");
        return nullptr;
    }
    const std::wstring name = KRT_ArchiveFile::PlainFileName(*bytes);
    if (name.empty()) {
        in.Refuse(L"Archive name \"%s\" is not a plain file name", Printable(*bytes).c_str());
        return nullptr;
    }
    archive->SetFilename(name);

    const uint32_t size = fields.ReadUnsignedInt32();
    if (!in.Intact(L"archive size"))
        return nullptr;
    if (size > in.BytesLeft()) {
        in.PurgeCache(L"Archive %s of %u bytes is longer than the %llu bytes left", name.c_str(),
                      size, static_cast<unsigned long long>(in.BytesLeft()));
        return nullptr;
    }
    if (size > 0) {
        std::unique_ptr<uint8_t[]> data = fields.ReadRawData(RAW_SIZE_BYTE, size, false);
        if (!data) {
            in.Intact(L"archive data");
            return nullptr;
        }
        archive->SetDataPointer(std::move(data));
    }
    archive->SetSize(size);
    m_archives.push_back(archive);
    return archive;
}

// ---- Clips to the media engine ------------------------------------------------------------

int KRTObjectLoader::AddClipToStreamEngine(const std::shared_ptr<KRT_Clip>& clip,
                                           const std::shared_ptr<KRT_Texture>& texture) {
    KRT_ASSERT(clip);
    const int source = clip->GetVideoSourceNumber();
    // The viewport feeds its live inputs itself.
    if (clip->IsNeedToGetNewURL() && source >= 0 && source < kLiveInputCount)
        return -1;
    m_streamEngineClips.push_back(clip);
    if (clip->GetClientID() == 0)
        clip->SetClientID(NextClientID());

    KRT_IMediaEngine* const engine = KRT_IMediaEngine::Get();
    if (!engine) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(kLogInfo, L"AddClipToStreamEngine",
                             L"No media engine: clip %s is not played", clip->GetClipName().c_str());
        return 1;
    }
    // Registered with the image that shows it, never for the per-scene video pass.
    if (texture)
        engine->AddClip(clip, texture->GetImage(), texture->GetFilterMode() == kMipmappedFilter,
                        false);
    else
        engine->AddClip(clip, nullptr, false, false);
    engine->Cmd_Load(clip, -1.0f, -1.0f);
    return 1;
}
