// Time bounds of directors and their trees, from the time windows and loop settings of
// their channels.
#include "KRT_DirectorWalk.h"
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Director.h"

namespace {

// The time from which a channel's post-looping rests: start + n * (end - start), the
// second term doubled with post-swing.
float PostLoopEnd(const KRT_ChannelBase& channel) {
    const float start = channel.GetStartTime();
    const float length = channel.GetEndTime() - start;
    const float loops = static_cast<float>(channel.GetPostLoop());
    return start + loops * (channel.GetPostSwing() ? 2.0f * length : length);
}

// The time from which a channel's pre-looping runs: end - n * (end - start), n doubled
// with pre-swing.
float PreLoopStart(const KRT_ChannelBase& channel) {
    const float end = channel.GetEndTime();
    float loops = static_cast<float>(channel.GetPreLoop());
    if (channel.GetPreSwing())
        loops *= 2.0f;
    return end - loops * (end - channel.GetStartTime());
}

// The largest end over directors; -1 as soon as one channel loops endlessly.
struct EndFold {
    float end = 0.0f;
    bool endless = false;

    void Add(const KRT_Director& director) {
        for (size_t i = 0; i < director.GetChannelsCount() && !endless; ++i) {
            const KRT_ChannelBase& channel = *director.GetChannel(i);
            if (channel.GetPostLoop() == 0) {
                endless = true;
                return;
            }
            const float loopEnd = PostLoopEnd(channel);
            if (loopEnd > end)
                end = loopEnd;
            if (channel.GetEndTime() > end)
                end = channel.GetEndTime();
        }
    }
    float Result() const { return endless ? -1.0f : end; }
};

// The smallest start over candidates, a candidate below 0 (or not a number) counting as 0;
// 0 as soon as one channel pre-loops endlessly, and 0 without candidates.
struct StartFold {
    float start = 0.0f;
    bool any = false;

    void Candidate(float value) {
        if (!(value > 0.0f))
            value = 0.0f;
        if (!any || value < start)
            start = value;
        any = true;
    }
    // withoutLinks: the director has nothing below or after it that gives candidates.
    void Add(const KRT_Director& director, bool withoutLinks) {
        if (director.GetChannelsCount() == 0 && withoutLinks)
            Candidate(0.0f);
        for (size_t i = 0; i < director.GetChannelsCount(); ++i) {
            const KRT_ChannelBase& channel = *director.GetChannel(i);
            Candidate(channel.GetPreLoop() == 0 ? 0.0f : PreLoopStart(channel));
        }
    }
    // Every director reached from first, each counted as its own tree's start.
    void AddTree(const std::shared_ptr<KRT_Director>& first) {
        krt_director::ForEachReachable(first, [this](const KRT_Director& director) {
            Add(director, !director.GetChild() && !director.GetNext());
        });
    }
    float Result() const { return any ? start : 0.0f; }
};

} // namespace

float KRT_Director::GetTotalEndTime() const {
    EndFold fold;
    fold.Add(*this);
    krt_director::ForEachReachable(m_pChild, [&fold](const KRT_Director& d) { fold.Add(d); });
    krt_director::ForEachReachable(m_pNext, [&fold](const KRT_Director& d) { fold.Add(d); });
    return fold.Result();
}

float KRT_Director::GetDirectorEndTime() const {
    EndFold fold;
    fold.Add(*this);
    krt_director::ForEachReachable(m_pChild, [&fold](const KRT_Director& d) { fold.Add(d); });
    return fold.Result();
}

float KRT_Director::GetTotalStartTime() const {
    StartFold fold;
    fold.Add(*this, !m_pChild && !m_pNext);
    fold.AddTree(m_pChild);
    fold.AddTree(m_pNext);
    return fold.Result();
}

float KRT_Director::GetDirectorStartTime() const {
    StartFold fold;
    fold.Add(*this, !m_pChild);
    fold.AddTree(m_pChild);
    return fold.Result();
}

void KRT_Director::CalculateTimeFrame() {
    auto own = [](KRT_Director& director) {
        for (size_t i = 0; i < director.m_vChannels.size(); ++i) {
            const KRT_ChannelBase& channel = *director.m_vChannels[i];
            float& end = director.m_fTotalEndTime;
            if (end == KRT_DIRECTOR_INFINITY_TIME)
                continue;
            if (channel.GetPostLoop() == 0) {
                end = KRT_DIRECTOR_INFINITY_TIME;
            } else {
                const float loopEnd = PostLoopEnd(channel);
                if (loopEnd > end)
                    end = loopEnd;
            }
            if (channel.GetEndTime() > end)
                end = channel.GetEndTime();
        }
    };
    own(*this);
    krt_director::ForEachReachable(m_pChild, own);
    krt_director::ForEachReachable(m_pNext, own);
}
