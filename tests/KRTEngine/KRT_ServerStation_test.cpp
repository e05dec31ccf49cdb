/*
 * Checks how station and channel records are looked up, how a channel refers to viewports that a
 * window owns, and how a station's user profile is turned into XML. The first tests build records
 * by hand through a small helper; the viewport test uses a real window, whose list is changed
 * after the channels have been filled. The XML is checked twice: against exact expected text, then
 * by a Python parser that has to give back the same keys and values.
 */
#include "output/KRT_ServerStation.h"

#include "KRTStrings.h"
#include "PythonOracle.h"
#include "output/KRT_IdGenerator.h"
#include "output/KRT_RenderWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KRT_ServerStation_test {

using quelm::test::FromHex;
using quelm::test::RunPython;

namespace {

// Adds the channel without looking for one that already has the id, which the lookup test relies
// on for its duplicate. The station's list owns the channel; the returned pointer is for access
// only and stays good while the list keeps that entry, since growth of the list moves the owning
// pointers and not the channels.
KRT_ServerChannel* AddChannel(KRT_ServerStation& station, uint32_t id) {
    auto channel = std::make_unique<KRT_ServerChannel>();
    channel->SetChannelID(id);
    station.GetServerChannelList().push_back(std::move(channel));
    return station.GetServerChannelList().back().get();
}

// Both records are const here, so these getters must stay callable on a const object. An empty
// profile is still a whole document: one self-closed element and a line break.
TEST(KRT_ServerStation, NewRecordsAreUsedAndEmpty) {
    const KRT_ServerStation station;
    EXPECT_TRUE(station.IsUsed());
    EXPECT_TRUE(station.GetServerChannelList().empty());
    EXPECT_EQ(station.GetXMLUserProfile(), L"<Profile/>\n");
    const KRT_ServerChannel channel;
    EXPECT_TRUE(channel.IsUsed());
    EXPECT_TRUE(channel.GetRenderViewportList().empty());
}

TEST(KRT_ServerStation, ChannelLookupFindsTheFirstWithTheId) {
    KRT_ServerStation station;
    station.SetStationID(42);
    EXPECT_EQ(station.GetServerChannel(1), nullptr);
    KRT_ServerChannel* first = AddChannel(station, 1);
    KRT_ServerChannel* second = AddChannel(station, 2);
    // The list now holds the ids 1, 2, 1. Asking for 1 has to give the entry added first, so the
    // order of the list decides between equal ids.
    KRT_ServerChannel* duplicate = AddChannel(station, 1);
    EXPECT_EQ(station.GetServerChannel(1), first);
    EXPECT_NE(station.GetServerChannel(1), duplicate);
    EXPECT_EQ(station.GetServerChannel(2), second);
    EXPECT_EQ(station.GetServerChannel(3), nullptr);
    EXPECT_EQ(station.GetStationID(), 42u);
}

// The engine lists each viewport under the channel it shows; the window may then grow, sort
// or empty its list before the next rebuild, and the channel must never reach a viewport
// that is gone.
TEST(KRT_ServerStation, ChannelViewportsSurviveChangesOfTheWindowsList) {
    const uint32_t stationId = KRT_IdGenerator::GenerateStationIDbyStationName(L"news");
    KRT_RenderWindow window(1, 2, 640, 480);
    // Plain addresses, kept only to recognise the viewports later by identity; they own nothing.
    std::vector<KRT_RenderViewport*> created;
    // Channel 1 gets the first and third viewport, channel 2 the second. The z values fall from 2
    // to 0, so creation order and ascending z order are opposites.
    for (const auto& [channelId, z] : {std::pair{1u, 2.0f}, {2u, 1.0f}, {1u, 0.0f}}) {
        auto viewport = window.CreateNewViewport();
        viewport->SetStationID(stationId);
        viewport->SetChannelID(channelId);
        viewport->SetZIndex(z);
        created.push_back(viewport.get());
    }

    KRT_ServerStation station;
    station.SetStationID(stationId);
    for (const auto& viewport : window.GetRenderViewportList()) {
        KRT_ServerChannel* channel = station.GetServerChannel(viewport->GetChannelID());
        // The first viewport of an id creates its channel and later ones find it: 1 is new, 2 is
        // new, 1 is found. That is why the station ends with two channels for three viewports.
        if (!channel)
            channel = AddChannel(station, viewport->GetChannelID());
        channel->GetRenderViewportList().push_back(viewport);
    }
    KRT_ServerChannel* one = station.GetServerChannel(1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(station.GetServerChannelList().size(), 2u);

    // Sorting reorders the window's entries and a hundred additions make its list grow, so a
    // channel that remembered places in that list would now point at the wrong entries or at none.
    // The added viewports are not listed under a channel, so channel 1 must still report two, in
    // the order they were listed.
    window.SortViewport();
    for (int i = 0; i < 100; ++i)
        window.CreateNewViewport();
    auto live = one->GetLiveRenderViewports();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].get(), created[0]);
    EXPECT_EQ(live[1].get(), created[2]);
    EXPECT_EQ(live[1]->GetChannelID(), 1u);
    // Gives up the pointers obtained above before the window empties its list. Shared ownership
    // held here would keep the two viewports alive, and the empty results below would not come
    // about.
    live.clear();

