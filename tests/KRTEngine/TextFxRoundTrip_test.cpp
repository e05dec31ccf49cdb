// The eleven text-effect records written by the package writer (tools/krtpack) and read by
// the loader's readers. Every field gets a value no other field of its record has, so a
// swapped or missing field shows; floats are checked through the property code that
// animates them where there is one, everything else through the effect's getters.
#include "import/KRTObjectLoader.h"

#include "ImportTestSupport.h"
#include "PythonOracle.h"
#include "RecordPayload.h"

#include "import/KrtObjectManager.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Scene.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextFxAlpha.h"
#include "text/KRT_TextFxArrange.h"
#include "text/KRT_TextFxColor.h"
#include "text/KRT_TextFxExplode.h"
#include "text/KRT_TextFxJitterAlpha.h"
#include "text/KRT_TextFxJitterPos.h"
#include "text/KRT_TextFxJitterScale.h"
#include "text/KRT_TextFxRotate.h"
#include "text/KRT_TextFxScale.h"
#include "text/KRT_TextFxSize.h"
#include "text/KRT_TextFxSlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace TextFxRoundTrip_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;

// The writer is given a value per field and prints, per kind, the payload and the value each
// field must read back as. Colours are given as [r, g, b, a] bytes for "from" and as a word
// for "to"; the expected word of the bytes comes from struct, not from the writer.
const char* const kWriterScript = R"(
import struct, sys
sys.path.insert(0, ')" QUELM_SOURCE_DIR R"(/tools/krtpack')
import krtpack
from kpack.records import text_effects as te

counter = [10]
def fresh():
    counter[0] += 1
    return counter[0]

def value(name, kind):
    if kind == 'f':
        return fresh() + 0.5
    if kind == 'b':
        return name in ('skip_spaces', 'spin')
    if kind == 'c':
        return [0x10, 0x20, 0x40, 0x80] if name == 'from_color' else 0x01020304 + fresh()
    if name == 'axis_mode':
        return 1 + fresh() % 6
    if name == 'axis':
        return 2
    return 100 + fresh()

def expected(v):
    if isinstance(v, list):
        return struct.unpack('<I', bytes(v))[0]
    return float(v)

kinds = list(te.FIELDS) + ['TEXT_EFFECT_ARRANGE']
for kind in kinds:
    fields = te.ARRANGE_FIELDS if kind == 'TEXT_EFFECT_ARRANGE' else te.BASE_FIELDS + te.FIELDS[kind]
    r = {'kind': kind, 'id': 1}
    for name, t in fields:
        r[name] = value(name, t)
    if kind == 'TEXT_EFFECT_ARRANGE':
        r['positions_x'] = [fresh() + 0.25 for _ in range(3)]
        r['advances'] = [fresh() + 0.75 for _ in range(2)]
        r['shadow_offset'] = [fresh() + 0.125 for _ in range(3)]
        for name in ('positions_x', 'advances', 'shadow_offset'):
            print('field', kind, name + '.count', len(r[name]))
            for i, v in enumerate(r[name]):
                print('field', kind, '%s.%d' % (name, i), repr(v))
    for name, _ in fields:
        print('field', kind, name, repr(expected(r[name])))
    print('record', kind, krtpack.record_payload(r).hex())
)";

// What the writer produced for one effect kind: the bytes to be read, and the value expected for
// each field name. A double holds the expected floats, flags, counts and 32-bit colour words
// without loss.
struct Written {
    std::vector<uint8_t> payload;
    std::map<std::string, double> fields;
};

