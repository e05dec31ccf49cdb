/*
 * Builds, compares, copies and takes apart a tree of directors, each with its channels and a list
 * of stop tags sorted by time. A director owns its first child and its next sibling, while a plain
 * back pointer names the one director that links to it. SetChild and SetNext both go through Link,
 * which keeps the two directions in step and refuses second parents and loops. The tree walks rely
 * on that and use their own stacks instead of recursion, so a long chain cannot exhaust the call
 * stack.
 */
#include "anim/KRT_Director.h"

#include "KRTAssert.h"
#include "KRT_DirectorWalk.h"
#include "anim/KRT_ChannelBase.h"
#include "scene/KRT_IVisitor.h"

#include <algorithm>
#include <cfloat>
#include <utility>

// FindDirectorByNamePath takes either of these two values to mean the director it is called on,
// without a search.
const std::wstring KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART = L"";
const std::wstring KRT_Director::KRT_DIRECTOR_ALL_WITH_AUTOSTART = L"*";

namespace {

bool IsDirectorToken(KRT_TOKEN token) {
    return token == DIRECTOR_F || token == DIRECTOR_F2 || token == DIRECTOR_F3;
}

// Relies on the order of the token enumeration: whatever lies between BOOLCHANNEL and GEOMCHANNEL
// passes as a channel.
bool IsChannelToken(KRT_TOKEN token) {
    return (token >= BOOLCHANNEL && token <= GEOMCHANNEL) || token == ACTIONCHANNEL ||
           token == MEDIACHANNEL;
}

} // namespace

KRT_Director::KRT_Director() : m_fTotalEndTime(FLT_MIN) {}

// A scene file may chain a great many directors; releasing them one by one keeps the
// destructor from descending the chain.
KRT_Director::~KRT_Director() {
    std::vector<std::shared_ptr<KRT_Director>> pending;
    auto take = [&pending](std::shared_ptr<KRT_Director>& link) {
        if (link) {
            // The linked director may be held elsewhere and outlive this one, so its back pointer
            // must not dangle; once null, it can also be linked again.
            link->m_pLinkedFrom = nullptr;
            pending.push_back(std::move(link));
        }
    };
    take(m_pChild);
    take(m_pNext);
    while (!pending.empty()) {
        std::shared_ptr<KRT_Director> director = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that only this local pointer holds the director. Its links are moved
        // out first, so its own destructor, run at the end of this turn, finds nothing to descend
        // into. A director held elsewhere keeps its tree whole.
        if (director.use_count() == 1) {
            take(director->m_pChild);
            take(director->m_pNext);
        }
    }
}

void KRT_Director::Accept(KRT_IVisitor& visitor) {
    visitor.VisitDirector(SharedAs<KRT_Director>());
}

bool KRT_Director::AddChannel(std::shared_ptr<KRT_ChannelBase> channel) {
    if (!channel) {
        krt_director::Report(112, L"Director %s: no channel to add", m_wsDirectorName.c_str());
        return false;
    }
    if (!IsChannelToken(channel->GetObjectToken())) {
        krt_director::Report(112, L"Director %s: an object of kind %s is no channel",
                             m_wsDirectorName.c_str(),
                             GetTokenString(channel->GetObjectToken()).c_str());
        return false;
    }
    // The set finds duplicates without a scan of the list. Adding a channel twice succeeds but
    // stores it once, so it is updated once per step. The raw pointers in the set stay valid
    // because the list owns the channels.
    if (m_heldChannels.insert(channel.get()).second)
        m_vChannels.push_back(std::move(channel));
    return true;
}

bool KRT_Director::SetChild(std::shared_ptr<KRT_Director> child) {
    return Link(m_pChild, std::move(child));
}

bool KRT_Director::SetNext(std::shared_ptr<KRT_Director> next) {
    return Link(m_pNext, std::move(next));
}

// target is the root of its own tree. Linking it below this director closes a loop exactly
// when this director lies in target's tree. Walks up from here and down from target in
// turns, so the cost is that of the shorter walk, whichever end of a long chain is built.
bool KRT_Director::ClosesLoop(const KRT_Director* target) const {
    const KRT_Director* up = this;
    std::vector<const KRT_Director*> down{target};
    for (;;) {
        if (up == target)
            return true;
        up = up->m_pLinkedFrom;
        // Without a further link upwards, this director's root is not target; with nothing left
        // below, target's whole tree was seen without meeting this director. Either one proves
        // there is no loop. Appending a single new director to a chain of 5000 ends in the second
        // turn, as the new one has nothing below it.
        if (!up || down.empty())
            return false;
        const KRT_Director* below = down.back();
        down.pop_back();
        if (below == this)
            return true;
        if (below->m_pNext)
            down.push_back(below->m_pNext.get());
        if (below->m_pChild)
            down.push_back(below->m_pChild.get());
    }
}

