#pragma once
// What the command channel and the director-service client report to the command
// controller: pushed commands, registration results and connection events. Station ids
// arrive as decimal text. Called from the channel's reader thread and the network worker.
#include <string>

class ICmdObserver {
public:
    virtual ~ICmdObserver() = default;

    virtual void OnCommandArrived(const std::wstring& station, const std::wstring& command) = 0;
    virtual void OnRegister(const std::wstring& station, const std::wstring& channel,
                            const std::wstring& variables, bool ok) = 0;
    virtual void OnConnected(const std::wstring& station, const std::wstring& sessionId) = 0;
    virtual void OnDisconnected(const std::wstring& station) = 0;
    virtual bool IsConnected(const std::wstring& station) = 0;
};