// Python runs on the first call only; the parsed result is a function-local static, so later calls
// in the process return the same map.
const std::map<std::string, Written>& WrittenRecords() {
    static const std::map<std::string, Written> records = [] {
        std::map<std::string, Written> result;
        std::istringstream lines(quelm::test::RunPython(kWriterScript));
        // Each line starts with two words, what and kind, and the branch below takes the rest: one
        // word of hex for a record, a name and a number for a field. The loop ends when no further
        // pair can be read. Splitting on spaces works only while names and values contain none.
        for (std::string what, kind; lines >> what >> kind;) {
            if (what == "record") {
                std::string hex;
                lines >> hex;
                const std::string bytes = quelm::test::FromHex(hex);
                // Indexing creates the kind's entry if it is new, so the field lines and the
                // record line of a kind may come in either order.
                result[kind].payload.assign(bytes.begin(), bytes.end());
            } else {
                std::string name;
                double v = 0;
                // For example "field TEXT_EFFECT_ARRANGE positions_x.count 3" stores 3 under
                // "positions_x.count". Flags arrive as 1.0 or 0.0 because the script passes them
                // through float().
                lines >> name >> v;
                result[kind].fields[name] = v;
            }
        }
        return result;
    }();
    return records;
}

// NaN compares unequal to everything, itself included, so a getter that cannot reach its field
// fails the equality check whatever value was expected.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

using Getter = std::function<double(KRT_ITextEffect&)>;

// A float field reached through the property code that animates it.
Getter Code(uint32_t code) {
    // An effect that leaves the pointer null for this code yields kMissing. The pointer is read as
    // a float, so use this only for codes that lead to a float field; counts, modes and flags go
    // through Via.
    return [code](KRT_ITextEffect& fx) -> double {
        void* value = nullptr;
        bool* changed = nullptr;
        fx.GetDataPointer(code, value, changed);
        return value ? *static_cast<float*>(value) : kMissing;
    };
}

// Fx is named by the caller and Get is deduced from the lambda. The cast is on a pointer, so an
// effect of another class gives null and then kMissing instead of an exception. Converting to
// double lets bools, integers and colour words share one comparison: true becomes 1.0, just as the
// script prints it.
template <typename Fx, typename Get> Getter Via(Get get) {
    return [get](KRT_ITextEffect& fx) -> double {
        auto* typed = dynamic_cast<Fx*>(&fx);
        return typed ? static_cast<double>(get(*typed)) : kMissing;
    };
}

// Takes the getter as a member pointer and picks one component, with axis 0, 1 and 2 matching the
// ".0", ".1" and ".2" names the script prints.
template <typename Fx> Getter Vec(const KRT_Vector3D& (Fx::*get)() const, unsigned long axis) {
    return Via<Fx>([get, axis](Fx& fx) { return (fx.*get)()[axis]; });
}

// A list that came back too short gives kMissing for the absent element instead of an access past
// its end. Too long a list is caught by the separate ".count" field.
Getter Element(const std::vector<float>& (KRT_TextFxArrange::*get)() const, size_t i) {
    return Via<KRT_TextFxArrange>([get, i](KRT_TextFxArrange& fx) -> double {
        const std::vector<float>& values = (fx.*get)();
        return i < values.size() ? values[i] : kMissing;
    });
}

using Fields = std::map<std::string, Getter>;

// Getters for the fields the script adds to a kind through te.BASE_FIELDS. The keys must be
// spelled as the writer spells them, since the test compares the two sets of names.
Fields Base() {
    using B = KRT_TextFxBase;
    return {{"progress", Code(64)},
            {"timing", Via<B>([](B& fx) { return fx.GetTimingMode(); })},
            {"order", Via<B>([](B& fx) { return fx.GetOrderMode(); })},
            {"soft_ramp", Via<B>([](B& fx) { return fx.GetSoftRamp(); })},
            {"band_width", Code(65)},
            {"band_fill", Code(66)},
            {"seed", Via<B>([](B& fx) { return fx.GetSeed(); })},
            {"skip_spaces", Via<B>([](B& fx) { return fx.GetSkipSpaces(); })},
            {"skip_line_feeds", Via<B>([](B& fx) { return fx.GetSkipLineFeeds(); })}};
}

// Merging moves the base entries into the kind's own map, and a name already in own keeps its own
// getter. Arrange passes false because the script builds its record from ARRANGE_FIELDS without
// the base fields.
Fields With(Fields own, bool timed = true) {
    if (timed)
        own.merge(Base());
    return own;
}

