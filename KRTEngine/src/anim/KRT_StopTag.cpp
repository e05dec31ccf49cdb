/*
 * Builds stop tags from a name, type, time, pause time and direction; the longer constructor also
 * stores attached data, which the shorter one leaves at its default.
 */
#include "anim/KRT_StopTag.h"

KRT_StopTag::KRT_StopTag() = default;

KRT_StopTag::KRT_StopTag(const std::wstring& name, KRT_TAGTYPE type, float time, float pauseTime,
                         KRT_TAGDIRECTION direction)
    : m_wsTagName(name), m_eTagType(type), m_eTagDirection(direction), m_fTagTime(time),
      m_fPauseTime(pauseTime) {}

KRT_StopTag::KRT_StopTag(const std::wstring& name, KRT_TAGTYPE type, float time, float pauseTime,
                         KRT_TAGDIRECTION direction, const std::wstring& attachedData)
    : m_wsTagName(name), m_wsAttachedData(attachedData), m_eTagType(type),
      m_eTagDirection(direction), m_fTagTime(time), m_fPauseTime(pauseTime) {}
