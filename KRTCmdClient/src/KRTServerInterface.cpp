#include "KRTServerInterface.h"

#include "KRTBlankList.h"
#include "KRTCmdReceiver.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRT_ASIONetwork.h"
#include "KRT_ProxyEntry.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <cmath>
#include <cwctype>
#include <limits>
#include <map>

namespace director_session {

using KRTPlatform::ForceToMultiByte;
using KRTPlatform::ForceToWideChar;

constexpr uint32_t kKindError = 1;
constexpr int32_t kCodeRegisterFailed = 303;
constexpr int32_t kCodeLoginFailed = 304;

// The callback a refused login posts, by the reply's error code.
const std::map<int32_t, int32_t> kRefusalCallbacks = {{1, 307}, {2, 308}, {3, 309}, {99, 310}};

// The pieces of a channel list between ";" (the empty piece after a trailing ";" too).
std::vector<std::wstring> SplitChannels(const std::wstring& list) {
    std::vector<std::wstring> pieces;
    size_t at = 0;
    for (;;) {
        const size_t end = list.find(L';', at);
        pieces.push_back(list.substr(at, end == std::wstring::npos ? end : end - at));
        if (end == std::wstring::npos)
            break;
        at = end + 1;
    }
    return pieces;
}

// A channel id as C's atoi reads it: blanks, a sign and digits; 0 when there is no number
// or it does not fit an int.
int ChannelId(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size() && std::iswspace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        negative = text[at++] == L'-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        value = value * 10 + (text[at] - L'0');
        if (value > int64_t{std::numeric_limits<int>::max()} + 1)
            return 0;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

// The channel ids of a list, in its order; empty pieces (a trailing ";") name none.
std::vector<int> ChannelIds(const std::wstring& list) {
    std::vector<int> ids;
    for (const std::wstring& piece : SplitChannels(list))
        if (!piece.empty())
            ids.push_back(ChannelId(piece));
    return ids;
}

// Text that goes into a request line or header of the command channel: no blanks, line
// breaks or other control characters.
bool IsSafeField(const std::string& text) {
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

// Seconds in the reply are milliseconds of alive time, clamped to what 32 bits hold.
uint32_t AliveTime(double keepAlive) {
    if (!(keepAlive > 0))
        return 0;
    if (keepAlive >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(keepAlive);
}

bool Succeeded(const KRTWebService__Result& result) {
    return result.Status && result.Status->ErrorCode == 0;
}

} // namespace director_session

using namespace director_session;

KRTServerInterface::KRTServerInterface(ICmdObserver* observer, const std::wstring& directors)
    : KRTServerInterface(observer, directors, std::make_unique<KRTCmdReceiver>()) {}

KRTServerInterface::KRTServerInterface(ICmdObserver* observer, const std::wstring& directors,
                                       std::unique_ptr<KRTCmdReceiver> receiver)
    : m_cDirectors(KRTPlatform::SplitAtBlanks(ForceToMultiByte(directors))),
      m_pReceiver(std::move(receiver)), m_pObserver(observer),
      m_cRandom(KRTPlatform::GetTimeSnapshot() ^ std::random_device{}()) {
    m_cProxy.SetStopFlag(m_cStop.Flag());
    m_pReceiver->SetStopFlag(m_cStop.Flag());
    m_pReceiver->Attach(observer);
}

KRTServerInterface::~KRTServerInterface() {
    m_pReceiver->Terminate();
    m_pReceiver.reset();
}

void KRTServerInterface::Attach(ICmdObserver* observer) {
    m_pObserver = observer;
    m_pReceiver->Attach(observer);
}

void KRTServerInterface::Detach(ICmdObserver* observer) {
    m_pObserver = observer;
    m_pReceiver->Detach(observer);
}

std::wstring KRTServerInterface::GetResponseCode(uint32_t challenge) {
    return ForceToWideChar(KRT_ASIONetwork::GetResponseCode(std::to_string(challenge)));
}

void KRTServerInterface::StopProcess() {
    m_cStop.Raise();
}

void KRTServerInterface::SetSessionID(const std::wstring& sessionId) {
    m_sSessionId = sessionId;
}

KRTCmdReceiver* KRTServerInterface::GetCommandReceiver() {
    return m_pReceiver.get();
}

size_t KRTServerInterface::DrawDirector() {
    std::uniform_int_distribution<size_t> draw(0, m_cDirectors.size() - 1);
    size_t index = draw(m_cRandom);
    while (m_cDirectors.size() >= 2 && static_cast<int>(index) == m_iLastDirector)
        index = draw(m_cRandom);
    m_iLastDirector = static_cast<int>(index);
    return index;
}

uint32_t KRTServerInterface::ReconnectDelay() const {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return config ? config->m_uiReconnectDelay.load() : KRTConfig::kDefaultReconnectDelay;
}

void KRTServerInterface::PostError(int32_t code, const std::string& director) const {
    if (KRT_ICallbackPoster* const poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(kKindError, code, 0, ForceToWideChar(director));
}

int KRTServerInterface::Login(uint32_t station, std::wstring profile, std::wstring deviceCap,
                              std::wstring clientVersion, bool force) {
    if (!force && m_bLoggedIn)
        return LOGIN_OK;
    // The page's own login (after the logins ended, the page's way back) starts the count of
    // channels lost in a row afresh.
    if (!force)
        m_iReloginBudget = kReloginBudget;
    ForgetSession();
    m_uiStation = station;
    m_pReceiver->SetCurrentStationId(station);
    m_sProfile = profile.empty() ? L"<Profile/>" : std::move(profile);
    m_sDeviceCap = std::move(deviceCap);
    m_sClientVersion = std::move(clientVersion);

    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const uint32_t tries =
        config ? config->m_uiReconnectTryCount.load() : KRTConfig::kDefaultReconnectTryCount;
    m_cRandom.seed(KRTPlatform::GetTimeSnapshot() ^ std::random_device{}());
    std::string lastTried;
    for (uint64_t attempt = 0; attempt < uint64_t{tries} + 1 && !m_cDirectors.empty(); ++attempt) {
        if (m_cStop.IsRaised())
            break;
        lastTried = m_cDirectors[DrawDirector()];
        if (TryDirector(lastTried) == Attempt::Done) {
            m_bLoggedIn = true;
            return RegisterAgain() ? LOGIN_OK : LOGIN_FAILED;
        }
        if (!m_cStop.Pause(ReconnectDelay()))
            break;
    }
    // Nothing runs with a session whose login is reported as failed: the last attempt's
    // session id would otherwise register the station and start the reader on a channel
    // whose handshake was refused.
    ForgetSession();
    KrtLog(kCodeLoginFailed, L"CmdClient", L"%s", ForceToWideChar(lastTried).c_str());
    PostError(kCodeLoginFailed, lastTried);
    return LOGIN_FAILED;
}

bool KRTServerInterface::RegisterAgain() {
    // A new channel is read only once registered: a login of a station whose views asked for
    // channels (before a lost channel, or before the logins ended) registers them again
    // itself, so that no channel stands open and unread. A first login has none yet: its
    // views register next.
    if (m_cRegistered.empty())
        return true;
    std::wstring all;
    for (const int id : m_cRegistered)
        all += std::to_wstring(id) + L";";
    return Register(all) == REGISTER_OK;
}

void KRTServerInterface::ForgetSession() {
    m_bLoggedIn = false;
    m_sSessionId.clear();
    m_cPermitted.clear();
    m_cCommandServer.reset();
    m_pReceiver->Disconnect();
}

KRTServerInterface::Attempt KRTServerInterface::TryDirector(const std::string& director) {
    const KRT_ProxyEntry proxy = KRT_ProxyEntry::FirstOf(KRTPlatform::GetProxyServer(director));
    m_cProxy.SetHttpProxy(proxy.m_sHost, proxy.m_sPort);
    m_cProxy.soap_endpoint = director;
    const std::wstring url = ForceToWideChar(director);
    m_pReceiver->SetCurrentKRTDirector(url);

    _KRTWebService__GetChallengeCodeResponse challenge;
    int error = m_cProxy.GetChallengeCode({}, challenge);
    if (error != 0 || !challenge.GetChallengeCodeResult ||
        !Succeeded(*challenge.GetChallengeCodeResult)) {
        KrtLog(300, L"SOAP Error Code: ", L"%d", error);
        return Attempt::Failed;
    }

    _KRTWebService__Login request;
    request.clientVersion = ForceToMultiByte(m_sClientVersion);
    request.profile = ForceToMultiByte(m_sProfile);
    request.deviceCap = ForceToMultiByte(m_sDeviceCap);
    // The challenge goes into the hash as the unsigned number the service means.
    request.hashString = ForceToMultiByte(
        GetResponseCode(static_cast<uint32_t>(challenge.GetChallengeCodeResult->Data)));
    _KRTWebService__LoginResponse reply;
    error = m_cProxy.Login(request, reply);
    if (error != 0) {
        KrtLog(kCodeLoginFailed, L"CmdClient", L"%s", url.c_str());
        PostError(kCodeLoginFailed, director);
        return Attempt::Failed;
    }
    const std::optional<KRTWebService__LoginResult>& result = reply.LoginResult;
    if (!result || !Succeeded(*result)) {
        const KRTWebService__Status* status = result && result->Status ? &*result->Status : nullptr;
        const std::string description =
            status ? status->Description.value_or("") : "reply without a status";
        KrtLog(kCodeLoginFailed, L"CmdClient", L"%s [%s]", url.c_str(),
               ForceToWideChar(description).c_str());
        if (status)
            if (const auto callback = kRefusalCallbacks.find(status->ErrorCode);
                callback != kRefusalCallbacks.end())
                PostError(callback->second, director);
        return Attempt::Failed;
    }
    if (!TakeLoginReply(*result)) {
        KrtLog(kCodeLoginFailed, L"CmdClient", L"%s [%s]", url.c_str(),
               L"the reply names no usable session or command server");
        return Attempt::Failed;
    }
    const KRTWebService__CommandServer& server = *m_cCommandServer;
    const std::wstring host = ForceToWideChar(*server.ExternalIP);
    const std::wstring port = std::to_wstring(server.Port);
    KrtLog(300, L"CmdClient", L"CmdServer : %s:%s AliveTime : %d", host.c_str(), port.c_str(),
           static_cast<int>(m_pReceiver->GetAliveTime()));
    if (m_pReceiver->Connect(host, port, std::to_wstring(m_uiStation), m_sSessionId))
        return Attempt::Done;
    // A refused handshake leaves the connection open; the command server gets no reader.
    m_pReceiver->Disconnect();
    return Attempt::Failed;
}

bool KRTServerInterface::TakeLoginReply(const KRTWebService__LoginResult& result) {
    if (!result.SID || result.SID->empty() || !IsSafeField(*result.SID) || !result.Channels ||
        !result.CommandServer)
        return false;
    const KRTWebService__CommandServer& server = *result.CommandServer;
    if (!server.ExternalIP || server.ExternalIP->empty() || !IsSafeField(*server.ExternalIP) ||
        server.Port < 1 || server.Port > 65535 || (server.Path && !IsSafeField(*server.Path)))
        return false;

    m_cPermitted = result.Channels->int_;
    m_sGroup = ForceToWideChar(result.GroupID.value_or(""));
    m_cCommandServer = server;
    m_sSessionId = ForceToWideChar(*result.SID);
    m_pReceiver->SetChannelPath(server.Path.value_or(""));
    m_pReceiver->SetAliveTime(AliveTime(result.KeepAlive));
    return true;
}

int KRTServerInterface::Register(const std::wstring& channels) {
    // The views show these channels whether or not the station is online: kept offline too,
    // they are what the next login registers.
    const std::vector<int> requested = ChannelIds(channels);
    m_cRegistered.insert(requested.begin(), requested.end());
    if (m_sSessionId.empty()) {
        KrtLog(303, L"CmdClient", L"Invalid session ID");
        return REGISTER_FAILED;
    }
    if (channels.empty()) {
        KrtLog(303, L"CmdClient", L"No channel specified");
        return REGISTER_FAILED;
    }
    if (m_cPermitted.empty()) {
        // The director permitted no channel: no registration of this session can open it.
        KrtLog(303, L"CmdClient", L"Invalid server/user channel list");
        return RegistrationFailed();
    }
    std::string ids;
    for (const int id : requested)
        for (const int permitted : m_cPermitted)
            if (permitted == id)
                ids += std::to_string(id) + ";";

    _KRTWebService__Register request;
    request.channelIDs = ids;
    _KRTWebService__RegisterResponse reply;
    if (const int error = m_cProxy.Register(request, reply); error != 0) {
        KrtLog(kCodeRegisterFailed, L"CmdClient", L"Soap error with %d", error);
        return RegistrationFailed();
    }
    const bool ok = reply.RegisterResult && Succeeded(*reply.RegisterResult);
    if (reply.RegisterResult && reply.RegisterResult->List) {
        const std::wstring station = std::to_wstring(m_uiStation);
        std::wstring channel, variable;
        for (const KRTWebService__RegisterSet& set : reply.RegisterResult->List->RegisterSet) {
            // An entry without a field repeats the one before it.
            if (set.ChannelID)
                channel = ForceToWideChar(*set.ChannelID);
            if (set.Variable)
                variable = ForceToWideChar(*set.Variable);
            if (m_pObserver != nullptr)
                m_pObserver->OnRegister(station, channel, variable, ok);
        }
    }
    if (!ok) {
        KrtLog(kCodeRegisterFailed, L"CmdClient", L"Register refused with %d",
               reply.RegisterResult && reply.RegisterResult->Status
                   ? reply.RegisterResult->Status->ErrorCode
                   : -1);
        return RegistrationFailed();
    }
    m_sLastRegistered = ForceToWideChar(ids);
    m_pReceiver->ActiveCmdReceiver();
    return REGISTER_OK;
}

int KRTServerInterface::RegistrationFailed() {
    const std::wstring director = m_pReceiver->GetCurrentKRTDirector();
    // A channel that no registration opened has no reader and no watchdog: left open, what
    // the command server pushes would sit in it unread for as long as the page stays. It
    // closes, and the station is logged out so that the page's next login starts afresh. A
    // channel an earlier registration opened goes on.
    if (!m_pReceiver->IsReadyToReceive())
        ForgetSession();
    PostError(kCodeRegisterFailed, ForceToMultiByte(director));
    return REGISTER_FAILED;
}

int KRTServerInterface::Unregister(const std::wstring& channels) {
    // As for Register: a channel no view shows any more is not registered by the next login,
    // whether it went while the station was online or not.
    for (const int id : ChannelIds(channels))
        m_cRegistered.erase(id);
    if (m_sSessionId.empty())
        return UNREGISTER_FAILED;
    if (channels.empty())
        return UNREGISTER_OK;

    _KRTWebService__Unregister request;
    request.channelIDs = ForceToMultiByte(channels);
    request.sessionID = ForceToMultiByte(m_sSessionId);
    _KRTWebService__UnregisterResponse reply;
    if (m_cProxy.Unregister(request, reply) != 0 || !reply.UnregisterResult ||
        !Succeeded(*reply.UnregisterResult))
        return UNREGISTER_FAILED;
    m_sLastRegistered.clear();
    return UNREGISTER_OK;
}

int KRTServerInterface::UpdateProfile(const std::wstring& profile) {
    if (m_sSessionId.empty())
        return PROFILE_FAILED;
    if (profile.empty())
        return PROFILE_OK;
    m_sProfile = profile;
    KrtLog(300, L"CmdClient", L"Update Profile");
    KrtLog(300, L"CmdClient", L"Update Profile \n%s", m_sProfile.c_str());

    _KRTWebService__UpdateProfile request;
    request.sessionID = ForceToMultiByte(m_sSessionId);
    request.profile = ForceToMultiByte(m_sProfile);
    request.cmdServer = m_cCommandServer;
    _KRTWebService__UpdateProfileResponse reply;
    if (m_cProxy.UpdateProfile(request, reply) != 0 || !reply.UpdateProfileResult ||
        !Succeeded(*reply.UpdateProfileResult))
        return PROFILE_FAILED;
    const std::string hash = reply.UpdateProfileResult->HashProfile.value_or("");
    const size_t underscore = m_sGroup.find(L'_');
    if (!hash.empty() && underscore != std::wstring::npos)
        m_sGroup = ForceToWideChar(hash) + m_sGroup.substr(underscore);
    return PROFILE_OK;
}

int KRTServerInterface::DirectorDisconnected() {
    const bool worked = m_pReceiver->HasWorked();
    m_pReceiver->Reset();
    if (m_iReloginBudget == 0)
        return 0;
    // Only channels lost in a row before they worked count: a station on air for days loses
    // a channel that worked now and then, and logs in again each time, with the whole count
    // for the channels lost after it.
    if (worked)
        m_iReloginBudget = kReloginBudget;
    else if (--m_iReloginBudget == 0) {
        // The station stays offline from here on: the page is told, and the session is
        // not used again.
        const std::wstring director = m_pReceiver->GetCurrentKRTDirector();
        ForgetSession();
        KrtLog(kCodeLoginFailed, L"CmdClient", L"%s [%s]", director.c_str(),
               L"the command channel was lost too often: no more logins");
        PostError(kCodeLoginFailed, ForceToMultiByte(director));
        return 0;
    }
    // A command server that drops every channel at once would otherwise have the station log
    // in again without pause: wait as between two attempts of a login.
    if (!m_cStop.Pause(ReconnectDelay()))
        return 0;
    return Login(m_uiStation, m_sProfile, m_sDeviceCap, m_sClientVersion, true) == LOGIN_OK ? 1
                                                                                          : 0;
}
