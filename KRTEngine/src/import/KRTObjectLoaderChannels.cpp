/*
 * Turns a payload into animation channels and text or image controls, refusing data whose parts do
 * not agree with each other. A channel load first reads the base block, which fixes frame size and
 * frame count, and then wraps the same reader again for the blocks of that channel type. Blocks
 * are checked against those counts, and against the sum of the length table where there is one,
 * before they reach the channel. The channel is built locally, so a failed load returns an empty
 * pointer and the half-filled object is released. Controls take a shorter path and are also
 * recorded in the loader's own list.
 */
#include "import/KRTObjectLoader.h"

#include "KRT_PayloadReader.h"
#include "anim/KRT_ActionChannel.h"
#include "anim/KRT_ArchiveFileName.h"
#include "anim/KRT_ClipChannel.h"
#include "anim/KRT_CommandChannel.h"
#include "anim/KRT_GeometryChannel.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_MediaChannel.h"
#include "anim/KRT_NonInterpolateChannel.h"
#include "scene/KRT_ControlImage.h"
#include "scene/KRT_ControlText.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

// Blocks are handed to the channels as they lie in the payload.
static_assert(std::endian::native == std::endian::little);

namespace {

// Every media keyframe holds at least its time, its command and its name length.
constexpr uint64_t kMinMediaKeyframeBytes = 12;
// A file name: 255 UTF-16 units.
constexpr int32_t kMaxMediaFileNameBytes = 510;

using Bytes = std::vector<uint8_t>;

// Copies the bytes out instead of casting the block's pointer, because a byte buffer carries no
// alignment or type guarantee for T. The division rounds down, so trailing bytes that do not fill
// a value are ignored: 10 bytes read as float give 2 values. Callers check the exact size first.
template <typename T> std::vector<T> ValuesOf(const Bytes& block) {
    std::vector<T> values(block.size() / sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(values.data(), block.data(), values.size() * sizeof(T));
    return values;
}

// The channel setters take their sizes in bytes as int, so the cast here relies on the size checks
// having passed.
int ByteLength(const Bytes& block) {
    // A block is never longer than a payload, whose size is 32 bits; blocks are checked
    // against counts below INT_MAX before they are handed on.
    return static_cast<int>(block.size());
}

// A block of exactly count values of elementSize bytes.
bool HoldsValues(KRT_PayloadReader& in, const Bytes& block, uint64_t count, uint32_t elementSize,
                 const wchar_t* what) {
    // The product is formed in 64 bits. Even with frame size and frame count both at INT_MAX and
    // 4-byte values it stays just below 2^64, so it cannot wrap round to a small size that a short
    // block would match.
    const uint64_t expected = count * elementSize;
    if (block.size() == expected)
        return true;
    return in.Refuse(L"%s of %llu bytes refused: %llu values of %u bytes expected", what,
                     static_cast<unsigned long long>(block.size()),
                     static_cast<unsigned long long>(count), elementSize);
}

// Key times: one float per key, each a number at or after the one before.
bool HoldsSortedTimes(KRT_PayloadReader& in, const Bytes& block, int frameCount) {
    if (!HoldsValues(in, block, static_cast<uint64_t>(frameCount), 4, L"Key times"))
        return false;
    // The size check above guarantees one float per key here, so the index in a message is the
    // key's index.
    const std::vector<float> times = ValuesOf<float>(block);
    for (size_t i = 0; i < times.size(); ++i) {
        // This test has to come before the order test: every comparison with NaN is false, so a
        // NaN would pass as sorted and would also hide a step back at the next key.
        if (std::isnan(times[i]))
            return in.Refuse(L"Key time %zu is not a number", i);
        // Equal times are accepted, so 0.0, 0.5, 0.5, 1.0 passes while 0.0, 0.5, 0.4 is refused at
        // key 2.
        if (i > 0 && times[i] < times[i - 1])
            return in.Refuse(L"Key time %zu (%f) comes before the one ahead of it (%f)", i,
                             static_cast<double>(times[i]), static_cast<double>(times[i - 1]));
    }
    return true;
}

// A table of one non-negative length per key whose sum fits an int; sum receives it.
bool HoldsLengthTable(KRT_PayloadReader& in, const Bytes& block, int frameCount, int64_t& sum) {
    if (!HoldsValues(in, block, static_cast<uint64_t>(frameCount), 4, L"Length table"))
        return false;
    // The total is built up in the caller's variable, so after a refusal it may hold a partial sum
    // and must not be used.
    sum = 0;
    for (int32_t length : ValuesOf<int32_t>(block)) {
        if (length < 0)
            return in.Refuse(L"Length table refused: negative length %d", length);
        sum += length;
        // Testing after each addition keeps the 64-bit total far from overflow and lets callers
        // pass the sum on as an int-sized byte count. Lengths 5, 0 and 7 give 12; a zero length is
        // valid for a single key.
        if (sum > INT_MAX)
            return in.Refuse(L"Length table refused: more than %d bytes in all", INT_MAX);
    }
    return true;
}

// A packed block (clip names, action texts, parameters) must hold exactly what the
// length table names.
bool HoldsPacked(KRT_PayloadReader& in, const Bytes& packed, int64_t sum, const wchar_t* what) {
    // Equality matters in both directions: a shorter block would make the last entries run past
    // its end, and a longer one would hold bytes that belong to no key.
    if (static_cast<int64_t>(packed.size()) == sum)
        return true;
    return in.Refuse(L"%s of %llu bytes refused: the length table names %lld bytes", what,
                     static_cast<unsigned long long>(packed.size()), static_cast<long long>(sum));
}

// A count-prefixed packed block: int32 N, then N bytes when N > 0.
std::optional<Bytes> ReadPacked(KRT_PayloadReader& in, const wchar_t* what) {
    const int32_t length = in.Fields().ReadInt32();
    // The count is checked before it is used, so a failed read never supplies the length for the
    // bytes that follow.
    if (!in.Intact(what))
        return std::nullopt;
    return in.Bytes(length, what);
}

// Element sizes of the geometry channel's data by property code; 0 for other codes.
uint32_t GeometryElementSize(KRT_Base::TARGET code) {
    // Vertices and normals take three 4-byte floats, texture coordinates two, and an index is one
    // 16-bit value. The result 0 doubles as the signal to LoadGeometryChannel that the target is
    // no geometry array.
    switch (code) {
    case KRT_GeometryChannel::INDEX_CODE:
        return 2;
    case KRT_GeometryChannel::VERTEX_CODE:
    case KRT_GeometryChannel::NORMAL_CODE:
        return 12;
    case KRT_GeometryChannel::TEXCOORD_CODE:
        return 8;
    default:
        return 0;
    }
}

} // namespace

bool KRTObjectLoader::LoadChannelBaseData(BinReader* reader, KRT_ChannelBase& channel) {
    KRT_PayloadReader in(*reader, L"LoadChannelBaseData");
    BinReader& fields = in.Fields();
    // The reads must stay in this order, since each one takes the next field of the payload. They
    // go into locals so that one check after the last read covers them all and the channel is
    // untouched if the block is cut short.
    const uint32_t frameSize = fields.ReadUnsignedInt32();
    const uint32_t frameCount = fields.ReadUnsignedInt32();
    const float step = fields.ReadFloat32();
    const float startTime = fields.ReadFloat32();
    const float endTime = fields.ReadFloat32();
    const uint32_t preLoop = fields.ReadUnsignedInt32();
    const bool preSwing = fields.ReadBool();
    const uint32_t postLoop = fields.ReadUnsignedInt32();
    const bool postSwing = fields.ReadBool();
    const uint32_t targetId = fields.ReadUnsignedInt32();
    const uint32_t targetCode = fields.ReadUnsignedInt32();
    if (!in.Intact(L"channel base block"))
        return false;
    // Both values are unsigned in the payload but int in the channel; without this bound a large
    // value would turn negative in the casts below and spoil the size calculations built on it.
    if (frameSize > INT_MAX || frameCount > INT_MAX)
        return in.Refuse(L"Frame size %u or frame count %u is beyond %d", frameSize, frameCount,
                         INT_MAX);
    // The channel type has its own say on size and count. If the count is refused after the size
    // was accepted, the channel is left partly set, so callers must drop it when this method
    // returns false, as the loaders here do.
    if (!channel.SetFrameSize(static_cast<int>(frameSize)))
        return in.Refuse(L"%s refuses frame size %u",
                         GetTokenString(channel.GetObjectToken()).c_str(), frameSize);
    if (!channel.SetFrameCount(static_cast<int>(frameCount)))
        return in.Refuse(L"%s refuses frame count %u",
                         GetTokenString(channel.GetObjectToken()).c_str(), frameCount);
    channel.SetStep(step);
    channel.SetStartTime(startTime);
    channel.SetEndTime(endTime);
    channel.SetPreLoop(preLoop);
    channel.SetPreSwing(preSwing);
    channel.SetPostLoop(postLoop);
    channel.SetPostSwing(postSwing);
    // A target needs both an object id and a property code; if either is zero the channel keeps
    // the target state it was created with.
    if (targetId != 0 && targetCode != 0)
        channel.SetTargetID(targetId, targetCode);
    return true;
}

namespace {

// Interpolating channels: frame size x frame count values after the base block.
template <typename T>
std::shared_ptr<KRT_ChannelBase> LoadInterpolated(KRTObjectLoader& loader, BinReader* reader,
                                                  const wchar_t* module) {
    auto channel = std::make_shared<KRT_InterpolateChannel<T>>();
    if (!loader.LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, module);
    const std::optional<Bytes> values = in.Block(L"Value block", sizeof(T));
    if (!values)
        return nullptr;
    // Frame size is the number of values per key: size 3 with 10 keys means 30 values, so 120
    // bytes for float. The counts are read back from the channel, which is why the base block must
    // be loaded first.
    const uint64_t count = static_cast<uint64_t>(channel->GetFrameSize()) *
                           static_cast<uint64_t>(channel->GetFrameCount());
    if (!HoldsValues(in, *values, count, sizeof(T), L"Value block") ||
        !channel->SetAllFrameValues(values->data(), ByteLength(*values)))
        return nullptr;
    return channel;
}

// Non-interpolating channels: one value per key (a bool is one byte), then the key times.
template <typename T>
std::shared_ptr<KRT_ChannelBase> LoadSwitched(KRTObjectLoader& loader, BinReader* reader,
                                              const wchar_t* module) {
    auto channel = std::make_shared<KRT_NonInterpolateChannel<T>>();
    if (!loader.LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, module);
    // The width is spelled out because the payload stores a bool in one byte, while sizeof(bool)
    // is left to the implementation.
    constexpr uint32_t valueSize = std::is_same_v<T, bool> ? 1 : 4;
    const std::optional<Bytes> values = in.Block(L"Value block", valueSize);
    if (!values)
        return nullptr;
    const std::optional<Bytes> times = in.Block(L"Key times", 4);
    if (!times)
        return nullptr;
    // Both blocks are read before either is checked. Only the frame count enters the checks, as
    // there is one value per key whatever the frame size says.
    const int frameCount = channel->GetFrameCount();
    if (!HoldsValues(in, *values, static_cast<uint64_t>(frameCount), valueSize, L"Value block") ||
        !HoldsSortedTimes(in, *times, frameCount) ||
        !channel->SetAllFrameValues(values->data(), ByteLength(*values)) ||
        !channel->SetAllFrameTime(times->data(), ByteLength(*times)))
        return nullptr;
    return channel;
}

// The per-key length table of the clip, action, command and geometry channels.
template <typename Channel>
bool ReadLengthTable(KRT_PayloadReader& in, Channel& channel, int64_t& sum) {
    // The sum is valid only when this returns true. Its unit depends on the channel: bytes for
    // names, texts and parameters, elements for geometry.
    const std::optional<Bytes> lengths = in.Block(L"Length table", 4);
    if (!lengths || !HoldsLengthTable(in, *lengths, channel.GetFrameCount(), sum))
        return false;
    const std::vector<int32_t> table = ValuesOf<int32_t>(*lengths);
    // The table goes into the channel before the caller allocates storage or hands over packed
    // data, since the packed block itself does not mark where one key's entry ends. Keep that
    // order in new channel types.
    return channel.SetAllFrameLength(table.data(), ByteLength(*lengths));
}

} // namespace

// With 5 keys the value block is 5 bytes and the key time block 20.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadBoolChannel(BinReader* reader) {
    return LoadSwitched<bool>(*this, reader, L"LoadBoolChannel");
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadFloatChannel(BinReader* reader) {
    return LoadInterpolated<float>(*this, reader, L"LoadFloatChannel");
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadIntChannel(BinReader* reader) {
    return LoadInterpolated<int>(*this, reader, L"LoadIntChannel");
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadUnsignedIntChannel(BinReader* reader) {
    return LoadInterpolated<unsigned int>(*this, reader, L"LoadUnsignedIntChannel");
}

// Differs from LoadIntChannel in payload as well as in playback: a block of key times follows the
// values, so the two are not interchangeable for the same data.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadIntChannelNoInterpolation(BinReader* reader) {
    return LoadSwitched<int>(*this, reader, L"LoadIntChannelNoInterpolation");
}

// A clip channel without any name bytes is dropped (an empty result that is no failure),
// after its blocks were read.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadClipChannel(BinReader* reader) {
    auto channel = std::make_shared<KRT_ClipChannel>();
    if (!LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, L"LoadClipChannel");
    int64_t sum = 0;
    if (!ReadLengthTable(in, *channel, sum))
        return nullptr;
    // Allocation follows the length table and precedes SetAllClipName; a table of only zero
    // lengths needs no storage.
    if (sum != 0)
        channel->AllocateClipNameData();
    const int frameCount = channel->GetFrameCount();
    const std::optional<Bytes> starts = in.Block(L"Start times", 4);
    if (!starts)
        return nullptr;
    const std::optional<Bytes> ends = in.Block(L"End times", 4);
    if (!ends)
        return nullptr;
    const std::optional<Bytes> names = ReadPacked(in, L"Clip names");
    if (!names)
        return nullptr;
    const std::optional<Bytes> times = in.Block(L"Key times", 4);
    if (!times)
        return nullptr;
    // The checks run only after all four blocks were read, and the setters only after all checks
    // passed, so the channel never receives one block while another is found to be inconsistent.
    if (!HoldsValues(in, *starts, static_cast<uint64_t>(frameCount), 4, L"Start times") ||
        !HoldsValues(in, *ends, static_cast<uint64_t>(frameCount), 4, L"End times") ||
        !HoldsPacked(in, *names, sum, L"Clip names") || !HoldsSortedTimes(in, *times, frameCount))
        return nullptr;
    // Placed after the checks so that a nameless channel with malformed blocks is still refused,
    // while a well-formed one returns empty without a call to Refuse.
    if (sum == 0)
        return nullptr;
    if (!channel->SetAllFrameStartTime(starts->data(), ByteLength(*starts)) ||
        !channel->SetAllFrameEndTime(ends->data(), ByteLength(*ends)) ||
        !channel->SetAllClipName(names->data(), ByteLength(*names)) ||
        !channel->SetAllFrameTime(times->data(), ByteLength(*times)))
        return nullptr;
    return channel;
}

// Each present parameter names its clip by id; the clips already loaded are looked up.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadCommandChannel(BinReader* reader) {
    auto channel = std::make_shared<KRT_CommandChannel>();
    if (!LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, L"LoadCommandChannel");
    int64_t sum = 0;
    if (!ReadLengthTable(in, *channel, sum))
        return nullptr;
    if (sum != 0)
        channel->AllocateParamData();
    const std::optional<Bytes> params = in.Block(L"Parameters");
    if (!params)
        return nullptr;
    const std::optional<Bytes> times = in.Block(L"Key times", 4);
    if (!times)
        return nullptr;
    if (!HoldsPacked(in, *params, sum, L"Parameters") ||
        !HoldsSortedTimes(in, *times, channel->GetFrameCount()))
        return nullptr;
    // The lambda holds this loader by pointer, so it may be called only while the loader is alive.
    // It lets the channel resolve ids without knowing the loader's type.
    const KRT_CommandChannel::ObjectLoader lookUp = [this](uint32_t id, int mode) {
        return LoadObjectByID(id, mode);
    };
    // Unlike clip and action channels, a command channel whose lengths are all zero is kept: it
    // still has its key times, with an empty parameter block.
    if (!channel->SetAllParam(params->data(), ByteLength(*params), lookUp) ||
        !channel->SetAllFrameTime(times->data(), ByteLength(*times)))
        return nullptr;
    return channel;
}