// Ties one effect kind together: the name that finds the writer's output, the token the built
// object must report, the loader method that reads the payload, and a getter for each field.
struct Kind {
    const char* name;
    KRT_TOKEN token;
    std::shared_ptr<KRT_ITextEffect> (KRTObjectLoader::*read)(BinReader*);
    Fields fields;
};

// One row per kind. A property code has meaning only together with its effect: 67 is from_alpha
// for alpha, from_angle for rotate, low for alpha jitter and uniform_from for scale. When adding a
// field, take the code from that effect's own GetDataPointer rather than from a similar row. A new
// kind in the writer needs a row here, or the count check in the test fails.
std::vector<Kind> Kinds() {
    using Scale = KRT_TextFxScale;
    using Rotate = KRT_TextFxRotate;
    using JAlpha = KRT_TextFxJitterAlpha;
    using JPos = KRT_TextFxJitterPos;
    using JScale = KRT_TextFxJitterScale;
    using Color = KRT_TextFxColor;
    using Explode = KRT_TextFxExplode;
    using Arrange = KRT_TextFxArrange;
    using L = KRTObjectLoader;
    return {
        {"TEXT_EFFECT_ALPHA", TEXT_EFFECT_ALPHA, &L::LoadTextFxAlpha,
         With({{"from_alpha", Code(67)}, {"to_alpha", Code(68)}})},
        {"TEXT_EFFECT_SCALE", TEXT_EFFECT_SCALE, &L::LoadTextFxScale,
         With({{"setting1", Via<Scale>([](Scale& fx) { return fx.GetSetting(0); })},
               {"setting2", Via<Scale>([](Scale& fx) { return fx.GetSetting(1); })},
               {"axis_mode", Via<Scale>([](Scale& fx) { return fx.GetAxisMode(); })},
               {"uniform", Via<Scale>([](Scale& fx) { return fx.GetUniform(); })},
               {"uniform_from", Code(67)}, {"uniform_to", Code(68)},
               {"from_x", Code(73)}, {"to_x", Code(74)}, {"from_y", Code(75)},
               {"to_y", Code(76)}, {"from_z", Code(77)}, {"to_z", Code(78)}})},
        {"TEXT_EFFECT_ROTATE", TEXT_EFFECT_ROTATE, &L::LoadTextFxRotate,
         With({{"setting1", Via<Rotate>([](Rotate& fx) { return fx.GetSetting(0); })},
               {"setting2", Via<Rotate>([](Rotate& fx) { return fx.GetSetting(1); })},
               {"axis", Via<Rotate>([](Rotate& fx) { return fx.GetAxis(); })},
               {"from_angle", Code(67)}, {"to_angle", Code(68)}})},
        {"TEXT_EFFECT_JITTERALPHA", TEXT_EFFECT_JITTERALPHA, &L::LoadTextFxJitterAlpha,
         With({{"setting1", Via<JAlpha>([](JAlpha& fx) { return fx.GetSetting(); })},
               {"low", Code(67)}, {"high", Code(68)}, {"step", Code(69)}})},
        {"TEXT_EFFECT_JITTERPOS", TEXT_EFFECT_JITTERPOS, &L::LoadTextFxJitterPos,
         With({{"axis_mode", Via<JPos>([](JPos& fx) { return fx.GetAxisMode(); })},
               {"uniform", Via<JPos>([](JPos& fx) { return fx.GetUniform(); })},
               {"uniform_limit", Code(145)}, {"uniform_step", Code(69)},
               {"limit_x", Code(79)}, {"step_x", Code(70)}, {"limit_y", Code(80)},
               {"step_y", Code(71)}, {"limit_z", Code(81)}, {"step_z", Code(72)}})},
        {"TEXT_EFFECT_JITTERSCALE", TEXT_EFFECT_JITTERSCALE, &L::LoadTextFxJitterScale,
         With({{"setting1", Via<JScale>([](JScale& fx) { return fx.GetSetting(0); })},
               {"setting2", Via<JScale>([](JScale& fx) { return fx.GetSetting(1); })},
               {"axis_mode", Via<JScale>([](JScale& fx) { return fx.GetAxisMode(); })},
               {"uniform", Via<JScale>([](JScale& fx) { return fx.GetUniform(); })},
               {"uniform_low", Code(67)}, {"uniform_high", Code(68)},
               {"uniform_step", Code(69)}, {"low_x", Code(73)}, {"high_x", Code(74)},
               {"step_x", Code(70)}, {"low_y", Code(75)}, {"high_y", Code(76)},
               {"step_y", Code(71)}, {"low_z", Code(77)}, {"high_z", Code(78)},
               {"step_z", Code(72)}})},
        {"TEXT_EFFECT_COLOR", TEXT_EFFECT_COLOR, &L::LoadTextFxColor,
         With({{"from_color", Via<Color>([](Color& fx) { return fx.GetFromColor(); })},
               {"to_color", Via<Color>([](Color& fx) { return fx.GetToColor(); })}})},
        {"TEXT_EFFECT_EXPLODE", TEXT_EFFECT_EXPLODE, &L::LoadTextFxExplode,
         With({{"strength", Code(91)}, {"spread", Code(92)}, {"tilt_x", Code(93)},
               {"tilt_z", Code(94)}, {"speed", Code(95)}, {"speed_variation", Code(96)},
               {"axis_mode", Via<Explode>([](Explode& fx) { return fx.GetAxisMode(); })},
               {"gravity", Code(97)},
               {"spin", Via<Explode>([](Explode& fx) { return fx.GetSpin(); })},
               {"spin_amount", Code(98)}})},
        {"TEXT_EFFECT_SLIDE", TEXT_EFFECT_SLIDE, &L::LoadTextFxSlide,
         With({{"slide_x", Code(99)}, {"slide_y", Code(100)}, {"slide_z", Code(101)}})},
        {"TEXT_EFFECT_SIZE", TEXT_EFFECT_SIZE, &L::LoadTextFxSize,
         With({{"from_size", Code(102)}, {"to_size", Code(103)}})},
        {"TEXT_EFFECT_ARRANGE", TEXT_EFFECT_ARRANGE, &L::LoadTextFxArrange,
         With({{"offset", Code(82)}, {"spacing", Code(83)},
               {"mode", Via<Arrange>([](Arrange& fx) { return fx.GetMode(); })},
               {"diameter", Code(84)}, {"wave_length", Code(85)}, {"period", Code(86)},
               {"amplitude", Code(87)}, {"phase", Code(88)}, {"damping", Code(89)},
               {"fit_to_width", Via<Arrange>([](Arrange& fx) { return fx.GetFitToWidth(); })},
               {"flip", Via<Arrange>([](Arrange& fx) { return fx.GetFlip(); })},
               {"tilt", Code(90)},
               {"orient", Via<Arrange>([](Arrange& fx) { return fx.GetOrient(); })},
               {"positions_x.count",
                Via<Arrange>([](Arrange& fx) { return fx.GetAllPositionX().size(); })},
               {"positions_x.0", Element(&Arrange::GetAllPositionX, 0)},
               {"positions_x.1", Element(&Arrange::GetAllPositionX, 1)},
               {"positions_x.2", Element(&Arrange::GetAllPositionX, 2)},
               {"advances.count",
                Via<Arrange>([](Arrange& fx) { return fx.GetAllCharAdvance().size(); })},
               {"advances.0", Element(&Arrange::GetAllCharAdvance, 0)},
               {"advances.1", Element(&Arrange::GetAllCharAdvance, 1)},
               {"shadow_offset.count", [](KRT_ITextEffect&) { return 3.0; }}, // three floats
               {"shadow_offset.0", Vec<Arrange>(&Arrange::GetShadowOffset, 0)},
               {"shadow_offset.1", Vec<Arrange>(&Arrange::GetShadowOffset, 1)},
               {"shadow_offset.2", Vec<Arrange>(&Arrange::GetShadowOffset, 2)}},
              false)},
    };
}

