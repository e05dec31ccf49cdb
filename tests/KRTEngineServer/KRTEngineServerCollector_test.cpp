#include "KRTEngineServer.h"
#include "KRT_KRTCollectorController.h"

#include <gtest/gtest.h>

namespace KRTEngineServerCollector_test {

namespace {

TEST(KRTEngineServerCollector, TheStartedEngineHasTheCollectorsControllerUntilItsRelease) {
    KRTEngineServer server;
    server.FinalConstruct();
    server.StartEngine();
    ASSERT_NE(KRT_KRTCollectorController::getSingletonPtr(), nullptr);
    // A collector that is not on the allowed list is refused, not contacted.
    EXPECT_EQ(server.SendMessageToKrtCollector(L"http://127.0.0.1:9/elsewhere", L"<m/>"), 0);
    EXPECT_EQ(KRT_KRTCollectorController::getSingleton().GetClientCount(), 0u);
    server.FinalRelease();
    EXPECT_EQ(KRT_KRTCollectorController::getSingletonPtr(), nullptr);
}

} // namespace

} // namespace KRTEngineServerCollector_test