// The data block's element size follows the target property; for a property that is no
// geometry array the block's length is read and its bytes are left. A geometry channel
// without any elements is dropped (no failure).
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadGeometryChannel(BinReader* reader) {
    auto channel = std::make_shared<KRT_GeometryChannel>();
    if (!LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, L"LoadGeometryChannel");
    int64_t sum = 0;
    if (!ReadLengthTable(in, *channel, sum))
        return nullptr;
    if (sum != 0)
        channel->AllocateData();
    // The target property comes from the base block, so the layout of the data is known only after
    // LoadChannelBaseData has run.
    const uint32_t elementSize = GeometryElementSize(channel->GetTargetName());
    if (elementSize == 0) {
        in.Fields().ReadInt32();
        if (!in.Intact(L"Geometry data"))
            return nullptr;
        // With a nonzero sum the channel is returned with its length table and allocated storage,
        // but SetAllData is not called on this path.
        return sum != 0 ? channel : nullptr;
    }
    // Indices are read as 16-bit values, the float arrays as 4-byte values.
    const std::optional<Bytes> data = in.Block(L"Geometry data", elementSize == 2 ? 2 : 4);
    if (!data)
        return nullptr;
    // Here the length table counts elements, not bytes: lengths 2 and 1 for vertices make a sum of
    // 3 and a block of 36 bytes. That is why HoldsValues is used in place of HoldsPacked.
    if (!HoldsValues(in, *data, static_cast<uint64_t>(sum), elementSize, L"Geometry data"))
        return nullptr;
    if (sum == 0)
        return nullptr;
    if (!channel->SetAllData(data->data(), ByteLength(*data)))
        return nullptr;
    return channel;
}