bool KRT_Director::Link(std::shared_ptr<KRT_Director>& slot, std::shared_ptr<KRT_Director> target) {
    // Also covers clearing an empty slot. Without this, linking the same director again would be
    // refused below as already linked.
    if (target == slot)
        return true;
    if (target) {
        if (!IsDirectorToken(target->GetObjectToken())) {
            krt_director::Report(112, L"Director %s: an object of kind %s is no director",
                                 m_wsDirectorName.c_str(),
                                 GetTokenString(target->GetObjectToken()).c_str());
            return false;
        }
        // The order matters: ClosesLoop needs a target that is the root of its tree, which the
        // check before it ensures, and it is the only one that has to walk. A refusal leaves the
        // slot as it was.
        const wchar_t* refusal = nullptr;
        if (target.get() == this)
            refusal = L"Director %s: a director cannot follow itself";
        else if (target->m_pLinkedFrom)
            refusal = L"Director %s: director %s is already linked elsewhere";
        else if (ClosesLoop(target.get()))
            refusal = L"Director %s: linking director %s would close a loop";
        if (refusal) {
            krt_director::Report(101, refusal, m_wsDirectorName.c_str(),
                                 target->m_wsDirectorName.c_str());
            return false;
        }
    }
    // Must come before the assignment, which may destroy the old director. If it lives on
    // elsewhere, it is free to be linked again.
    if (slot)
        slot->m_pLinkedFrom = nullptr;
    slot = std::move(target);
    if (slot)
        slot->m_pLinkedFrom = this;
    return true;
}

void KRT_Director::AddStopTag(const std::wstring& name, unsigned int type, float time,
                              float pauseTime, unsigned int direction) {
    // Numbers that match no enumerator are not refused here; the frame step passes over tags of
    // such a type or direction.
    AddStopTag(KRT_StopTag(
        name, static_cast<KRT_StopTag::KRT_TAGTYPE>(static_cast<int>(type)), time, pauseTime,
        static_cast<KRT_StopTag::KRT_TAGDIRECTION>(static_cast<int>(direction))));
}

void KRT_Director::AddStopTag(const KRT_StopTag& tag) {
    AddStopTags({tag});
}

// The new tags are sorted among themselves, stably, and merged after the tags already held
// of the same time: the list stays sorted and the tags of one time keep the order they were
// added in, at the cost of one sort however the record orders its tags. The play-to tag
// keeps its identity.
void KRT_Director::AddStopTags(std::vector<KRT_StopTag> tags) {
    const auto byTime = [](const KRT_StopTag& a, const KRT_StopTag& b) {
        return a.GetTagTime() < b.GetTagTime();
    };
    const size_t held = m_vStopTags.size();
    m_vStopTags.reserve(held + tags.size());
    for (KRT_StopTag& tag : tags) {
        // Only not-a-number differs from itself. Such a time has no place in an ordering, and the
        // sort and merge below need a consistent one.
        if (tag.GetTagTime() != tag.GetTagTime()) {
            krt_director::Report(101, L"Director %s: tag %s has no valid time, ignored",
                                 m_wsDirectorName.c_str(), tag.GetTagName().c_str());
            continue;
        }
        m_vStopTags.push_back(std::move(tag));
    }
    const auto added = m_vStopTags.begin() + static_cast<std::ptrdiff_t>(held);
    std::stable_sort(added, m_vStopTags.end(), byTime);
    // The index moves up by the number of new tags strictly earlier than the target, counted
    // before the merge moves anything. With held times 1 and 5, the target at index 1 and new
    // times 2 and 5, one new tag is earlier, so the index becomes 2: the held 5 in 1, 2, 5, 5.
    if (m_uiPlayToTag != kNoTag) {
        const KRT_StopTag& playTo = m_vStopTags[m_uiPlayToTag];
        m_uiPlayToTag += static_cast<size_t>(
            std::lower_bound(added, m_vStopTags.end(), playTo, byTime) - added);
    }
    std::inplace_merge(m_vStopTags.begin(), added, m_vStopTags.end(), byTime);
}

std::shared_ptr<KRT_ChannelBase> KRT_Director::GetChannel(size_t index) const {
    return index < m_vChannels.size() ? m_vChannels[index] : nullptr;
}

// The pointer holds only until tags are added, since that may move the list's elements.
const KRT_StopTag* KRT_Director::GetStopTag(size_t index) const {
    return index < m_vStopTags.size() ? &m_vStopTags[index] : nullptr;
}