// Feeds each payload straight to the loader method of its kind, without a package or object
// manager around it, then compares the names first and the values second.
TEST(TextFxRoundTrip, EveryFieldTheWriterStoresReadsBackWhereItsNameSays) {
    const std::map<std::string, Written>& written = WrittenRecords();
    const std::vector<Kind> kinds = Kinds();
    // Equal sizes, together with the lookup of each kind below, show that the two sides hold the
    // same kinds, since no name appears twice in the table.
    ASSERT_EQ(written.size(), kinds.size()) << "the writer knows every effect kind";
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(written.count(kind.name));
        const Written& record = written.at(kind.name);

        RecordPayload payload;
        payload.Bytes(record.payload);
        PayloadReader reader(payload);
        // A new loader for each kind keeps state from one record out of the next.
        KRTObjectLoader loader;
        const std::shared_ptr<KRT_ITextEffect> effect = (loader.*kind.read)(reader.get());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetObjectToken(), kind.token);
        // Matching values alone would not reveal unread bytes at the end of the record; the byte
        // count does.
        EXPECT_EQ(reader->GetTotalRead(), record.payload.size()) << "the whole payload is read";

        // Both maps iterate in sorted key order, so the two lists can be compared directly, and a
        // mismatch prints the names on both sides.
        std::vector<std::string> names;
        for (const auto& [name, value] : record.fields)
            names.push_back(name);
        std::vector<std::string> known;
        for (const auto& [name, get] : kind.fields)
            known.push_back(name);
        EXPECT_EQ(names, known) << "writer and reader name the same fields";

        for (const auto& [name, value] : record.fields) {
            const auto get = kind.fields.find(name);
            // A name without a getter has already failed the comparison above; skipping it here
            // avoids dereferencing end() and lets the other fields still be checked.
            if (get != kind.fields.end()) {
                // Exact equality is sound because the script uses small numbers with fractions of
                // .5, .25, .75 or .125, which a float stores exactly; a value like 0.1 would come
                // back changed. The from_color bytes 10 20 40 80 in hex are expected as the
                // little-endian word 0x80402010, or 2151686160, which a double also holds exactly.
                EXPECT_EQ(get->second(*effect), value) << name;
            }
        }
    }
}

