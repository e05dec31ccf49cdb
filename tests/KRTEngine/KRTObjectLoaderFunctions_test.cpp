/*
 * Feeds hand-built byte payloads to the loader's function-record methods and checks the scene
 * objects that come back, along with the error id left when a payload is short or its lengths are
 * wrong. A test fills a RecordPayload in the order the loader reads its fields, then passes it
 * with a pointer to the load method to Read, which returns the typed object or null. The last test
 * takes its payloads from the package writer instead, so writer and loader are checked against one
 * another. The loader is never handed the KRTError object, so the tests rely on error state shared
 * beyond one instance.
 */
#include "import/KRTObjectLoader.h"

#include "RecordPayload.h"
#include "WriterRecord.h"

#include "KRTError.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_ActiveFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KRTObjectLoaderFunctions_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
using namespace std::string_literals;

using FunctionReader = std::shared_ptr<KRT_Base> (KRTObjectLoader::*)(BinReader*);

// Takes the load method as a member pointer, so one helper serves every record kind. Null comes
// back both when the loader refuses the payload and when it builds an object of another type, so a
// caller's ASSERT_NE covers both cases.
template <typename T> std::shared_ptr<T> Read(FunctionReader read, const RecordPayload& payload) {
    // Loader and reader are local and gone when the caller inspects the object, so a loaded object
    // must not depend on either.
    KRTObjectLoader loader;
    PayloadReader reader(payload);
    const std::shared_ptr<KRT_Base> object = (loader.*read)(reader.get());
    // Holds for refused payloads too: a failed read must not count more bytes than the payload
    // has. It has to be EXPECT, since ASSERT macros need a function returning void.
    EXPECT_LE(reader->GetTotalRead(), payload.size());
    return std::dynamic_pointer_cast<T>(object);
}

TEST(FunctionRecords, AlphaBelowTheThresholdBecomesZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values under the threshold, negatives included, become exactly 0, while larger ones pass
    // unchanged. There is no upper clamp: 7 and infinity stay as stored. The nextafter case is the
    // closest float below 0.00197f and already falls to 0.
    const struct {
        float stored;
        float expected;
    } cases[] = {
        {0.0019f, 0.0f},
        {0.00197f, 0.00197f}, // as a float it lies above the double threshold
        {std::nextafter(0.00197f, 0.0f), 0.0f},
        {-0.5f, 0.0f},
        {0.5f, 0.5f},
        {1.0f, 1.0f},
        {7.0f, 7.0f},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        RecordPayload p;
        p.F32(c.stored);
        const auto alpha = Read<KRT_AlphaFunc>(&KRTObjectLoader::LoadAlphaFunc, p);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->GetObjectToken(), ALPHAFUNC);
        EXPECT_EQ(alpha->GetAlpha(), c.expected) << c.stored;
    }
    // NaN stands apart from the table because it never equals itself, so EXPECT_EQ would fail even
    // on a correct result. It survives only if the loader zeroes on a "less than" comparison; a
    // negated "at least" test would turn it into 0.
    RecordPayload p;
    p.F32(nan);
    const auto alpha = Read<KRT_AlphaFunc>(&KRTObjectLoader::LoadAlphaFunc, p);
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(std::isnan(alpha->GetAlpha())) << "a NaN alpha stays";
}

TEST(FunctionRecords, OneFieldFunctions) {
    {
        RecordPayload p;
        // Mode comes first, then value; the two differ so that swapped reads would show.
        p.U8(2).U8(200);
        const auto f = Read<KRT_MaskFunc>(&KRTObjectLoader::LoadMaskFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetMaskMode(), 2);
        EXPECT_EQ(f->GetMaskValue(), 200);
    }
    {
        RecordPayload p;
        p.U8(0xFF);
        const auto f = Read<KRT_ClipperValueFunc>(&KRTObjectLoader::LoadClipperValueFunc, p);
        ASSERT_NE(f, nullptr);
        // Reading the byte as signed char makes 0xFF compare as -1 whether or not plain char is
        // signed on the platform.
        EXPECT_EQ(static_cast<signed char>(f->GetValue()), -1);
    }
    {
        RecordPayload p;
        p.U8(3); // any non-zero byte is true
        const auto f = Read<KRT_ZSortOffFunc>(&KRTObjectLoader::LoadZSortOffFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->GetZSortOff());
    }
    {
        RecordPayload p;
        p.Bool(false);
        const auto f = Read<KRT_ActiveFunc>(&KRTObjectLoader::LoadActiveFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->GetActive());
    }
    {
        RecordPayload p;
        p.F32(-12.5f);
        const auto f = Read<KRT_CharAdvanceFunc>(&KRTObjectLoader::LoadCharAdvanceFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetAdvance(), -12.5f);
    }
    {
        RecordPayload p;
        p.U8(1);
        const auto f = Read<KRT_MaskInvertFunc>(&KRTObjectLoader::LoadMaskInvertFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetValue(), 1);
        EXPECT_EQ(f->GetObjectToken(), MASKINVERTFUNC);
    }
}

