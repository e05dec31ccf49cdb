/*
 * Drives one clip of the media engine from keys on a time line. SetAllParam cuts the packed data
 * into one parameter block per key and resolves each block to a clip. When a key is reached,
 * KeyReached picks that key's clip or keeps the current one, then sends the command chosen by the
 * channel's target name. The current clip is shared with the playback methods, which do nothing
 * without a clip, and those that send commands also need an engine.
 */
#include "anim/KRT_CommandChannel.h"

#include "KRTAssert.h"
#include "KRT_ClipPosition.h"
#include "anim/KRT_Clip.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_IVisitor.h"

namespace {

// Reads the first four bytes as a little-endian number, so 01 02 00 00 gives 513 on any host. The
// parameter must hold those bytes, which is why SetAllParam checks the length before calling.
uint32_t ClipIdOf(const std::string& param) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(param.data());
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

KRT_CommandChannel::KRT_CommandChannel() : KRT_KeyedBlockChannel(L"CommandChannel") {}

KRT_CommandChannel::KRT_CommandChannel(unsigned int frameCount)
    : KRT_KeyedBlockChannel(L"CommandChannel", frameCount) {
    m_vClips.assign(frameCount, nullptr);
}

KRT_CommandChannel::~KRT_CommandChannel() = default;

void KRT_CommandChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitCommandChannel(SharedAs<KRT_ChannelBase>());
}

bool KRT_CommandChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) {
    std::shared_ptr<KRT_Clip> clip = std::dynamic_pointer_cast<KRT_Clip>(std::move(target));
    if (!clip)
        return RefuseDestination(L"an object that is no clip");
    m_spCurrentClip = std::move(clip);
    return true;
}

void KRT_CommandChannel::AllocateParamData() {
    m_keys.AllocateBlocks();
    m_vClips.assign(m_keys.GetBlockCount(), nullptr);
}

bool KRT_CommandChannel::SetAllParam(const void* packed, int byteLength,
                                     const ObjectLoader& loader) {
    KRT_ASSERT(loader);
    if (!m_keys.SetAllBlocks(packed, byteLength))
        return false;
    // One slot per block, all null first, so that a refused key has no clip left from earlier
    // data. If the blocks were not accepted above, the old clips stay.
    m_vClips.assign(m_keys.GetBlockCount(), nullptr);
    for (unsigned int i = 0; i < m_vClips.size(); ++i) {
        const std::string* param = m_keys.GetBlock(i);
        // A short parameter costs only its own key: the loop goes on and the call still succeeds.
        if (param->size() < MIN_PARAM_LENGTH) {
            m_keys.Log(KRT_KeyedBlocks::kRefused,
                       L"Parameter of key %u refused: %d bytes, at least %d expected", i,
                       static_cast<int>(param->size()), MIN_PARAM_LENGTH);
            m_keys.ClearBlock(i);
            continue;
        }
        // A loaded object that is no clip leaves null here while the block stays, so reaching this
        // key takes the current clip away.
        m_vClips[i] =
            std::dynamic_pointer_cast<KRT_Clip>(loader(ClipIdOf(*param), LOADED_OBJECTS_MODE));
    }
    return true;
}

bool KRT_CommandChannel::SetCommandFrameValue(unsigned int index, const void* param,
                                              int byteLength) {
    if (byteLength < MIN_PARAM_LENGTH) {
        m_keys.Log(KRT_KeyedBlocks::kRefused,
                   L"Parameter of key %u refused: %d bytes, at least %d expected", index,
                   byteLength, MIN_PARAM_LENGTH);
        return false;
    }
    // Only the stored bytes change; the clip list is filled by SetAllParam.
    return m_keys.SetBlock(index, param, byteLength);
}

std::shared_ptr<KRT_Clip> KRT_CommandChannel::GetClipElement(unsigned int index) const {
    return index < m_vClips.size() ? m_vClips[index] : nullptr;
}

void KRT_CommandChannel::KeyReached() {
    const auto key = static_cast<unsigned int>(m_iCurrentIndex);
    // A key without a parameter acts on the clip already current, be it from
    // SetDestinationPointerToObject or from an earlier key.
    if (m_keys.GetBlock(key)) {
        std::shared_ptr<KRT_Clip> clip = GetClipElement(key);
        if (clip != m_spCurrentClip)
            m_spCurrentClip = std::move(clip);
    }
    KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    if (!m_spCurrentClip || !engine)
        return;
    const std::shared_ptr<KRT_Clip>& clip = m_spCurrentClip;
    // The command belongs to the channel, not to the key; an unknown code sends nothing, though
    // the clip may have changed above.
    switch (GetTargetName()) {
    case LOAD_CODE:
        engine->Cmd_Load(clip, -1.0f, -1.0f);
        engine->Cmd_Rewind(clip);
        break;
    case STOP_CODE:
        engine->Cmd_Pause(clip);
        engine->Cmd_Seek(clip, 0);
        break;
    case PLAY_CODE:
        engine->Cmd_Play(clip);
        break;
    case PAUSE_CODE:
        engine->Cmd_Pause(clip);
        break;
    case RESTART_CODE:
        engine->Cmd_Seek(clip, 0);
        engine->Cmd_Play(clip);
        break;
    default:
        break;
    }
}

void KRT_CommandChannel::Start() {
    if (m_spCurrentClip)
        m_iCurrentIndex = -1;
}

void KRT_CommandChannel::Reset() {
    KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    if (!m_spCurrentClip || !engine)
        return;
    // Goes back to the clip's in position, unlike the stop and restart commands, which seek to 0.
    engine->Cmd_Seek(m_spCurrentClip, m_spCurrentClip->GetClipInPosition());
    engine->Cmd_Pause(m_spCurrentClip);
}

void KRT_CommandChannel::Stop() {
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get(); m_spCurrentClip && engine)
        engine->Cmd_Pause(m_spCurrentClip);
}

void KRT_CommandChannel::Continue() {
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get(); m_spCurrentClip && engine)
        engine->Cmd_Play(m_spCurrentClip);
}

void KRT_CommandChannel::Show(float time) {
    // The fraction is dropped: 12.9 seeks to 12.
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get(); m_spCurrentClip && engine)
        engine->Cmd_Seek(m_spCurrentClip, KRT_ClipPosition::Truncate(time));
}
