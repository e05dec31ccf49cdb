#pragma once
// A station's director-service session: logs the station in to one of its director
// servers (answering the challenge with a hash), opens the command channel to the command
// server the director names, registers and unregisters channels and sends the profile.
// Failed logins and registrations reach the page as error records of the engine's callback
// history; a session whose login failed has no session id, so it registers nothing and starts
// no reader, and a registration that fails before any reader runs closes the channel and logs
// the station out. After a lost command channel it logs in again, a reconnect delay later: a
// channel that worked before it was lost (it carried a command, or stood longer than its
// alive time) starts the count afresh, and the fifth channel in a row lost before it worked
// ends the logins (four re-logins after such losses). A login (the page's, or one again)
// registers the channels the station's views asked for before, so its channel is read.
//
// Called one operation at a time on the command server's network worker; StopProcess may
// come from any thread and ends a running operation at once: the pauses, the director
// service's calls and the command channel's connect and handshake all wake.
#include "KRTClientServiceSoapProxy.h"
#include "KRTStopSignal.h"
#include "KRT_IServerInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

class KRTServerInterface : public KRT_IServerInterface {
public:
    // Channels lost in a row, each before it worked, that end the station's logins; the page's
    // login starts the count afresh.
    static constexpr int kReloginBudget = 5;

    // directors: endpoint URLs separated by spaces (a run of spaces is one separator).
    KRTServerInterface(ICmdObserver* observer, const std::wstring& directors);
    // As above with the receiver given (a receiver of a test's own).
    KRTServerInterface(ICmdObserver* observer, const std::wstring& directors,
                       std::unique_ptr<KRTCmdReceiver> receiver);
    ~KRTServerInterface() override;
    KRTServerInterface(const KRTServerInterface&) = delete;
    KRTServerInterface& operator=(const KRTServerInterface&) = delete;

    void Attach(ICmdObserver* observer) override;
    void Detach(ICmdObserver* observer) override;
    int Login(uint32_t station, std::wstring profile, std::wstring deviceCap,
              std::wstring clientVersion, bool force) override;
    int Register(const std::wstring& channels) override;
    int Unregister(const std::wstring& channels) override;
    int UpdateProfile(const std::wstring& profile) override;
    void StopProcess() override;
    void SetSessionID(const std::wstring& sessionId) override;
    int DirectorDisconnected() override;
    KRTCmdReceiver* GetCommandReceiver() override;

    // The login hash of a challenge: SHA-1 over the hash prefix, the challenge in decimal
    // and the hash suffix (the settings' pair), as 40 upper-case hex digits.
    static std::wstring GetResponseCode(uint32_t challenge);

    // State for the tests and the controller's diagnostics.
    const std::vector<std::string>& GetDirectors() const { return m_cDirectors; }
    int GetLastDirectorIndex() const { return m_iLastDirector; }
    const std::vector<int>& GetPermittedChannels() const { return m_cPermitted; }
    const std::set<int>& GetRegisteredChannels() const { return m_cRegistered; }
    const std::wstring& GetGroupText() const { return m_sGroup; }
    const std::wstring& GetLastRegisteredList() const { return m_sLastRegistered; }
    bool IsLoggedIn() const { return m_bLoggedIn; }

private:
    enum class Attempt { Done, Failed };

    Attempt TryDirector(const std::string& director);
    // Takes a successful login reply; false when it lacks what the session needs or names
    // a command server that cannot be used.
    bool TakeLoginReply(const KRTWebService__LoginResult& result);
    // After a successful login: registers the channels the views asked for so far, if any
    // (the channel is read from then on); false when that registration failed.
    bool RegisterAgain();
    // Drops what a login gave (session id, channels, command server) and closes the channel.
    void ForgetSession();
    // A registration the director refused or did not answer: posts it, and closes a channel
    // that has no reader yet. REGISTER_FAILED.
    int RegistrationFailed();
    size_t DrawDirector();
    uint32_t ReconnectDelay() const;
    void PostError(int32_t code, const std::string& director) const;

    std::vector<std::string> m_cDirectors;
    int m_iLastDirector = -1;
    std::wstring m_sSessionId;
    std::wstring m_sProfile;
    std::wstring m_sDeviceCap;
    std::wstring m_sClientVersion;
    std::wstring m_sGroup;
    std::wstring m_sLastRegistered;
    std::vector<int> m_cPermitted;
    // The channels the station's views show, as their commits registered and unregistered
    // them, online or not: every login registers them.
    std::set<int> m_cRegistered;
    KRTClientServiceSoapProxy m_cProxy;
    std::optional<KRTWebService__CommandServer> m_cCommandServer;
    std::unique_ptr<KRTCmdReceiver> m_pReceiver;
    ICmdObserver* m_pObserver;
    uint32_t m_uiStation = 0;
    bool m_bLoggedIn = false;
    KRTStopSignal m_cStop;
    int m_iReloginBudget = kReloginBudget;
    std::mt19937 m_cRandom;
};