// Stored from 0, kept from 1.
TEST(FunctionRecords, ActiveCameraIndexIsKeptOneBased) {
    // The kept value is the stored one plus 1 in unsigned arithmetic. So -1 wraps to 0, and
    // INT32_MAX gives 0x80000000, where a signed addition would overflow.
    const struct {
        int32_t stored;
        uint32_t kept;
    } cases[] = {{2, 3}, {0, 1}, {-1, 0}, {INT32_MAX, 0x80000000u}, {-2, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        RecordPayload p;
        p.I32(c.stored);
        const auto f =
            Read<KRT_ActiveCameraIndexFunc>(&KRTObjectLoader::LoadActiveCameraIndexFunc, p);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetOrvandActiveCameraIndex(), c.kept) << c.stored;
        // Taking the 1 off again must give back the stored index: kept 0 wraps to 0xFFFFFFFF,
        // which is -1 as int32_t.
        EXPECT_EQ(f->GetQuelmActiveCameraIndex(), static_cast<int32_t>(c.kept - 1u));
    }
}

// Lays out two texts, each as a 32-bit length followed by its bytes with no terminator. The length
// counts UTF-8 bytes, not characters: the name with the umlaut below has 9 characters but is
// stored as 10.
RecordPayload Interactive(const std::string& name, const std::string& script) {
    RecordPayload p;
    p.I32(static_cast<int32_t>(name.size())).Bytes(name);
    p.I32(static_cast<int32_t>(script.size())).Bytes(script);
    return p;
}

TEST(FunctionRecords, InteractiveNameAndScript) {
    // The s suffix keeps the zero byte and the text after it in the payload; a plain literal would
    // be cut at the zero before reaching the loader. The stored script length therefore covers
    // "ignored", yet the loaded script must end at the zero.
    const auto f = Read<KRT_InteractiveFunc>(
        &KRTObjectLoader::LoadInteractiveFunc,
        Interactive("Kn\xC3\xB6pfchen", "print('\xE2\x82\xAC')\0ignored"s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetInteractiveName(), L"Kn\u00F6pfchen");
    EXPECT_EQ(f->GetScript(), L"print('\u20AC')");
    EXPECT_TRUE(f->GetCheckIntersection());

    // Both lengths 0: the defaults stay and the flag is recomputed (no script: off).
    const auto empty = Read<KRT_InteractiveFunc>(&KRTObjectLoader::LoadInteractiveFunc,
                                                 Interactive("", ""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetInteractiveName(), L"");
    EXPECT_EQ(empty->GetScript(), L"");
    EXPECT_FALSE(empty->GetCheckIntersection());

    // The flag follows the script alone; a name without a script leaves it off.
    const auto nameOnly = Read<KRT_InteractiveFunc>(&KRTObjectLoader::LoadInteractiveFunc,
                                                    Interactive("button", ""));
    ASSERT_NE(nameOnly, nullptr);
    EXPECT_EQ(nameOnly->GetInteractiveName(), L"button");
    EXPECT_FALSE(nameOnly->GetCheckIntersection());
}

// A text length past the payload reads as no text (the function keeps its own) and is
// logged; a payload that ends inside a length fails the record.
TEST(FunctionRecords, InteractiveLengthsThatLie) {
    KRTError log;
    RecordPayload longName;
    // The length claims 1000 bytes while only 7 remain: "abc" and the second length.
    longName.I32(1000).Bytes(std::string("abc")).I32(0);
    auto f = Read<KRT_InteractiveFunc>(&KRTObjectLoader::LoadInteractiveFunc, longName);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetInteractiveName(), L"");
    EXPECT_EQ(log.GetLastErrorID(), 102u);

    RecordPayload negativeScript;
    // A negative length is treated like one that is too long. The name read before it is kept, and
    // with no script the flag stays off.
    negativeScript.I32(2).Bytes(std::string("ok")).I32(-5).Bytes(std::string("xyz"));
    f = Read<KRT_InteractiveFunc>(&KRTObjectLoader::LoadInteractiveFunc, negativeScript);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetInteractiveName(), L"ok");
    EXPECT_EQ(f->GetScript(), L"");
    EXPECT_FALSE(f->GetCheckIntersection());
    EXPECT_EQ(log.GetLastErrorID(), 102u);

    RecordPayload cut;
    // Only two of the four bytes of the script length are present, so the whole record is refused
    // although its name was readable.
    cut.I32(2).Bytes(std::string("ok")).U16(0);
    EXPECT_EQ(Read<KRT_InteractiveFunc>(&KRTObjectLoader::LoadInteractiveFunc, cut), nullptr);
    EXPECT_EQ(log.GetLastErrorID(), 102u);
}