// An action channel without any text bytes is dropped (no failure), after its blocks
// were read.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadActionChannel(BinReader* reader) {
    auto channel = std::make_shared<KRT_ActionChannel>();
    if (!LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, L"LoadActionChannel");
    int64_t sum = 0;
    if (!ReadLengthTable(in, *channel, sum))
        return nullptr;
    if (sum != 0)
        channel->AllocateActionString();
    const std::optional<Bytes> texts = ReadPacked(in, L"Action texts");
    if (!texts)
        return nullptr;
    const std::optional<Bytes> times = in.Block(L"Key times", 4);
    if (!times)
        return nullptr;
    if (!HoldsPacked(in, *texts, sum, L"Action texts") ||
        !HoldsSortedTimes(in, *times, channel->GetFrameCount()))
        return nullptr;
    // The return comes after the checks for the same reason as in LoadClipChannel: inconsistent
    // blocks are reported even when there is no text.
    if (sum == 0)
        return nullptr;
    if (!channel->SetAllActionString(texts->data(), ByteLength(*texts)) ||
        !channel->SetAllFrameTime(times->data(), ByteLength(*times)))
        return nullptr;
    return channel;
}

// Frame count keyframes of time, command and archive file name, in time order.
std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadMediaChannel(BinReader* reader) {
    auto channel = std::make_shared<KRT_MediaChannel>();
    if (!LoadChannelBaseData(reader, *channel))
        return nullptr;
    KRT_PayloadReader in(*reader, L"LoadMediaChannel");
    const uint64_t count = static_cast<uint64_t>(channel->GetFrameCount());
    // Rejects an impossible count before the loop starts allocating keyframes: 5 keyframes need at
    // least 60 bytes. The product cannot overflow, as the base block limits the count to INT_MAX.
    if (count * kMinMediaKeyframeBytes > in.BytesLeft()) {
        in.Refuse(L"%llu keyframes cannot fit in the %llu bytes left",
                  static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(in.BytesLeft()));
        return nullptr;
    }
    float previous = 0.0f;
    for (uint64_t i = 0; i < count; ++i) {
        auto keyframe = std::make_shared<KRT_MediaChannel::_MediaKeyframe>();
        keyframe->time = in.Fields().ReadFloat32();
        keyframe->command = static_cast<int>(in.Fields().ReadUnsignedInt32());
        // Time and command are covered by this one check, before the variable-length name is read.
        if (!in.Intact(L"keyframe"))
            return nullptr;
        bool named = false;
        const std::optional<std::wstring> name =
            in.WideText(L"Keyframe file name", &named, kMaxMediaFileNameBytes);
        if (!name)
            return nullptr;
        // A name that does not decode (an unpaired surrogate, a NUL) reads as empty.
        if (named && !KRT_ArchiveFileName::IsPlain(*name)) {
            in.Refuse(L"Keyframe %llu: \"%s\" is no plain file name",
                      static_cast<unsigned long long>(i), name->c_str());
            return nullptr;
        }
        // Checked before the order test, because a NaN would pass that comparison and then become
        // the previous time for the next keyframe.
        if (std::isnan(keyframe->time)) {
            in.Refuse(L"Keyframe %llu has no valid time", static_cast<unsigned long long>(i));
            return nullptr;
        }
        // The first keyframe is exempt, so a negative start time is not compared with the initial
        // 0.0. Equal times are allowed.
        if (i > 0 && keyframe->time < previous) {
            in.Refuse(L"Keyframe %llu at %f comes before the one ahead of it (%f)",
                      static_cast<unsigned long long>(i), static_cast<double>(keyframe->time),
                      static_cast<double>(previous));
            return nullptr;
        }
        // The time is saved before the keyframe is moved into the channel, after which the local
        // pointer is empty.
        previous = keyframe->time;
        keyframe->fileName = *name;
        channel->AddMediaKeyframe(std::move(keyframe));
    }
    return channel;
}

