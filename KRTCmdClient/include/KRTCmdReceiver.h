#pragma once
// The command channel of one station: a TCP connection to the command server that the
// director service named at login. After the handshake only the server speaks; a reader
// thread hands each frame to the observer as one command, and a watchdog drops the
// connection when no command has arrived for the alive time plus ten seconds.
//
// Driven by the station's director-service session on the controller's network worker;
// the reader and the watchdog are the receiver's own threads. Operations are virtual so
// that a session can be tested with a receiver of its own.
#include "ICmdObserver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class KRTCmdReceiver {
public:
    static constexpr uint32_t kDefaultAliveTime = 30000; // milliseconds
    static constexpr uint32_t kIdleGrace = 10000;        // added to the alive time

    KRTCmdReceiver();
    // Clears both flags, closes the socket and joins the reader, then the watchdog.
    virtual ~KRTCmdReceiver();
    KRTCmdReceiver(const KRTCmdReceiver&) = delete;
    KRTCmdReceiver& operator=(const KRTCmdReceiver&) = delete;

    // Connects to host:port and runs the handshake with the session id; true when the
    // server accepted it. The connected flag stays set once the TCP connection stands.
    // Ends at once, false, when the stop flag is raised meanwhile.
    virtual bool Connect(const std::wstring& host, const std::wstring& port,
                         const std::wstring& station, const std::wstring& sessionId);
    // Starts the reader and, with a non-zero alive time, the watchdog; once.
    virtual void ActiveCmdReceiver();
    // Hands one UTF-8 command to the observer.
    virtual void Process(const std::string& command);
    virtual void Disconnect();
    // End both thread loops (and, here, wait for them).
    virtual void Reset();
    virtual void Terminate();

    // Whether the channel of the last Connect worked: it carried a command, or it has stood
    // (since its handshake) longer than its alive time, the default one when it has none. A
    // session counts only the channels lost before they worked against its re-logins.
    virtual bool HasWorked() const;

    // The flag of the owner's stop (null for none): the connect and the handshake watch it.
    // The flag must outlive the receiver.
    void SetStopFlag(const std::atomic<bool>* stop);

    void Attach(ICmdObserver* observer);
    void Detach(ICmdObserver* observer);
    ICmdObserver* GetObserver() const;

    void SetAliveTime(uint32_t ms);
    uint32_t GetAliveTime() const;
    void UpdateActiveTime();
    uint32_t GetLastActiveTime() const;
    void SetCurrentStationId(uint32_t station);
    uint32_t GetCurrentStationId() const;
    void SetCurrentKRTDirector(const std::wstring& director);
    std::wstring GetCurrentKRTDirector() const;
    // The command server's channel path from the login reply.
    void SetChannelPath(const std::string& path);
    std::string GetChannelPath() const;
    // The station text and session id given to the last Connect.
    std::wstring GetStationText() const;
    std::wstring GetSessionId() const;

    bool IsConnect() const;
    bool IsReadyToReceive() const;
    uint32_t getCurrentReceiverId() const;

private:
    // The implementation adds what it needs here (threads, flags, texts under a lock).
    struct State;
    std::unique_ptr<State> m_pState;
};
