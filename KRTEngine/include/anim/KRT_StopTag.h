#pragma once
// A named mark on a director's timeline that acts when the director's time passes it.
#include <string>

class KRT_StopTag {
public:
    enum KRT_TAGTYPE : int {
        KRT_TAG_STOP = 0,
        KRT_TAG_MARKER = 1, // a target of play-to-tag; no action of its own
        KRT_TAG_PAUSE = 3,
        KRT_TAG_STOP2 = 100,
        KRT_TAG_TIMELINE_TRIGGER = 101,
        KRT_TAG_SCRIPT = 102,
    };
    enum KRT_TAGDIRECTION : int {
        KRT_TAG_BOTH_DIRECTIONS = 0,
        KRT_TAG_FORWARD_ONLY = 1,
        KRT_TAG_REVERSE_ONLY = 2,
    };

    KRT_StopTag();
    KRT_StopTag(const std::wstring& name, KRT_TAGTYPE type, float time, float pauseTime,
                KRT_TAGDIRECTION direction);
    KRT_StopTag(const std::wstring& name, KRT_TAGTYPE type, float time, float pauseTime,
                KRT_TAGDIRECTION direction, const std::wstring& attachedData);
    KRT_StopTag(const KRT_StopTag&) = default;
    KRT_StopTag& operator=(const KRT_StopTag&) = default;

    const std::wstring& GetTagName() const { return m_wsTagName; }
    void SetTagName(const std::wstring& name) { m_wsTagName = name; }
    // The parameter handed to the page with a trigger tag, the script of a script tag.
    const std::wstring& GetAttachedData() const { return m_wsAttachedData; }
    void SetAttachedData(const std::wstring& data) { m_wsAttachedData = data; }
    KRT_TAGTYPE GetTagType() const { return m_eTagType; }
    void SetTagType(KRT_TAGTYPE type) { m_eTagType = type; }
    KRT_TAGDIRECTION GetTagDirection() const { return m_eTagDirection; }
    void SetTagDirection(KRT_TAGDIRECTION direction) { m_eTagDirection = direction; }
    float GetTagTime() const { return m_fTagTime; }
    void SetTagTime(float time) { m_fTagTime = time; }
    float GetPauseTime() const { return m_fPauseTime; }
    void SetPauseTime(float time) { m_fPauseTime = time; }

private:
    std::wstring m_wsTagName;
    std::wstring m_wsAttachedData;
    KRT_TAGTYPE m_eTagType = KRT_TAG_STOP;
    KRT_TAGDIRECTION m_eTagDirection = KRT_TAG_BOTH_DIRECTIONS;
    float m_fTagTime = 0.0f;
    float m_fPauseTime = 0.0f;
};
