#pragma once
// The client of one list of collectors: registers with one of them (which hands out the
// starting sequence number) and sends each message there, numbered, wrapped in a small XML
// text and enciphered with KRT_Blowfish. Used by the collector's worker thread only; the
// registered flag alone is read by other threads.
#include "CollectorBindingProxy.h"
#include "KRT_IKRTCollectorClientInterface.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class KRTStopSignal;

class KRT_KRTCollectorClient : public KRT_IKRTCollectorClientInterface {
public:
    enum Result : int {
        RESULT_DONE = 1,
        RESULT_REGISTER_FAILED = -1002,
        RESULT_NOT_ACCEPTED = -1003,
        RESULT_NOT_REGISTERED = -1004,
    };

    // stop, when given, ends network calls and pauses at once once raised; it must outlive
    // the client's calls.
    explicit KRT_KRTCollectorClient(KRTStopSignal* stop = nullptr);
    ~KRT_KRTCollectorClient() override;

    // 1 when registered; -1002 when no attempt got a registration (every error_code other
    // than 0 counts as a failed attempt).
    int Register(const std::string& text) override;
    // 1 delivered; -1003 not accepted (transport failure, fault, no result, an error code
    // other than 0 and 1, or a message that is not a well-formed XML fragment); -1004 not
    // registered (also when the service answers error_code 1).
    int SendMessage(const std::string& text) override;

    bool IsRegistered() const { return m_bRegistered.load(); }
    // The plain text of a message numbered sequenceNumber before enciphering, or empty when
    // the message is not acceptable (see IsAcceptableMessage).
    static std::string GenerateMessageText(int32_t sequenceNumber, const std::string& message);
    // The enciphered text that goes into the SOAP message (empty as above).
    std::string GenerateEncryptedMessage(const std::string& message) const;
    // A message goes inside the numbered text only as well-formed XML: elements, text,
    // comments and character data, without a document type or processing instruction, and
    // without an element named like the wrapper's own elements.
    static bool IsAcceptableMessage(const std::string& message);

    int32_t GetSequenceNumber() const { return m_iSequenceNumber; }
    const std::vector<std::string>& GetEndpoints() const { return m_cEndpoints; }
    int GetLastEndpointIndex() const { return m_iLastEndpointIndex; }
    KRTCollector_::CollectorBindingProxy& GetProxy() { return m_cProxy; }

private:
    size_t DrawEndpointIndex();
    void AdvanceSequenceNumber();

    KRTCollector_::CollectorBindingProxy m_cProxy;
    std::vector<std::string> m_cEndpoints;
    int m_iLastEndpointIndex = -1;
    int32_t m_iSequenceNumber = -1;
    std::atomic<bool> m_bRegistered{false};
    KRTStopSignal* m_pStop;
    // The client's own draws: the C library's shared generator belongs to everybody.
    std::mt19937 m_cRandom;
};
