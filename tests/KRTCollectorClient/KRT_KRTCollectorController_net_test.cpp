/*
 * Exercises the controller that queues messages for a worker, which registers a client per
 * collector list and sends through it. Results come back as records posted to a
 * KRT_ICallbackPoster, so the tests send, wait until enough records or service requests have
 * arrived, and compare them in order. The fixture installs the poster and puts each service's
 * endpoint on the allow list, without which the controller refuses to send. The later tests cover
 * the limits on queue and clients, and a stop in the middle of a call.
 */
#include "CollectorService.h"
#include "KRTConfig.h"
#include "KRTStrings.h"
#include "KRT_KRTCollectorController.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace KRT_KRTCollectorController_net_test {

namespace {

using Controller = KRT_KRTCollectorController;
using quelm::test::CollectorService;
using Record = std::tuple<uint32_t, int32_t, std::wstring>;

// Keeps the posted records in order of arrival. The lock is needed because the controller's worker
// posts while the test thread reads.
class RecordingPoster : public KRT_ICallbackPoster {
public:
    void PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) override {
        const std::lock_guard guard(m_lock);
        m_records.emplace_back(kind, code, text);
    }
    // Returns a copy made under the lock, so the caller can go through it while more records
    // arrive.
    std::vector<Record> Records() {
        const std::lock_guard guard(m_lock);
        return m_records;
    }
    // Waits (bounded) until count records arrived.
    std::vector<Record> WaitFor(size_t count) {
        // On a time-out the records so far are returned, so the caller's comparison fails and
        // prints what is missing. More than count may come back if several arrive together.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Records().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Records();
    }

private:
    std::mutex m_lock;
    std::vector<Record> m_records;
};

class CollectorControllerNet : public ::testing::Test {
protected:
    // The poster is installed as a plain pointer to a member. TearDown removes it before m_poster
    // is destroyed, and by then the controllers, locals of the test bodies, have ended.
    void SetUp() override { KRT_ICallbackPoster::Set(&m_poster); }
    void TearDown() override { KRT_ICallbackPoster::Set(nullptr); }

    // Sets the allow list to this service's endpoint, so it must run before the first message is
    // sent.
    std::unique_ptr<CollectorService> Service(const std::string& mode, int sequenceNumber = 0) {
        auto service = std::make_unique<CollectorService>(mode, sequenceNumber);
        m_config.SetCollectorAllowList(KRTPlatform::ForceToWideChar(service->Endpoint()));
        return service;
    }

