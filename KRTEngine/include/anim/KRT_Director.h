#pragma once
// A named timeline of a scene: owns animation channels and stop tags, keeps a current
// time and advances it once per frame, firing the tags it passes. Directors form a tree
// through a first child and a next sibling; a director hangs in at most one place of
// such a tree, and every walk over it is a loop.
#include "anim/KRT_StopTag.h"
#include "scene/KRT_Base.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class KRT_ChannelBase;
class KRT_IPlayableObject;

class KRT_Director : public KRT_Base {
public:
    // The total end time of a director some channel of which loops endlessly.
    static constexpr float KRT_DIRECTOR_INFINITY_TIME = 3600.0f;
    // Name paths selecting the whole tree: without and with the auto-start directors.
    static const std::wstring KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART;
    static const std::wstring KRT_DIRECTOR_ALL_WITH_AUTOSTART;

    KRT_Director();
    ~KRT_Director() override;

    void Accept(KRT_IVisitor& visitor) override;
    bool IsLeaf() const override { return false; }

    virtual bool IsRunning() const { return m_bRunning; }
    // Steps this director and then its whole tree (child, then next sibling) by dt.
    virtual void Advance(float dt, std::shared_ptr<KRT_IPlayableObject> playable);
    // Tags keep ascending time order; tags of equal time keep the order they were added
    // in. A tag whose time is not a number is refused.
    virtual void AddStopTag(const std::wstring& name, unsigned int type, float time,
                            float pauseTime, unsigned int direction);
    virtual void AddStopTag(const KRT_StopTag& tag);
    virtual uint32_t RecalculateHash() { return GetHash(); }
    // The same for tags that come together (a director record's): placed as adding them
    // one by one in this order would place them, with one sort for all of them.
    void AddStopTags(std::vector<KRT_StopTag> tags);

    // Building.
    void SetDirectorName(const std::wstring& name) { m_wsDirectorName = name; }
    void SetAutoStart(bool autoStart) { m_bAutoStart = autoStart; }
    void SetNeedToProcess(bool needToProcess) { m_bNeedToProcess = needToProcess; }
    void SetReverse(bool reverse) { m_bReverse = reverse; }
    // False (logged) for an empty channel and for an object of any kind but a channel kind.
    // A channel the director holds already is not added again (true): each channel is
    // updated once a frame, however often a file lists it.
    bool AddChannel(std::shared_ptr<KRT_ChannelBase> channel);
    // An empty reference removes the link. Refused (false, logged) for an object that is no
    // director, and when the director is this one, already hangs elsewhere in a tree, or
    // would close a loop.
    bool SetChild(std::shared_ptr<KRT_Director> child);
    bool SetNext(std::shared_ptr<KRT_Director> next);
    // Total end time of every director of the tree reached from this one.
    void CalculateTimeFrame();

    // Reading.
    const std::wstring& GetDirectorName() const { return m_wsDirectorName; }
    bool GetAutoStart() const { return m_bAutoStart; }
    bool IsDirectorActive() const { return m_bRunning; }
    bool GetReverse() const { return m_bReverse; }
    float GetDirectorCurrentTime() const { return m_fCurrentTime; }
    float GetCurrentTimeline() const { return m_fCurrentTime; }
    void SetCurrentTimeline(float time) { m_fCurrentTime = time; }
    bool GetNeedToProcess() const { return m_bNeedToProcess; }
    std::shared_ptr<KRT_Director> GetChild() const { return m_pChild; }
    std::shared_ptr<KRT_Director> GetNext() const { return m_pNext; }
    // Empty beyond the last channel.
    std::shared_ptr<KRT_ChannelBase> GetChannel(size_t index) const;
    size_t GetChannelsCount() const { return m_vChannels.size(); }
    // Null beyond the last tag. A tag's time must not be changed through the pointer;
    // the pointer lasts until the next AddStopTag.
    const KRT_StopTag* GetStopTag(size_t index) const;
    KRT_StopTag* GetStopTag(size_t index);
    size_t GetStopTagCount() const { return m_vStopTags.size(); }
    // The first tag of that name, or null.
    const KRT_StopTag* GetStopTag(const std::wstring& name) const;
    KRT_StopTag* GetStopTag(const std::wstring& name);
    // The play-to tag, or null.
    const KRT_StopTag* GetPlayToTag() const;
    float GetPlayToTime() const { return m_fPlayToTime; }
    float GetPauseRemaining() const { return m_fPauseRemaining; }
    float GetTotalEndTimeFrame() const { return m_fTotalEndTime; }
    int GetRunningChannelCount() const { return m_iRunningChannelCount; }
    int GetPendingTagCount() const { return m_iPendingTagCount; }

