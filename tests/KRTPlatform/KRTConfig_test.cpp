/*
 * Checks the settings object: its defaults, the setters that take zero as a request for the
 * default, and its life as a singleton. The fixture builds a KRTConfig of its own, and
 * getSingleton then leads to that same object, so tests may use either. The tests without the
 * fixture create their own instance, because they deal with creation and deletion or need no cache
 * folder.
 */
#include "KRTConfig.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace KRTConfig_test {

namespace {

class KRTConfigTest : public ::testing::Test {
protected:
    // Declared before m_config, so it is built first and destroyed last, and the config lives
    // entirely within the redirected cache folder.
    quelm::test::ScopedCacheDir m_cache;
    KRTConfig m_config;
};

TEST_F(KRTConfigTest, Defaults) {
    const KRTConfig& config = KRTConfig::getSingleton();
    EXPECT_EQ(config.GetMaxScene(), 200);
    EXPECT_EQ(config.m_uiNetworkTimeout, 10000u);
    EXPECT_EQ(config.m_uiReconnectDelay, 2500u);
    EXPECT_EQ(config.m_uiReconnectTryCount, 5u);
    EXPECT_EQ(config.m_iMediaDecodingMode, 3);
    EXPECT_FALSE(config.IsCleanCache());
    EXPECT_TRUE(config.IsConsoleLogEnable());
    EXPECT_TRUE(config.IsCmdLogEnable());
    EXPECT_TRUE(config.IsProgressBarEnable());
    EXPECT_TRUE(config.IsGraphicsOperationEnabled());
    EXPECT_TRUE(config.IsVideoEnabled());
    EXPECT_FALSE(config.UseDirectX());
    EXPECT_TRUE(config.UseD3DShader());
    EXPECT_FALSE(config.UseD3DSoftwareVertex());
    EXPECT_FALSE(config.m_bDebugConsole);
}

TEST_F(KRTConfigTest, SettersStoreTheValueAndZeroRestoresTheDefault) {
    // Pairs a setter with the field it must change through member pointers, so that one loop can
    // put every row through the same steps.
    struct Setting {
        void (KRTConfig::*set)(unsigned int);
        std::atomic<uint32_t> KRTConfig::*field;
        uint32_t defaultValue;
    };
    const Setting settings[] = {
        {&KRTConfig::SetNetworkTimeout, &KRTConfig::m_uiNetworkTimeout, 10000},
        {&KRTConfig::SetReconnectDelay, &KRTConfig::m_uiReconnectDelay, 2500},
        {&KRTConfig::SetReconnectTryCount, &KRTConfig::m_uiReconnectTryCount, 5},
        {&KRTConfig::SetMinDownloadRate, &KRTConfig::m_uiMinDownloadRate, 1024},
        {&KRTConfig::SetDownloadRateWindow, &KRTConfig::m_uiDownloadRateWindow, 30000},
        {&KRTConfig::SetLoggedCommandLength, &KRTConfig::m_uiLoggedCommandLength, 4096},
    };
    // Zero comes last: by then the field holds 0xFFFFFFFF, so seeing the default proves it was
    // restored and not just left alone. The largest value must be stored without clamping.
    for (const Setting& s : settings) {
        (m_config.*s.set)(1);
        EXPECT_EQ(m_config.*s.field, 1u);
        (m_config.*s.set)(0xFFFFFFFFu);
        EXPECT_EQ(m_config.*s.field, 0xFFFFFFFFu);
        (m_config.*s.set)(0);
        EXPECT_EQ(m_config.*s.field, s.defaultValue);
    }
}

TEST_F(KRTConfigTest, DownloadSizeLimitIsGenerousAndZeroRestoresIt) {
    EXPECT_EQ(m_config.m_ui64MaxDownloadSize, uint64_t{1} << 30);
    // 5 << 32 is 21474836480, whose low 32 bits are all zero. Cut to 32 bits anywhere on the way,
    // it would turn into 0 and bring back the default.
    m_config.SetMaxDownloadSize(uint64_t{5} << 32);
    EXPECT_EQ(m_config.m_ui64MaxDownloadSize, uint64_t{5} << 32);
    m_config.SetMaxDownloadSize(0);
    EXPECT_EQ(m_config.m_ui64MaxDownloadSize, KRTConfig::kDefaultMaxDownloadSize);
}

TEST_F(KRTConfigTest, LogFileLimitIsEightMebibytesAndZeroRestoresIt) {
    // 8 << 20 is 8388608 bytes.
    EXPECT_EQ(m_config.m_ui64LogFileLimit, uint64_t{8} << 20);
    m_config.SetLogFileLimit(uint64_t{5} << 32);
    EXPECT_EQ(m_config.m_ui64LogFileLimit, uint64_t{5} << 32);
    m_config.SetLogFileLimit(0);
    EXPECT_EQ(m_config.m_ui64LogFileLimit, KRTConfig::kDefaultLogFileLimit);
}

TEST_F(KRTConfigTest, HashAffixesHaveThreeAndFourCharacters) {
    EXPECT_EQ(m_config.m_sHashPrefix.size(), 3u);
    EXPECT_EQ(m_config.m_sHashSuffix.size(), 4u);
}

TEST_F(KRTConfigTest, DirectXStaysOff) {
    EXPECT_FALSE(m_config.UseDirectX());
    // Asked before and after, since construction or InitConfig could each switch it on.
    m_config.InitConfig();
    EXPECT_FALSE(m_config.UseDirectX());
}

TEST_F(KRTConfigTest, OwnsADeviceRecordWithItsDefaults) {
    ASSERT_NE(m_config.m_pDeviceCapData, nullptr);
    // Comparing the XML with that of a fresh record covers every value the text carries, without
    // listing them here.
    EXPECT_EQ(m_config.m_pDeviceCapData->GetXmlText(), KRT_DeviceCapData().GetXmlText());
    EXPECT_EQ(m_config.m_pDeviceCapData->m_iTextureSize, 4096);
}

// Uses no fixture, because the fixture's own instance would already occupy the singleton.
TEST(KRTConfigLifecycle, CanBeRecreatedAfterDeletion) {
    auto* first = new KRTConfig;
    first->SetNetworkTimeout(7);
    delete first;
    // Deletion has to clear the pointer, so that the next instance can take its place. The 7 set
    // on the first must not reach the second.
    EXPECT_EQ(KRTConfig::getSingletonPtr(), nullptr);
    KRTConfig second;
    EXPECT_EQ(&KRTConfig::getSingleton(), &second);
    EXPECT_EQ(second.m_uiNetworkTimeout, 10000u);
}

} // namespace

namespace {

TEST(KRTConfigCollector, TheAllowedListHoldsTheDefaultCollectorUntilSetAndAfterEmptying) {
    KRTConfig config;
    // Spelled out and not taken from the constant, so a changed default shows up here.
    const std::wstring fallback = L"http://collector.quelm.example/collector/services/clientservice.php";
    EXPECT_EQ(config.m_sCollectorEndpoint, KRTConfig::kDefaultCollectorEndpoint);
    EXPECT_EQ(config.GetCollectorAllowList(), fallback);
    // Two entries separated by a space come back exactly as given; an empty list brings back the
    // default instead of allowing nothing.
    config.SetCollectorAllowList(L"http://a/x http://b/y");
    EXPECT_EQ(config.GetCollectorAllowList(), L"http://a/x http://b/y");
    config.SetCollectorAllowList(L"");
    EXPECT_EQ(config.GetCollectorAllowList(), fallback);
    EXPECT_EQ(config.m_sCollectorKey.size(), 32u);
    EXPECT_EQ(config.m_sCollectorIv.size(), 16u);
}

} // namespace

} // namespace KRTConfig_test