KRT_StopTag* KRT_Director::GetStopTag(size_t index) {
    return index < m_vStopTags.size() ? &m_vStopTags[index] : nullptr;
}

// Where several tags share the name, the earliest in time is found, as the list is sorted.
const KRT_StopTag* KRT_Director::GetStopTag(const std::wstring& name) const {
    for (const KRT_StopTag& tag : m_vStopTags)
        if (tag.GetTagName() == name)
            return &tag;
    return nullptr;
}

KRT_StopTag* KRT_Director::GetStopTag(const std::wstring& name) {
    return const_cast<KRT_StopTag*>(std::as_const(*this).GetStopTag(name));
}

const KRT_StopTag* KRT_Director::GetPlayToTag() const {
    return GetStopTag(m_uiPlayToTag);
}

// Equal means the same shape of tree, with the same name and number of stop tags at each place.
// Tag contents, channels and playback state are not compared.
bool KRT_Director::IsEqualDirector(std::shared_ptr<KRT_Director> other) const {
    KRT_ASSERT(other);
    std::vector<std::pair<const KRT_Director*, const KRT_Director*>> pending{{this, other.get()}};
    while (!pending.empty()) {
        const auto [mine, theirs] = pending.back();
        pending.pop_back();
        if (mine->m_vStopTags.size() != theirs->m_vStopTags.size() ||
            mine->m_wsDirectorName != theirs->m_wsDirectorName)
            return false;
        // Compares only whether the links exist, so that below a link on this side is sure to have
        // its counterpart.
        if (!mine->m_pNext != !theirs->m_pNext || !mine->m_pChild != !theirs->m_pChild)
            return false;
        if (mine->m_pNext)
            pending.emplace_back(mine->m_pNext.get(), theirs->m_pNext.get());
        if (mine->m_pChild)
            pending.emplace_back(mine->m_pChild.get(), theirs->m_pChild.get());
    }
    return true;
}

// The next sibling's tree first, then the child's, then this director, as a nested copy
// would; only where both sides have the director.
void KRT_Director::CopyData(KRT_Director& other) {
    using Pair = std::pair<KRT_Director*, const KRT_Director*>;
    std::vector<Pair> order;
    std::vector<Pair> pending{{this, &other}};
    while (!pending.empty()) {
        const Pair pair = pending.back();
        pending.pop_back();
        order.push_back(pair);
        if (pair.first->m_pNext && pair.second->m_pNext)
            pending.emplace_back(pair.first->m_pNext.get(), pair.second->m_pNext.get());
        if (pair.first->m_pChild && pair.second->m_pChild)
            pending.emplace_back(pair.first->m_pChild.get(), pair.second->m_pChild.get());
    }
    // Walking the visits backwards gives the order wanted: for A with child B and next C the
    // visits are A, B, C and the copies C, B, A.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        it->first->CopyOwnData(*it->second);
}

void KRT_Director::CopyOwnData(const KRT_Director& other) {
    m_fCurrentTime = other.m_fCurrentTime;
    m_bRunning = other.m_bRunning;
    m_bAutoStart = other.m_bAutoStart;
    m_bNeedToProcess = other.m_bNeedToProcess;
    m_bReverse = other.m_bReverse;
    // The two tag lists may differ, so the target is looked up by name rather than by index. The
    // last match that is no pause tag wins, and without a match the old target stays. The
    // direction is worked out anew from the time copied above: at time 8 a tag at 3 means reverse.
    if (const KRT_StopTag* target = other.GetPlayToTag()) {
        for (size_t i = 0; i < m_vStopTags.size(); ++i) {
            const KRT_StopTag& tag = m_vStopTags[i];
            if (tag.GetTagName() == target->GetTagName() &&
                tag.GetTagType() != KRT_StopTag::KRT_TAG_PAUSE) {
                m_uiPlayToTag = i;
                m_bReverse = m_fCurrentTime > tag.GetTagTime();
            }
        }
    }
    m_fTotalEndTime = other.m_fTotalEndTime;
    m_iRunningChannelCount = other.m_iRunningChannelCount;
    m_iPendingTagCount = other.m_iPendingTagCount;
    m_fPlayToTime = other.m_fPlayToTime;
    // Comes last so that the channels are brought to the copied time. Their results are dropped,
    // which leaves the copied running count in place.
    UpdateChannels();
}

void KRT_Director::UpdateChannels() {
    for (size_t i = 0; i < m_vChannels.size(); ++i)
        m_vChannels[i]->Update(m_fCurrentTime);
}