    // Time bounds. End times are -1 when some channel loops endlessly. "Total" covers this
    // director, its children and its following siblings with their trees; "Director"
    // this director and its children only.
    float GetTotalStartTime() const;
    float GetTotalEndTime() const;
    float GetDirectorStartTime() const;
    float GetDirectorEndTime() const;

    // Playback of this one director.
    void _Start();
    void _Reset();
    void _Stop();
    void _Continue(bool siblings);
    void _Show(float time);
    void _PlayToTag(const std::wstring& name);
    void _PlayToTime(float time);
    void ShowFirstFrame();

    // Carrying the playing state over to a reloaded scene of the same structure.
    bool IsEqualDirector(std::shared_ptr<KRT_Director> other) const;
    void CopyData(KRT_Director& other);

    // Tree operations. siblings: start from this director's next siblings too; force: act
    // on auto-start directors too; self: act on this director, not only below it.
    void Start(bool siblings, bool force, bool self);
    void Reset(bool siblings, bool force, bool self);
    void Stop(bool siblings, bool force, bool self);
    void Continue(bool siblings, bool force, bool self);
    void Show(bool siblings, float time, bool force, bool self);
    void SetReverse(bool siblings, bool reverse, bool force, bool self);
    void ShowTag(bool siblings, const std::wstring& name, bool force, bool self);
    void PlayToTag(bool siblings, const std::wstring& name, bool force, bool self);
    void PlayToTime(bool siblings, float time, bool force, bool self);

    // Name paths: '$' between levels, '/' between the names of one level.
    std::shared_ptr<KRT_Director> FindDirectorByNamePath(const std::wstring& path);
    std::shared_ptr<KRT_Director> _FindDirectorByNameBreadthFirst(const std::wstring& name,
                                                                  bool self);
    std::shared_ptr<KRT_Director> _FindChildDirectorByName(const std::wstring& name) const;
    // Every director's path, for the page; cut (and logged) at kMaxListingLength.
    std::wstring GetAllDirectorName() const;
    static constexpr size_t kMaxListingLength = size_t{1} << 20;

private:
    void StepOwnTime(float dt, const std::shared_ptr<KRT_IPlayableObject>& playable);
    void FireTag(size_t index, const std::shared_ptr<KRT_IPlayableObject>& playable);
    bool Link(std::shared_ptr<KRT_Director>& slot, std::shared_ptr<KRT_Director> target);
    bool ClosesLoop(const KRT_Director* target) const;
    void CopyOwnData(const KRT_Director& other);
    void UpdateChannels();

    std::wstring m_wsDirectorName;
    std::vector<KRT_StopTag> m_vStopTags;
    std::vector<std::shared_ptr<KRT_ChannelBase>> m_vChannels;
    std::unordered_set<const KRT_ChannelBase*> m_heldChannels;
    std::shared_ptr<KRT_Director> m_pChild;
    std::shared_ptr<KRT_Director> m_pNext;
    // The director whose child or next link holds this one; null at a tree's root.
    KRT_Director* m_pLinkedFrom = nullptr;
    static constexpr size_t kNoTag = static_cast<size_t>(-1);
    size_t m_uiPlayToTag = kNoTag;
    float m_fCurrentTime = 0.0f;
    bool m_bRunning = false;
    bool m_bAutoStart = false;
    bool m_bNeedToProcess = true;
    bool m_bReverse = false;
    float m_fTotalEndTime;
    int m_iRunningChannelCount = 0;
    int m_iPendingTagCount = 0;
    float m_fPauseRemaining = 0.0f;
    float m_fPlayToTime = -1.0f;
};