TEST(FunctionRecords, PayloadsShorterThanTheirFieldsAreRefused) {
    const struct {
        const char* name;
        FunctionReader read;
        // The smallest payload the loader accepts for the kind. For the interactive record that is
        // two 4-byte lengths, both zero, with no text after them.
        size_t fieldBytes;
    } kinds[] = {
        {"alpha", &KRTObjectLoader::LoadAlphaFunc, 4},
        {"mask", &KRTObjectLoader::LoadMaskFunc, 2},
        {"clipper value", &KRTObjectLoader::LoadClipperValueFunc, 1},
        {"z-sort off", &KRTObjectLoader::LoadZSortOffFunc, 1},
        {"active", &KRTObjectLoader::LoadActiveFunc, 1},
        {"character advance", &KRTObjectLoader::LoadCharAdvanceFunc, 4},
        {"mask invert", &KRTObjectLoader::LoadMaskInvertFunc, 1},
        {"active camera index", &KRTObjectLoader::LoadActiveCameraIndexFunc, 4},
        {"interactive", &KRTObjectLoader::LoadInteractiveFunc, 8},
    };
    KRTError log;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Runs up to and including the full size, so the last pass proves that fieldBytes is
        // enough and the earlier ones that nothing less is.
        for (size_t size = 0; size <= kind.fieldBytes; ++size) {
            RecordPayload p;
            // The zero fill matters for the interactive record: any other length would call for
            // text beyond the 8 bytes.
            p.Bytes(std::vector<uint8_t>(size, 0));
            // Called for its effect, not its result, so that the check below concerns the coming
            // read and not an earlier size.
            log.GetLastErrorID();
            const auto object = Read<KRT_Base>(kind.read, p);
            EXPECT_EQ(object != nullptr, size == kind.fieldBytes) << size;
            if (size < kind.fieldBytes) {
                EXPECT_EQ(log.GetLastErrorID(), 102u);
            }
        }
    }
}

// Records the package writer encodes, lying ones included.
TEST(FunctionRecords, RecordsOfThePackageWriter) {
    // The order matters, as the reads below pick payloads by position. The second record declares
    // a name length of 100 for the four bytes of "knob".
    const auto payloads = quelm::test::WriterPayloads({
        R"({"kind": "INTERACTIVE_FUNCTION", "id": 1, "name": "knob", "script": "x = 1"})",
        R"({"kind": "INTERACTIVE_FUNCTION", "id": 2, "name": "knob", "name_len": 100})",
        R"({"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 3, "index": 2})",
        R"({"kind": "ALPHAFUNC", "id": 4, "alpha": 0.0019})",
        R"({"kind": "MASKFUNC", "id": 5, "mode": 1, "value": 7})",
        R"({"kind": "CLIPPERVALUEFUNC", "id": 6, "value": -3})",
    });
    ASSERT_EQ(payloads.size(), 6u);
    // Returns the base pointer and leaves the cast to the caller. Unlike Read, it does not check
    // how many bytes were consumed.
    const auto read = [&](size_t i, FunctionReader reader) {
        KRTObjectLoader loader;
        PayloadReader in(payloads[i]);
        return (loader.*reader)(in.get());
    };
    const auto interactive = std::dynamic_pointer_cast<KRT_InteractiveFunc>(
        read(0, &KRTObjectLoader::LoadInteractiveFunc));
    ASSERT_NE(interactive, nullptr);
    EXPECT_EQ(interactive->GetInteractiveName(), L"knob");
    EXPECT_EQ(interactive->GetScript(), L"x = 1");
    EXPECT_TRUE(interactive->GetCheckIntersection());

    KRTError log;
    const auto lying = std::dynamic_pointer_cast<KRT_InteractiveFunc>(
        read(1, &KRTObjectLoader::LoadInteractiveFunc));
    ASSERT_NE(lying, nullptr);
    EXPECT_EQ(lying->GetInteractiveName(), L"") << "a name longer than the record reads as none";
    EXPECT_EQ(log.GetLastErrorID(), 102u);

    const auto camera = std::dynamic_pointer_cast<KRT_ActiveCameraIndexFunc>(
        read(2, &KRTObjectLoader::LoadActiveCameraIndexFunc));
    ASSERT_NE(camera, nullptr);
    // The written index 2 is kept as 3, as in the one-based table above.
    EXPECT_EQ(camera->GetOrvandActiveCameraIndex(), 3u);

    const auto alpha =
        std::dynamic_pointer_cast<KRT_AlphaFunc>(read(3, &KRTObjectLoader::LoadAlphaFunc));
    ASSERT_NE(alpha, nullptr);
    // The written 0.0019 lies under the alpha threshold, so it loads as 0.
    EXPECT_EQ(alpha->GetAlpha(), 0.0f);

    const auto mask =
        std::dynamic_pointer_cast<KRT_MaskFunc>(read(4, &KRTObjectLoader::LoadMaskFunc));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetMaskMode(), 1);
    EXPECT_EQ(mask->GetMaskValue(), 7);

    const auto clipper = std::dynamic_pointer_cast<KRT_ClipperValueFunc>(
        read(5, &KRTObjectLoader::LoadClipperValueFunc));
    ASSERT_NE(clipper, nullptr);
    EXPECT_EQ(static_cast<signed char>(clipper->GetValue()), -3);
}

} // namespace

} // namespace KRTObjectLoaderFunctions_test
