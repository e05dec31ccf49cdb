#pragma once
// A repeating timer of the host's main run loop. Destroying it cancels it, so a timer never
// fires into a view that is gone.
class KRTMacTimer {
public:
    virtual ~KRTMacTimer() = default;
    virtual void Cancel() = 0;
};