// A text naming one effect of every kind gets each in the slot of its kind, the very
// object the effect's record built.
TEST(TextFxRoundTrip, TextEffectListFillsTheSlotOfEachKind) {
    using Slot = std::shared_ptr<KRT_ITextEffect> (KRT_TextContainer::*)() const;
    // The ids 60 to 70 differ from each other and from the other record ids in the description, so
    // an id found in a slot points to a single record.
    const struct {
        const char* kind;
        uint32_t id;
        Slot slot;
    } effects[] = {
        {"TEXT_EFFECT_ALPHA", 60, &KRT_TextContainer::GetTextFxAlpha},
        {"TEXT_EFFECT_SCALE", 61, &KRT_TextContainer::GetTextFxScale},
        {"TEXT_EFFECT_ROTATE", 62, &KRT_TextContainer::GetTextFxRotate},
        {"TEXT_EFFECT_JITTERALPHA", 63, &KRT_TextContainer::GetTextFxJitterAlpha},
        {"TEXT_EFFECT_JITTERPOS", 64, &KRT_TextContainer::GetTextFxJitterPos},
        {"TEXT_EFFECT_JITTERSCALE", 65, &KRT_TextContainer::GetTextFxJitterScale},
        {"TEXT_EFFECT_COLOR", 66, &KRT_TextContainer::GetTextFxColor},
        {"TEXT_EFFECT_ARRANGE", 67, &KRT_TextContainer::GetTextFxArrange},
        {"TEXT_EFFECT_EXPLODE", 68, &KRT_TextContainer::GetTextFxExplode},
        {"TEXT_EFFECT_SLIDE", 69, &KRT_TextContainer::GetTextFxSlide},
        {"TEXT_EFFECT_SIZE", 70, &KRT_TextContainer::GetTextFxSize},
    };
    // Each effect's progress (or, for arrange, its offset) is its id, so the slot shows
    // which record filled it.
    std::string records, ids;
    // Builds the effect records and the text's list of their ids from the same table, so the two
    // cannot drift apart.
    for (const auto& e : effects) {
        const std::string id = std::to_string(e.id);
        const bool arrange = std::string(e.kind) == "TEXT_EFFECT_ARRANGE";
        // The alpha row becomes {"kind": "TEXT_EFFECT_ALPHA", "id": 60, "progress": 60}. The comma
        // after each record is valid JSON only because the text record follows the last one.
        records += std::string(R"({"kind": ")") + e.kind + R"(", "id": )" + id +
                   (arrange ? R"(, "offset": )" : R"(, "progress": )") + id +
                   "},\n";
        // Here the separator goes in front of every id but the first, giving "60, 61" and so on,
        // because the closing bracket follows the last id directly.
        ids += (ids.empty() ? "" : ", ") + id;
    }
    // The scene names container 10 as its root, and that container's drawable is text 50, which is
    // how the test gets from the loaded scene to the text below.
    const std::string description = R"({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
        {"kind": "BASEFONT", "id": 40, "ascender": 800, "descender": -200,
         "unit_divisor": 1000, "char_map": [[65, 1]],
         "glyphs": [{"advance": [0, 0]}, {"advance": [600, 0],
                     "points": [[0, 0], [0, 500], [500, 500], [500, 0]], "contours": [3]}]},
)" + records + R"(
        {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": "AA", "styles": [[40, 0]],
         "effects": [)" + ids + R"(]},
        {"kind": "SCENETREE_START", "containers": [
            {"id": 10, "entries": [["DRAWABLE", 50]]}]}]})";

    quelm::test::import::ImportEnvironment env;
    const std::wstring path = env.Write("effects.krt", quelm::test::import::KrtPack(description));
    // The pair 7 and 901 identifies the imported scene and must be the same in the import, load
    // and delete calls.
    ASSERT_EQ(env.manager().ImportKRTFile(path, 7, 901), KrtObjectManager::IMPORT_DONE);
    const std::shared_ptr<KRT_Scene> scene = env.manager().LoadSceneByID(7, 901);
    // The shared_ptr keeps the loaded scene alive after its table is removed. Deleting before the
    // null check means the table goes away even when loading failed and the test stops there.
    env.manager().DeleteSceneTable(7, 901);
    ASSERT_NE(scene, nullptr);
    // The cast gives null if the container holds another kind of drawable, which the next check
    // reports before the slots are read.
    const auto text = std::dynamic_pointer_cast<KRT_Text>(scene->GetContainer()->GetDrawableObject());
    ASSERT_NE(text, nullptr);

    for (const auto& e : effects) {
        SCOPED_TRACE(e.kind);
        // The inner parentheses are required: a call binds tighter than .*, so the member pointer
        // has to be applied to the text first.
        const std::shared_ptr<KRT_ITextEffect> effect = ((*text).*e.slot)();
        ASSERT_NE(effect, nullptr);
        // The id shows that the slot holds the effect built from the intended record, and the
        // value read below shows that the record's contents arrived with it.
        EXPECT_EQ(effect->GetID(), e.id);
        void* value = nullptr;
        bool* changed = nullptr;
        const bool arrange = std::string(e.kind) == "TEXT_EFFECT_ARRANGE";
        // 82 is the offset code in the arrange row of Kinds, and 64 is the progress code in Base.
        // Arrange has no progress field, so it needs the other code.
        effect->GetDataPointer(arrange ? 82u : 64u, value, changed);
        // Stops the test on a null pointer, since the next line reads through it.
        ASSERT_NE(value, nullptr);
        // Whole numbers from 60 to 70 are exact in a float, so no tolerance is needed.
        EXPECT_EQ(*static_cast<float*>(value), static_cast<float>(e.id));
    }
}

} // namespace

} // namespace TextFxRoundTrip_test
