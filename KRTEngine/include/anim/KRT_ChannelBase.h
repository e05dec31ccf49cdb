#pragma once
// The base of every animation channel: the binding to the animated object, the key-frame
// layout, the channel's own time window with its loop and swing settings, and the mapping
// of a director time into that window. The concrete kinds decide what a key holds and how
// it is applied.
#include "scene/KRT_Base.h"
#include "scene/KRT_PropertyTable.h"

#include <cstdint>
#include <memory>
#include <optional>

class KRT_ChannelBase : public KRT_Base {
public:
    // Returned by GetOuterEndTime for a window that repeats endlessly.
    static constexpr float KRT_ENDLESS_TIME = 1e18f;

    KRT_ChannelBase();
    KRT_ChannelBase(unsigned int frameSize, unsigned int frameCount);
    ~KRT_ChannelBase() override;

    bool IsLeaf() const override { return false; }

    // Applies the channel at a director time; true while the channel has animation ahead.
    virtual bool Update(float time) = 0;
    virtual void Reset() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Continue() = 0;
    virtual void Show(float time) = 0;

    // Key data. The bulk setters store nothing and answer false when the byte length does
    // not fit the frame layout; kinds that keep no such data answer true. A single-key
    // setter with an index out of range does nothing.
    virtual void SetFrameValue(unsigned int index, const void* value) = 0;
    virtual bool SetAllFrameValues(const void* data, int byteLength) = 0;
    virtual void SetFrameTime(unsigned int index, const void* time) = 0;
    virtual bool SetAllFrameTime(const void* data, int byteLength) = 0;

    // A channel is bound to what a package names: a kind that cannot take the destination
    // refuses it (false, logged, nothing stored).
    virtual bool SetDestinationPointerToPrimitive(void* field) = 0;
    virtual bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) = 0;

    // Negative sizes and counts are refused (false, nothing stored); kinds may refuse more.
    virtual bool SetFrameSize(int frameSize);
    virtual bool SetFrameCount(int frameCount);
    virtual void SetDestinationUpdateFlagPointer(bool* flag) { m_pUpdateFlag = flag; }
    virtual void SetStep(float step);
    virtual void SetStartTime(float time);
    virtual void SetEndTime(float time);
    virtual void SetPreSwing(bool swing) { m_bPreSwing = swing; }
    virtual void SetPreLoop(unsigned int count) { m_uiPreLoop = count; }
    virtual void SetPostSwing(bool swing) { m_bPostSwing = swing; }
    virtual void SetPostLoop(unsigned int count) { m_uiPostLoop = count; }

    virtual float GetStep() const { return m_fStep; }
    virtual float GetStartTime() const { return m_fStartTime; }
    virtual float GetEndTime() const { return m_fEndTime; }
    virtual bool GetPreSwing() const { return m_bPreSwing; }
    virtual unsigned int GetPreLoop() const { return m_uiPreLoop; }
    virtual bool GetPostSwing() const { return m_bPostSwing; }
    virtual unsigned int GetPostLoop() const { return m_uiPostLoop; }
    virtual int GetFrameSize() const { return m_iFrameSize; }
    virtual int GetFrameCount() const { return m_iFrameCount; }
    virtual std::shared_ptr<KRT_Base> GetTarget() const { return m_spTarget; }
    virtual uint32_t GetTargetID() const { return m_uiTargetID; }
    // The property code.
    virtual TARGET GetTargetName() const { return m_uiTargetName; }

    // What the binding step asks before it hands the channel a destination.
    // The element type written through a primitive destination; none for kinds that
    // take no primitive destination.
    virtual std::optional<KRT_ValueKind> GetValueKind() const { return std::nullopt; }
    // Whether SetDestinationPointerToObject is a valid call on this kind.
    virtual bool TakesObjectDestination() const { return false; }
    // Binds a geometry target for the geometry property codes; false when this kind or
    // this target cannot be bound that way.
    virtual bool BindGeometry(const std::shared_ptr<KRT_Base>& target);

    bool* GetDestinationUpdateFlagPointer() const { return m_pUpdateFlag; }

    void SetTargetID(uint32_t id, TARGET code);
    void SetTarget(std::shared_ptr<KRT_Base> target, TARGET code);

    // The director time mapped into the channel's window by its loop and swing settings.
    float CalculateTime(float time) const {
        if (m_fStartTime <= time && time <= m_fEndTime)
            return time;
        return CalculateTimeOutside(time);
    }
    // The director time from which the mapping rests; KRT_ENDLESS_TIME when it never does.
    float GetOuterEndTime() const {
        const unsigned int n = m_uiPostLoop;
        if (n == 0)
            return KRT_ENDLESS_TIME;
        const float d = m_fEndTime - m_fStartTime;
        if (m_bPostSwing)
            return m_fStartTime + static_cast<float>(n) * (2.0f * d);
        return m_fStartTime + static_cast<float>(n) * d;
    }

protected:
    // Read directly by the kinds' per-frame updates, which run for every channel every
    // frame; kept together so that an update touches few cache lines. The reciprocals of
    // the step and of the window length follow their setters and only speed up divisions.
    bool* m_pUpdateFlag = nullptr;
    double m_dStepReciprocal = 0.0;
    double m_dWindowReciprocal = 0.0;
    int m_iFrameSize = 0;
    int m_iFrameCount = 0;
    float m_fStep = 0.0f;
    float m_fStartTime = 0.0f;
    float m_fEndTime = 0.0f;
    unsigned int m_uiPreLoop = 0;
    unsigned int m_uiPostLoop = 0;
    TARGET m_uiTargetName = 0;
    bool m_bPreSwing = false;
    bool m_bPostSwing = false;

    // Logs (112) that this kind takes no destination of that sort; answers false.
    bool RefuseDestination(const wchar_t* destination) const;

private:
    float CalculateTimeOutside(float time) const;

    uint32_t m_uiTargetID = 0;
    std::shared_ptr<KRT_Base> m_spTarget;
};
