/*
 * Registers with a collector service at one of several endpoints, then sends it enciphered XML
 * messages that each carry a sequence number. A successful Register stores the number the service
 * gives and sets the registered flag, without which SendMessage refuses. Sending wraps the text in
 * an envelope, enciphers it and posts it to the endpoint drawn last. The number moves on after
 * accepted and failed calls alike, but not when the service answers that the client is not
 * registered, so the caller can register again and repeat the message.
 */
#include "KRT_KRTCollectorClient.h"

#include "KRTBlankList.h"
#include "KRTConfig.h"
#include "KRTPlatform.h"
#include "KRTStopSignal.h"
#include "KRT_Blowfish.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <thread>

namespace collector_client {

constexpr const char* kSequenceTag = "sequence_number";
constexpr const char* kTablesTag = "Tables";

struct Settings {
    uint32_t attempts;
    uint32_t pauseMs;
    uint32_t timeoutMs;
};

Settings Current() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const uint32_t tries =
        config ? config->m_uiReconnectTryCount.load() : KRTConfig::kDefaultReconnectTryCount;
    // The first attempt is not a retry: a retry count of 3 gives 4 attempts.
    return {tries + 1,
            config ? config->m_uiReconnectDelay.load() : KRTConfig::kDefaultReconnectDelay,
            config ? config->GetNetworkTimeout() : KRTConfig::kDefaultNetworkTimeout};
}

// Without a stop signal this is a plain sleep that cannot be cut short, and it reports true so
// that retries go on; Register gives up on false.
bool Pause(KRTStopSignal* stop, uint32_t ms) {
    if (stop != nullptr)
        return stop->Pause(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

bool Stopping(const KRTStopSignal* stop) {
    return stop != nullptr && stop->IsRaised();
}

} // namespace collector_client

using namespace collector_client;

KRT_KRTCollectorClient::KRT_KRTCollectorClient(KRTStopSignal* stop)
    : m_pStop(stop), m_cRandom(KRTPlatform::GetTimeSnapshot() ^ std::random_device{}()) {
    if (stop != nullptr)
        m_cProxy.SetStopFlag(stop->Flag());
}

KRT_KRTCollectorClient::~KRT_KRTCollectorClient() = default;

// Redraws until the index differs from the last one, so with two or more endpoints a retry moves
// to another entry. With a single endpoint the loop is skipped, as it could never end. The list
// must not be empty, because size() - 1 would wrap; Register checks that first.
size_t KRT_KRTCollectorClient::DrawEndpointIndex() {
    std::uniform_int_distribution<size_t> draw(0, m_cEndpoints.size() - 1);
    size_t index = draw(m_cRandom);
    while (m_cEndpoints.size() >= 2 && static_cast<int>(index) == m_iLastEndpointIndex)
        index = draw(m_cRandom);
    m_iLastEndpointIndex = static_cast<int>(index);
    return index;
}

void KRT_KRTCollectorClient::AdvanceSequenceNumber() {
    // The service's number may be the largest int: it wraps rather than overflowing.
    m_iSequenceNumber = static_cast<int32_t>(static_cast<uint32_t>(m_iSequenceNumber) + 1u);
}

int KRT_KRTCollectorClient::Register(const std::string& text) {
    // Cleared first, so a failed or interrupted registration leaves the client unregistered.
    m_bRegistered.store(false);
    // Empty text means registering again with the endpoints already held.
    if (!text.empty())
        m_cEndpoints = KRTPlatform::SplitAtBlanks(text);
    const Settings settings = Current();
    if (m_cEndpoints.empty())
        return RESULT_REGISTER_FAILED;
    m_cProxy.SetTimeout(settings.timeoutMs);
    for (uint32_t attempt = 0; attempt < settings.attempts && !Stopping(m_pStop); ++attempt) {
        m_cProxy.soap_endpoint = m_cEndpoints[DrawEndpointIndex()];
        KRTCollector2__RegisterResponse response;
        // A failed call or a reply without a result waits before the next attempt, unlike a
        // refusal.
        if (m_cProxy.Register(response) != soap_call::SOAP_OK ||
            !response.result) {
            if (!Pause(m_pStop, settings.pauseMs))
                break;
            continue;
        }
        if (response.result->error_code == 0) {
            m_iSequenceNumber = response.result->seq_no;
            m_bRegistered.store(true);
            return RESULT_DONE;
        }
        // Any other code (1 included) is a refusal: the next attempt follows at once.
    }
    return RESULT_REGISTER_FAILED;
}

int KRT_KRTCollectorClient::SendMessage(const std::string& text) {
    if (!m_bRegistered.load())
        return RESULT_NOT_REGISTERED;
    const std::string enciphered = GenerateEncryptedMessage(text);
    if (enciphered.empty())
        return RESULT_NOT_ACCEPTED;
    m_cProxy.SetTimeout(Current().timeoutMs);
    KRTCollector2__SendMessageResponse response;
    const int called = m_cProxy.SendMessage(enciphered, response);
    if (called == soap_call::SOAP_OK && response.result) {
        if (response.result->error_code == 0) {
            AdvanceSequenceNumber();
            return RESULT_DONE;
        }
        if (response.result->error_code == 1)
            return RESULT_NOT_REGISTERED;
    }
    // Reached after a failed call, a reply without a result, or an error code other than 0 and 1.
    AdvanceSequenceNumber();
    return RESULT_NOT_ACCEPTED;
}

// The message goes into the envelope unescaped, so it must parse as a fragment of elements, text,
// CDATA and comments, and may not contain the envelope's own tags at any depth. The extra flags
// make the parser keep declarations, processing instructions and doctypes as nodes; by default it
// would skip them and the default branch below could not reject them.
bool KRT_KRTCollectorClient::IsAcceptableMessage(const std::string& message) {
    pugi::xml_document fragment;
    const unsigned flags = pugi::parse_default | pugi::parse_fragment | pugi::parse_comments |
                           pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;
    if (!fragment.load_buffer(message.data(), message.size(), flags, pugi::encoding_utf8))
        return false;
    // Depth-first over the fragment without recursion.
    std::vector<pugi::xml_node> pending(fragment.children().begin(), fragment.children().end());
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        switch (node.type()) {
        case pugi::node_element:
            if (std::strcmp(node.name(), kSequenceTag) == 0 ||
                std::strcmp(node.name(), kTablesTag) == 0)
                return false;
            for (const pugi::xml_node child : node.children())
                pending.push_back(child);
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string KRT_KRTCollectorClient::GenerateMessageText(int32_t sequenceNumber,
                                                        const std::string& message) {
    if (!IsAcceptableMessage(message))
        return {};
    return std::string("<") + kTablesTag + "><" + kSequenceTag + ">" +
           std::to_string(sequenceNumber) + "</" + kSequenceTag + ">" + message + "</" +
           kTablesTag + ">";
}

// An empty result tells SendMessage that the text was refused, before anything is sent.
std::string KRT_KRTCollectorClient::GenerateEncryptedMessage(const std::string& message) const {
    const std::string plain = GenerateMessageText(m_iSequenceNumber, message);
    std::string enciphered;
    if (!plain.empty())
        KRT_Blowfish::getSingleton().encode(plain, enciphered);
    return enciphered;
}
