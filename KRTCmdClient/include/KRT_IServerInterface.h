#pragma once
// A station's director-service session as the command server sees it: log in, register
// and unregister channels, update the profile, and the command channel it opens. The
// controller owns one per logged-in station and calls it on its network worker.
#include <cstdint>
#include <string>

class ICmdObserver;
class KRTCmdReceiver;

class KRT_IServerInterface {
public:
    // Results of the operations.
    static constexpr int LOGIN_OK = 103;
    static constexpr int LOGIN_FAILED = 108;
    static constexpr int REGISTER_OK = 100;
    static constexpr int REGISTER_FAILED = 106;
    static constexpr int UNREGISTER_OK = 101;
    static constexpr int UNREGISTER_FAILED = 107;
    static constexpr int PROFILE_OK = 105;
    static constexpr int PROFILE_FAILED = 110;

    virtual ~KRT_IServerInterface() = default;

    virtual void Attach(ICmdObserver* observer) = 0;
    virtual void Detach(ICmdObserver* observer) = 0;
    virtual int Login(uint32_t station, std::wstring profile, std::wstring deviceCap,
                      std::wstring clientVersion, bool force) = 0;
    // Channel lists: decimal ids, each followed by ";".
    virtual int Register(const std::wstring& channels) = 0;
    virtual int Unregister(const std::wstring& channels) = 0;
    virtual int UpdateProfile(const std::wstring& profile) = 0;
    // A running Login makes no further attempt.
    virtual void StopProcess() = 0;
    virtual void SetSessionID(const std::wstring& sessionId) = 0;
    // Re-logs in and re-registers after a lost channel: 1 when both succeeded.
    virtual int DirectorDisconnected() = 0;
    virtual KRTCmdReceiver* GetCommandReceiver() = 0;
};