    window.ClearAllViewport();
    // The channel's own list keeps its two entries after the viewports are gone; only the live
    // query leaves them out. Code that needs usable viewports has to go through that query and not
    // count the raw list.
    EXPECT_EQ(one->GetRenderViewportList().size(), 2u);
    EXPECT_TRUE(one->GetLiveRenderViewports().empty());
    EXPECT_TRUE(station.GetServerChannel(2)->GetLiveRenderViewports().empty());
}

TEST(KRT_ServerStation, ProfileAndVariablesKeepTheLastValueAndAnswerEmptyWhenAbsent) {
    KRT_ServerStation station;
    KRT_ServerChannel channel;
    // Compares addresses, not text: a missing key must yield the shared empty string itself, so
    // the returned reference does not refer to a temporary.
    EXPECT_EQ(&station.GetUserProfile(L"missing"), &KRTPlatform::NULL_WSTRING);
    EXPECT_EQ(&channel.GetVariableValue(L"missing"), &KRTPlatform::NULL_WSTRING);

    EXPECT_EQ(station.SetUserProfile(L"k", L"one"), 1);
    EXPECT_EQ(station.SetUserProfile(L"k", L"two"), 1);
    EXPECT_EQ(station.GetUserProfile(L"k"), L"two");
    EXPECT_EQ(channel.SetVariableValue(L"v", L"one"), 1);
    EXPECT_EQ(channel.SetVariableValue(L"v", L"two"), 1);
    EXPECT_EQ(channel.GetVariableValue(L"v"), L"two");
    // Keys are case-sensitive: v is set, V is absent.
    EXPECT_EQ(channel.GetVariableValue(L"V"), L"");

    station.ClearUserProfile();
    EXPECT_EQ(station.GetUserProfile(L"k"), L"");
    EXPECT_EQ(station.GetXMLUserProfile(), L"<Profile/>\n");
}