    // Waits (bounded) until the service logged count requests.
    static void WaitForRequests(const CollectorService& service, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (service.Records().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A fatal assertion in a helper ends only the helper; the calling test is marked as failed
        // but runs on.
        ASSERT_GE(service.Records().size(), count);
    }

    KRTConfig m_config;
    RecordingPoster m_poster;
};

// Kind 2 reports the outcome of a call: 221 for success, 222 for a failed send, 223 for a failed
// registration. Messages the controller refuses itself come as kind 1 with code 222.
const Record kRegisterOk{2, 221, L"Register Ok"};
const Record kSendOk{2, 221, L"Send Ok"};

TEST_F(CollectorControllerNet, TheFirstMessageRegistersThenSendsAndTheNextOnlySends) {
    const auto service = Service("ok", 5);
    const std::wstring list = KRTPlatform::ForceToWideChar(service->Endpoint());
    {
        // The inner block destroys the controller before the log is read, so no further request
        // can join the list of operations.
        Controller controller;
        // 1 means that the message was queued; whether it was delivered is known only from the
        // posted records.
        EXPECT_EQ(controller.SendMessageToCollector(list, L"<a/>"), 1);
        EXPECT_EQ(m_poster.WaitFor(2), (std::vector<Record>{kRegisterOk, kSendOk}));
        EXPECT_EQ(controller.SendMessageToCollector(list, L"<b/>"), 1);
        EXPECT_EQ(m_poster.WaitFor(3), (std::vector<Record>{kRegisterOk, kSendOk, kSendOk}));
        EXPECT_EQ(controller.GetClientCount(), 1u);
    }
    std::vector<std::string> ops;
    for (const auto& record : service->Records())
        ops.push_back(record["op"]);
    EXPECT_EQ(ops, (std::vector<std::string>{"Register", "SendMessage", "SendMessage"}));
}

TEST_F(CollectorControllerNet, ErrorCodeOneToAMessageRegistersAgainAndResendsOnce) {
    const auto service = Service("send-once-1", 5);
    Controller controller;
    controller.SendMessageToCollector(KRTPlatform::ForceToWideChar(service->Endpoint()), L"<a/>");
    // The second registration posts no record when it succeeds; otherwise another "Register Ok"
    // would stand before "Send Ok". Only the service's log shows all four requests.
    EXPECT_EQ(m_poster.WaitFor(2), (std::vector<Record>{kRegisterOk, kSendOk}));
    WaitForRequests(*service, 4);
    std::vector<std::string> ops;
    for (const auto& record : service->Records())
        ops.push_back(record["op"]);
    EXPECT_EQ(ops,
              (std::vector<std::string>{"Register", "SendMessage", "Register", "SendMessage"}));
}

TEST_F(CollectorControllerNet,
       AServiceThatDropsEveryCallGetsTheTryCountAndOneAttemptsPerRegistration) {
    // Five retries and the first attempt make six requests per registration.
    m_config.m_uiReconnectTryCount = 5;
    m_config.m_uiReconnectDelay = 10;
    const auto service = Service("drop");
    Controller controller;
    controller.SendMessageToCollector(KRTPlatform::ForceToWideChar(service->Endpoint()), L"<m/>");
    // The queued registration fails; the message then registers once more, fails, and is lost.
    EXPECT_EQ(m_poster.WaitFor(3), (std::vector<Record>{{2, 223, L"Register Failed"},
                                                        {2, 223, L"Register Failed"},
                                                        {2, 222, L"Send Failed"}}));
    // Two registrations of six attempts each. The lost message adds none, as without a
    // registration it is never sent.
    EXPECT_EQ(service->Records().size(), 12u);
}

TEST_F(CollectorControllerNet, CollectorsOffTheAllowedListAreRefusedAtOnce) {
    const auto service = Service("ok");
    const std::wstring allowed = KRTPlatform::ForceToWideChar(service->Endpoint());
    Controller controller;
    // The second list pairs the allowed endpoint with a foreign one: a single entry off the list
    // refuses the whole. The third shows that the built-in default gets no exception once the
    // allow list is set.
    for (const std::wstring& list :
         {std::wstring(L"http://127.0.0.1:9/elsewhere"), allowed + L" http://127.0.0.1:9/elsewhere",
          std::wstring(KRTPlatform::ForceToWideChar(KRTConfig::kDefaultCollectorEndpoint))}) {
        EXPECT_EQ(controller.SendMessageToCollector(list, L"<a/>"), 0);
    }
    // Read without waiting, since a refusal is posted before SendMessageToCollector returns.
    const std::vector<Record> records = m_poster.Records();
    ASSERT_EQ(records.size(), 3u);
    for (const Record& record : records) {
        EXPECT_EQ(std::get<0>(record), 1u);
        EXPECT_EQ(std::get<1>(record), 222);
    }
    // The check comes before any state is made: no client, no queue entry and no request.
    EXPECT_EQ(controller.GetClientCount(), 0u);
    EXPECT_EQ(controller.GetQueueLength(), 0u);
    EXPECT_TRUE(service->Records().empty());
}

TEST_F(CollectorControllerNet, TheQueueAndTheClientMapStayBoundedAndReportWhatTheyDrop) {
    const auto service = Service("stall");
    const std::wstring one = KRTPlatform::ForceToWideChar(service->Endpoint());
    // At most 4 queue entries and 2 clients. The stalled service keeps the worker busy with its
    // first call, so the queue fills up.
    Controller controller(Controller::Limits{4, 2});
    int refused = 0;
    // Ten messages cannot fit into four places while the worker is held up, but how many are
    // refused depends on when it takes its first entry, so only the bounds are checked.
    for (int i = 0; i < 10; ++i) {
        refused += controller.SendMessageToCollector(one, L"<m/>") == 0;
        EXPECT_LE(controller.GetQueueLength(), 4u);
    }
    EXPECT_GT(refused, 0);
    // Lists that differ in blanks are different clients; the third list finds the map full.
    controller.SendMessageToCollector(one + L" " + one, L"<m/>");
    // The second client is kept even if the full queue refused its message, which is why the
    // result of that send is not checked.
    EXPECT_EQ(controller.GetClientCount(), 2u);
    EXPECT_EQ(controller.SendMessageToCollector(one + L"  " + one, L"<m/>"), 0);
    EXPECT_EQ(controller.GetClientCount(), 2u);
    size_t dropped = 0;
    for (const Record& record : m_poster.Records())
        dropped += std::get<0>(record) == 1u && std::get<1>(record) == 222;
    // The one extra is the message for the third list. The second list's message may have been
    // dropped as well, hence "at least".
    EXPECT_GE(dropped, static_cast<size_t>(refused) + 1);
}

TEST_F(CollectorControllerNet, TheQueueHoldsAtMostItsBytesOfMessages) {
    const auto service = Service("stall");
    const std::wstring one = KRTPlatform::ForceToWideChar(service->Endpoint());
    // The third limit is the sum of bytes in the queue; the other two are wide enough not to
    // matter here. An 'm' counts as one byte although the text is wide, so 600 of them fit into
    // 1000.
    Controller controller(Controller::Limits{256, 2, 1000});
    EXPECT_EQ(controller.SendMessageToCollector(one, std::wstring(1001, L'm')), 0)
        << "larger than the whole queue";
    EXPECT_EQ(controller.SendMessageToCollector(one, std::wstring(600, L'm')), 1);
    // The worker holds the registration in its stalled call; the message waits.
    WaitForRequests(*service, 1);
    // 600 bytes are waiting already, and 600 more would make 1200.
    EXPECT_EQ(controller.SendMessageToCollector(one, std::wstring(600, L'm')), 0);
    // Not registered yet: the list goes along once more (it is far below 100 bytes).
    ASSERT_LT(one.size(), 100u);
    EXPECT_EQ(controller.SendMessageToCollector(one, std::wstring(300, L'm')), 1);
    // The first message, then the second registration and its message: 600 + 300 and a list below
    // 100 bytes stay under 1000. The first registration is no longer counted, as the worker has
    // taken it.
    EXPECT_EQ(controller.GetQueueLength(), 3u);
    // One record for the message of 1001 and one for the second of 600.
    EXPECT_EQ(m_poster.Records(),
              (std::vector<Record>(2, {1, 222, L"Dropped: the collector queue is full"})));
}

TEST_F(CollectorControllerNet, StoppingEndsAStalledCallOrAPauseAtOnce) {
    // The defaults: six attempts of ten seconds each with pauses of 2.5 s.
    for (const char* mode : {"stall", "drop"}) {
        const auto service = Service(mode);
        // Held by pointer so that its destruction can be timed on its own.
        auto controller = std::make_unique<Controller>();
        controller->SendMessageToCollector(KRTPlatform::ForceToWideChar(service->Endpoint()),
                                           L"<m/>");
        WaitForRequests(*service, 1);
        // Gives the "drop" case time to get from the failed call into the pause; "stall" is still
        // inside its call.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        controller.reset();
        // One second is less than both the pause and the time-out, so neither can have been waited
        // out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << mode;
        // Stopping also gives up the remaining attempts: the first request stays the only one.
        EXPECT_EQ(service->Records().size(), 1u) << mode;
    }
}

} // namespace

} // namespace KRT_KRTCollectorController_net_test
