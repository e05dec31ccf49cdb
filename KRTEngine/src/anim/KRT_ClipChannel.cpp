/*
 * Plays archived clips along a timeline: each key pairs a file name with an in-point and an
 * out-point, and reaching it loads that file into the bound clip and starts it. The names lie in
 * the key store and the points in two parallel tables, all addressed by the same key index. A clip
 * has to be bound first, as the playback calls do nothing without one. The clip's own state is
 * kept up to date even when there is no media engine to command.
 */
#include "anim/KRT_ClipChannel.h"

#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRT_ClipPosition.h"
#include "anim/KRT_ArchiveFileName.h"
#include "anim/KRT_Clip.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_IVisitor.h"

namespace {

constexpr unsigned int kNotLoaded = 102;

// The wide file name of a key's UTF-8 bytes, or empty when they are not a plain file name.
std::wstring ArchiveFileName(const std::string& bytes) {
    // The converter drops trailing NULs, so they are looked for in the bytes.
    if (bytes.find('\0') != std::string::npos)
        return std::wstring();
    std::wstring name = KRTPlatform::ForceToWideChar(bytes);
    return KRT_ArchiveFileName::IsPlain(name) ? name : std::wstring();
}

} // namespace

KRT_ClipChannel::KRT_ClipChannel() : KRT_KeyedBlockChannel(L"ClipChannel") {}

KRT_ClipChannel::KRT_ClipChannel(unsigned int frameCount)
    : KRT_KeyedBlockChannel(L"ClipChannel", frameCount) {
    // Filled up front because the single-key setters never grow these tables; an index past their
    // end is refused or ignored.
    m_vInPoints.assign(frameCount, 0.0f);
    m_vOutPoints.assign(frameCount, 0.0f);
}

KRT_ClipChannel::~KRT_ClipChannel() = default;

void KRT_ClipChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitClipChannel(SharedAs<KRT_ChannelBase>());
}

bool KRT_ClipChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) {
    std::shared_ptr<KRT_Clip> clip = std::dynamic_pointer_cast<KRT_Clip>(std::move(target));
    // A refused object leaves the earlier binding in place.
    if (!clip)
        return RefuseDestination(L"an object that is no clip");
    m_spClip = std::move(clip);
    return true;
}

bool KRT_ClipChannel::SetAllClipName(const void* packed, int byteLength) {
    return m_keys.SetAllBlocks(packed, byteLength);
}

bool KRT_ClipChannel::SetClipFrameValue(unsigned int index, const void* name, int byteLength,
                                        float inPoint, float outPoint) {
    // The name is stored before the points, so a key whose name is refused keeps both of its old
    // points.
    if (index >= m_vInPoints.size() || index >= m_vOutPoints.size() ||
        !m_keys.SetBlock(index, name, byteLength))
        return false;
    m_vInPoints[index] = inPoint;
    m_vOutPoints[index] = outPoint;
    return true;
}

bool KRT_ClipChannel::SetAllFrameStartTime(const void* data, int byteLength) {
    return m_keys.ReadFloatTable(m_vInPoints, data, byteLength, GetFrameCount(), L"In-points");
}

bool KRT_ClipChannel::SetAllFrameEndTime(const void* data, int byteLength) {
    return m_keys.ReadFloatTable(m_vOutPoints, data, byteLength, GetFrameCount(), L"Out-points");
}

void KRT_ClipChannel::SetFrameStartTime(unsigned int index, float inPoint) {
    if (index < m_vInPoints.size())
        m_vInPoints[index] = inPoint;
}

void KRT_ClipChannel::SetFrameEndTime(unsigned int index, float outPoint) {
    if (index < m_vOutPoints.size())
        m_vOutPoints[index] = outPoint;
}

bool KRT_ClipChannel::Update(float time) {
    // A time of exactly 0 counts as success but never reaches the base class, so no key can fire
    // on it.
    if (time == 0.0f)
        return true;
    return KRT_KeyedBlockChannel::Update(time);
}

void KRT_ClipChannel::KeyReached() {
    const TARGET code = GetTargetName();
    if (!m_spClip || (code != LOAD_AND_PLAY_CODE && code != KRT_CODE_WHOLE_OBJECT))
        return;
    // An index of -1 turns into 4294967295 here and then fails the table size checks below.
    const auto key = static_cast<unsigned int>(m_iCurrentIndex);
    const std::string* bytes = m_keys.GetBlock(key);
    if (!bytes || key >= m_vInPoints.size() || key >= m_vOutPoints.size()) {
        m_keys.Log(KRT_KeyedBlocks::kRefused, L"Clip key %u has no file name", key);
        return;
    }
    const std::wstring fileName = ArchiveFileName(*bytes);
    if (fileName.empty()) {
        m_keys.Log(KRT_KeyedBlocks::kRefused,
                   L"Clip key %u: file name of %d bytes is not a plain file name", key,
                   static_cast<int>(bytes->size()));
        return;
    }
    const std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    if (folder.empty()) {
        m_keys.Log(kNotLoaded, L"Clip %s not loaded: no cache folder", fileName.c_str());
        return;
    }
    // The folder is joined as it stands, so it must already end in a separator.
    const std::wstring path = folder + L"archives/" + fileName;
    const float inPoint = m_vInPoints[key];
    const float outPoint = m_vOutPoints[key];
    // The clip is first touched here, after every check, so a bad name or a lacking folder leaves
    // it as it was.
    m_spClip->SetIsArchive(true);
    m_spClip->SetClipName(path);
    // The clip keeps truncated points, while the engine receives the original floats.
    m_spClip->SetClipInPosition(KRT_ClipPosition::Truncate(inPoint));
    m_spClip->SetClipOutPosition(KRT_ClipPosition::Truncate(outPoint));
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_LoadAndPlay(m_spClip, path, inPoint, outPoint);
    m_spClip->SetPaused(false);
}

void KRT_ClipChannel::Start() {
    // Puts the index before key 0, so that no key counts as current.
    if (m_spClip)
        m_iCurrentIndex = -1;
}

// Pauses and rewinds whatever the paused flag says, unlike Stop and Continue, which return early
// when the clip is already in the wanted state.
void KRT_ClipChannel::Reset() {
    if (!m_spClip)
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get()) {
        engine->Cmd_Pause(m_spClip);
        engine->Cmd_Seek(m_spClip, 0);
    }
    m_spClip->SetPaused(true);
}

void KRT_ClipChannel::Stop() {
    if (!m_spClip || m_spClip->IsPaused())
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_Pause(m_spClip);
    m_spClip->SetPaused(true);
}

void KRT_ClipChannel::Continue() {
    if (!m_spClip || !m_spClip->IsPaused())
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_Play(m_spClip);
    m_spClip->SetPaused(false);
}

// Seeks to the given time itself, without adding the current key's in-point, and leaves the clip
// paused there.
void KRT_ClipChannel::Show(float time) {
    if (!m_spClip)
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get()) {
        engine->Cmd_Pause(m_spClip);
        engine->Cmd_Seek(m_spClip, KRT_ClipPosition::Truncate(time));
    }
    m_spClip->SetPaused(true);
}