TEST(KRT_ServerStation, XmlUserProfileLayout) {
    struct Case {
        // A vector keeps the entries in the order written here, so a case can insert b before a
        // and show that the XML comes out sorted by key.
        std::vector<std::pair<std::wstring, std::wstring>> entries;
        std::wstring xml;
    };
    // An empty key sorts first and is still written. An ampersand is escaped even where it already
    // begins a character reference, so &#38; becomes &amp;#38;. The explicit length 6 carries the
    // embedded null into the string; with the surrogate added there are seven characters, of which
    // four are replaced.
    const Case cases[] = {
        {{}, L"<Profile/>\n"},
        {{{L"b", L"2"}, {L"a", L"1"}},
         L"<Profile>\n\t<Item key=\"a\" value=\"1\"/>\n\t<Item key=\"b\" value=\"2\"/>\n"
         L"</Profile>\n"},
        {{{L"q", L"say \"hi\""}},
         L"<Profile>\n\t<Item key=\"q\" value=\"say &quot;hi&quot;\"/>\n</Profile>\n"},
        {{{L"<k&'\">", L"a&b<c>d'e\"f"}, {L"", L""}},
         L"<Profile>\n\t<Item key=\"\" value=\"\"/>\n"
         L"\t<Item key=\"&lt;k&amp;&apos;&quot;&gt;\" value=\"a&amp;b&lt;c&gt;d&apos;e&quot;f\"/>\n"
         L"</Profile>\n"},
        // Line breaks and tabs survive a parser's attribute normalisation; characters XML
        // cannot carry at all become U+FFFD; everything else is written as it is.
        {{{L"w", L"a\tb\nc\rd"},
          {L"x", std::wstring(L"n\0u\x01l\xFFFE", 6) + L"\xD800"},
          {L"y", L"\u00e9\U0001F600 ]]> &#38;"}},
         L"<Profile>\n\t<Item key=\"w\" value=\"a&#9;b&#10;c&#13;d\"/>\n"
         L"\t<Item key=\"x\" value=\"n\xFFFDu\xFFFDl\xFFFD\xFFFD\"/>\n"
         L"\t<Item key=\"y\" value=\"\u00e9\U0001F600 ]]&gt; &amp;#38;\"/>\n</Profile>\n"},
    };
    for (const Case& c : cases) {
        KRT_ServerStation station;
        for (const auto& [key, value] : c.entries)
            station.SetUserProfile(key, value);
        EXPECT_EQ(station.GetXMLUserProfile(), c.xml);
    }
}

TEST(KRT_ServerStation, XmlUserProfileReadsBackUnchanged) {
    // The values include text that looks like a closing tag followed by another item. Written
    // unescaped, it would end the profile early or add an item, which the parser's assertions or
    // the comparison below would catch.
    const std::vector<std::pair<std::wstring, std::wstring>> entries = {
        {L"name", L"Tom & \"Jerry\" <tom@example.org>"},
        {L"<script>", L"</Profile><Item key='evil' value='1'/>"},
        {L"quote'", L"it's \"quoted\" & <tagged> & 'single'"},
        {L"lines", L"one\ntwo\r\nthree\tfour  five"},
        {L"wide", L"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600"},
        {L"empty", L""},
    };
    KRT_ServerStation station;
    for (const auto& [key, value] : entries)
        station.SetUserProfile(key, value);
    const std::string xml = KRTPlatform::GetMultipleByteFromWideChar(station.GetXMLUserProfile());

    // Each key and value is printed as hex behind a letter. Hex keeps spaces and line breaks out
    // of the output, and the letter leaves a token to read even for an empty string, so the pairs
    // cannot slip out of step.
    const std::string parsed = RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(sys.stdin.buffer.read())\n"
        "assert root.tag == 'Profile' and not root.attrib, root.tag\n"
        "for item in root:\n"
        "    assert item.tag == 'Item' and len(item) == 0\n"
        "    assert list(item.attrib) == ['key', 'value'], list(item.attrib)\n"
        "    print('k' + item.get('key').encode().hex(), 'v' + item.get('value').encode().hex())\n",
        xml);
    std::istringstream lines(parsed);
    // Built as the station's own profile type so that it iterates in the order in which the XML
    // lists its items; the parsed lines are matched by position.
    auto expected = KRT_ServerStation::UserProfile(entries.begin(), entries.end());
    for (const auto& [key, value] : expected) {
        std::string keyHex, valueHex;
        ASSERT_TRUE(lines >> keyHex >> valueHex);
        EXPECT_EQ(KRTPlatform::GetWideCharFromMultipleByte(FromHex(keyHex.substr(1))), key);
        EXPECT_EQ(KRTPlatform::GetWideCharFromMultipleByte(FromHex(valueHex.substr(1))), value);
    }
    // Nothing may be left after the last expected pair, otherwise the parser saw more items than
    // were set.
    std::string extra;
    EXPECT_FALSE(lines >> extra);
}

} // namespace

} // namespace KRT_ServerStation_test