// All three fields are read before the first setter runs, so a block that ends early leaves the
// control as it was.
bool KRTObjectLoader::LoadControlBase(BinReader* reader, KRT_ControlBase& control) {
    KRT_PayloadReader in(*reader, L"LoadControlBase");
    bool named = false;
    const std::optional<std::wstring> name = in.WideText(L"control name", &named);
    if (!name)
        return false;
    bool valued = false;
    const std::optional<std::wstring> value = in.WideText(L"control value", &valued);
    if (!value)
        return false;
    const int32_t targetId = in.Fields().ReadInt32();
    if (!in.Intact(L"control target id"))
        return false;
    // When no name or value was reported, the setter is skipped and the control keeps what it was
    // constructed with, which is not the same as assigning an empty string.
    if (named)
        control.SetControlName(*name);
    if (valued)
        control.SetControlValue(*value);
    // The id is read as signed and converted modulo 2^32, so -1 is stored as 4294967295.
    control.SetControlTargetId(static_cast<uint32_t>(targetId));
    return true;
}

std::shared_ptr<KRT_ControlBase> KRTObjectLoader::LoadControlText(BinReader* reader) {
    auto control = std::make_shared<KRT_ControlText>();
    if (!LoadControlBase(reader, *control))
        return nullptr;
    // Registered only after a successful load, so the list never receives a half-read control. The
    // list and the caller share ownership of the same object, and later changes are visible to
    // both.
    m_controlChannels.push_back(control);
    return control;
}

std::shared_ptr<KRT_ControlBase> KRTObjectLoader::LoadControlImage(BinReader* reader) {
    auto control = std::make_shared<KRT_ControlImage>();
    if (!LoadControlBase(reader, *control))
        return nullptr;
    // Image controls join the same list as text controls, so its order is the order in which
    // controls of both kinds were loaded.
    m_controlChannels.push_back(control);
    return control;
}
