// Particle records: the emitter's parameters in record order and its two lookup tables.
#include "import/KRTObjectLoader.h"

#include "KrtpackRecords.h"
#include "RecordReaderFixture.h"
#include "render/KRT_Particle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KRTObjectLoaderParticles_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
using quelm::test::RecordReaderFixture;
namespace krtpack = quelm::test::krtpack;

// Byte offsets in a record: 11 fields, then the alpha curve's length word.
constexpr size_t kAlphaLength = 44;

// Turns a JSON description into a loaded emitter: Record wraps the fields, the payload builder
// encodes them, and the vector overload of Particle runs the loader on the bytes. Tests with
// damaged or batch-encoded bytes call the vector overload directly.
class ParticleRecords : public RecordReaderFixture {
protected:
    // Returns what LoadParticle returned, null for a refused record. It also checks the reading
    // position: a refused record must not have read past the payload, and one that loads must have
    // read exactly to its end. A test that looks at a few fields still notices another field
    // skipped or read twice.
    std::shared_ptr<KRT_Particle> Particle(const std::vector<uint8_t>& payload) {
        return Run([&] {
            PayloadReader reader(payload);
            std::shared_ptr<KRT_Particle> emitter = m_loader.LoadParticle(reader.get());
            // EXPECT rather than ASSERT: a failing ASSERT returns without a value, and this lambda
            // has to return the emitter.
            EXPECT_LE(reader->GetTotalRead(), payload.size());
            if (emitter) {
                EXPECT_EQ(reader->GetTotalRead(), payload.size()) << "every field is read";
            }
            return emitter;
        });
    }
    std::shared_ptr<KRT_Particle> Particle(const std::string& fields) {
        return Particle(krtpack::Payload(Record(fields)));
    }
    // The text before the fields ends in a comma, so fields must name at least one member; an
    // empty string would leave malformed JSON.
    static std::string Record(const std::string& fields) {
        return R"({"kind": "PARTICLE", "id": 1, )" + fields + "}";
    }
};

// Tests the half-open range from..to and holds for an empty one. A NaN differs from 0 and fails
// it, while -0.0 passes.
bool AllZero(const float* values, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (values[i] != 0.0f)
            return false;
    return true;
}

bool AllZero(const uint8_t* bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// The stored numbers follow the field order, so two swapped fields or a slip by one show up as a
// wrong number. Eleven fields come before the tables, 1234 and then 2 to 11; 12 and 13 stay unused
// where the two tables lie; the remaining 32 fields run from 14 to 45.
TEST_F(ParticleRecords, EveryParameterInRecordOrder) {
    const auto emitter = Particle(
        R"("particles": 1234, "birth_rate": 2, "size_birth_x": 3, "size_death_x": 4,
           "size_birth_y": 5, "size_death_y": 6, "rot_start": 7, "rot_start_spread": 8,
           "rot_change": 9, "rot_change_spread": 10, "rot_follow_path": 11,
           "life_time": 14, "life_time_spread": 15, "spawn_type": 16, "spawn_range_x": 17,
           "spawn_range_y": 18, "spawn_range_z": 19, "spawn_offset": 20,
           "opening_angle_x": 21, "opening_angle_z": 22, "opening_angle_twist": 23,
           "initial_speed": 24, "initial_speed_spread": 25, "initial_speed_rot_x": 26,
           "initial_speed_rot_z": 27, "speed_align_to_spawn_center": 28, "gravity": 29,
           "turbulence_x": 30, "turbulence_y": 31, "turbulence_z": 32, "wind_force": 33,
           "wind_rot_x": 34, "wind_rot_z": 35, "air_resistance": 36, "reference": 37,
           "billboard": 38, "sort_by_depth": 39, "disable_depth_write": 40, "use_array": 41,
           "size_birth_spread_x": 42, "size_birth_spread_y": 43, "size_death_spread_x": 44,
           "size_death_spread_y": 45)");
    ASSERT_NE(emitter, nullptr) << m_lines;
    EXPECT_EQ(emitter->GetObjectToken(), PARTICLE);
    EXPECT_TRUE(emitter->IsEmitter());
    EXPECT_EQ(emitter->GetNumberOfParticle(), 1234);
    EXPECT_EQ(emitter->GetBirthRate(), 2);
    EXPECT_EQ(emitter->GetSizeBirthX(), 3);
    EXPECT_EQ(emitter->GetSizeDeathX(), 4);
    EXPECT_EQ(emitter->GetSizeBirthY(), 5);
    EXPECT_EQ(emitter->GetSizeDeathY(), 6);
    EXPECT_EQ(emitter->GetRotStart(), 7);
    EXPECT_EQ(emitter->GetRotStartSpread(), 8);
    EXPECT_EQ(emitter->GetRotChange(), 9);
    EXPECT_EQ(emitter->GetRotChangeSpread(), 10);
    EXPECT_EQ(emitter->GetRotFollowPath(), 11);
    EXPECT_EQ(emitter->GetLifeTime(), 14);
    EXPECT_EQ(emitter->GetLifeTimeSpread(), 15);
    EXPECT_EQ(emitter->GetSpawnType(), 16);
    EXPECT_EQ(emitter->GetSpawnRangeX(), 17);
    EXPECT_EQ(emitter->GetSpawnRangeY(), 18);
    EXPECT_EQ(emitter->GetSpawnRangeZ(), 19);
    EXPECT_EQ(emitter->GetSpawnOffset(), 20);
    EXPECT_EQ(emitter->GetOpeningAngleX(), 21);
    EXPECT_EQ(emitter->GetOpeningAngleZ(), 22);
    EXPECT_EQ(emitter->GetOpeningAngleTwist(), 23);
    EXPECT_EQ(emitter->GetInitialSpeed(), 24);
    EXPECT_EQ(emitter->GetInitialSpeedSpread(), 25);
    EXPECT_EQ(emitter->GetInitialSpeedRotX(), 26);
    EXPECT_EQ(emitter->GetInitialSpeedRotZ(), 27);
    EXPECT_EQ(emitter->GetSpeedAlignToSpawnCenter(), 28);
    EXPECT_EQ(emitter->GetGravity(), 29);
    EXPECT_EQ(emitter->GetTurbulenceX(), 30);
    EXPECT_EQ(emitter->GetTurbulenceY(), 31);
    EXPECT_EQ(emitter->GetTurbulenceZ(), 32);
    EXPECT_EQ(emitter->GetWindForce(), 33);
    EXPECT_EQ(emitter->GetWindRotX(), 34);
    EXPECT_EQ(emitter->GetWindRotZ(), 35);
    EXPECT_EQ(emitter->GetAirResistance(), 36);
    EXPECT_EQ(emitter->GetReference(), 37);
    EXPECT_EQ(emitter->GetBillboard(), 38);
    EXPECT_EQ(emitter->GetUseArray(), 41);
    EXPECT_EQ(emitter->GetSizeBirthSpreadX(), 42);
    EXPECT_EQ(emitter->GetSizeBirthSpreadY(), 43);
    EXPECT_EQ(emitter->GetSizeDeathSpreadX(), 44);
    EXPECT_EQ(emitter->GetSizeDeathSpreadY(), 45);
    // The emitter decides these two itself, whatever the record holds.
    EXPECT_EQ(emitter->GetDisableDepthWrite(), 1);
    EXPECT_EQ(emitter->GetSortByDepth(), KRT_Particle().GetSortByDepth());
}

// The full record above stores 40, which could end up as 1 merely by being taken as true. A stored
// 0 rules that out.
TEST_F(ParticleRecords, DepthWritingIsOffWhateverTheRecordSays) {
    const auto emitter = Particle(R"("disable_depth_write": 0)");
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetDisableDepthWrite(), 1);
}

TEST_F(ParticleRecords, EmptyTablesStayZeroed) {
    const auto emitter = Particle(R"("particles": 5)");
    ASSERT_NE(emitter, nullptr);
    EXPECT_TRUE(AllZero(emitter->GetAlphaCurveTable(), 0, KRT_Particle::ALPHA_CURVE_ENTRIES));
    EXPECT_TRUE(AllZero(emitter->GetColorBandTable(), 0, KRT_Particle::COLOR_BAND_BYTES));
}

TEST_F(ParticleRecords, TablesFillTheirFirstEntries) {
    const auto emitter = Particle(
        R"("alpha_curve": [0.25, 0.75], "color_band": [[255, 128, 1], [2, 3, 4]])");
    ASSERT_NE(emitter, nullptr);
    const float* alpha = emitter->GetAlphaCurveTable();
    EXPECT_EQ(alpha[0], 0.25f);
    EXPECT_EQ(alpha[1], 0.75f);
    EXPECT_TRUE(AllZero(alpha, 2, KRT_Particle::ALPHA_CURVE_ENTRIES));
    const uint8_t* band = emitter->GetColorBandTable();
    // Two colours of three bytes take indexes 0 to 5, so the zero check goes on from 6. Different
    // bytes within a colour show that their order is kept.
    EXPECT_EQ(std::vector<uint8_t>(band, band + 6), (std::vector<uint8_t>{255, 128, 1, 2, 3, 4}));
    EXPECT_TRUE(AllZero(band, 6, KRT_Particle::COLOR_BAND_BYTES));
}

// Tables longer than the emitter's keep what fits; the rest is passed over, so the fields
// after them are still read in their places.
TEST_F(ParticleRecords, TablesBeyondTheirSizesAreCut) {
    std::string alpha, band;
    // Puts 1 to 600 in the curve, so an entry's value is its index plus one and the last value
    // kept tells the table's size: 513 at the last index means 513 entries.
    for (int i = 0; i < 600; ++i)
        alpha += (i ? ", " : "") + std::to_string(i + 1);
    band = R"({"repeat": {"hex": "0a0b0c"}, "times": 1400})";
    const auto emitter = Particle(R"("alpha_curve": [)" + alpha + R"(], "color_band": )" + band +
                                  R"(, "life_time": 7.5, "size_death_spread_y": 9)");
    ASSERT_NE(emitter, nullptr) << m_lines;
    const float* curve = emitter->GetAlphaCurveTable();
    EXPECT_EQ(curve[0], 1.0f);
    EXPECT_EQ(curve[KRT_Particle::ALPHA_CURVE_ENTRIES - 1], 513.0f);
    const uint8_t* colors = emitter->GetColorBandTable();
    EXPECT_EQ(colors[KRT_Particle::COLOR_BAND_BYTES - 3], 0x0a);
    EXPECT_EQ(colors[KRT_Particle::COLOR_BAND_BYTES - 1], 0x0c);
    // life_time is the first field after the tables and size_death_spread_y the last of the
    // record. If the loader stopped at the entries it keeps without passing over the rest, both
    // would be read from the wrong place.
    EXPECT_EQ(emitter->GetLifeTime(), 7.5f);
    EXPECT_EQ(emitter->GetSizeDeathSpreadY(), 9.0f);
    EXPECT_FALSE(Purged());
}

// The number of particles stays within what the emitter can hold.
TEST_F(ParticleRecords, ParticleCountIsBounded) {
    // Stored counts are clamped to 0..10000: 10001 and INT_MAX become 10000, -1 and INT_MIN become
    // 0, and the bounds themselves are kept.
    const struct {
        int stored;
        int kept;
    } cases[] = {{0, 0}, {1, 1}, {10000, 10000}, {10001, 10000}, {INT_MAX, 10000},
                 {-1, 0}, {INT_MIN, 0}};
    std::vector<std::string> records;
    for (const auto& c : cases)
        records.push_back(Record(R"("particles": )" + std::to_string(c.stored)));
    const auto payloads = krtpack::Payloads(records);
    ASSERT_EQ(payloads.size(), std::size(cases));
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto& c = cases[i];
        const auto emitter = Particle(payloads[i]);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->GetNumberOfParticle(), c.kept) << c.stored;
        EXPECT_LE(emitter->GetNumberOfParticle(), KRT_Particle::MAX_PARTICLES);
    }
}

TEST_F(ParticleRecords, NonFiniteParametersLoad) {
    const auto emitter = Particle(R"("birth_rate": "nan", "gravity": "-inf")");
    ASSERT_NE(emitter, nullptr);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(emitter->GetBirthRate()));
    EXPECT_EQ(emitter->GetGravity(), -std::numeric_limits<float>::infinity());
}

// Built means an emitter comes back and the cache is kept; Purges means null, error 102 and an
// emptied cache.
enum class Outcome { Built, Purges };

// Overrides a length word while the table's bytes stay as described, so the two disagree. For the
// lengths that load, Particle also requires the read to end exactly at the payload's end: a length
// of 6 over one float consumes 4 bytes, not 6.
TEST_F(ParticleRecords, TableLengths) {
    const struct {
        const char* fields;
        Outcome outcome;
        float firstAlpha;
    } cases[] = {
        // No table for a length of 0 or below: the next field follows the length word.
        {R"("alpha_len": -5)", Outcome::Built, 0.0f},
        {R"("alpha_len": -2147483648, "color_len": -1)", Outcome::Built, 0.0f},
        // Whole floats only: a length of 6 reads one float and 3 reads none.
        {R"("alpha_curve": [0.5], "alpha_len": 6)", Outcome::Built, 0.5f},
        {R"("alpha_len": 3)", Outcome::Built, 0.0f},
        // Longer than what is left of the payload.
        {R"("alpha_curve": [0.5], "alpha_len": 4000)", Outcome::Purges, 0.0f},
        {R"("alpha_len": 2147483647)", Outcome::Purges, 0.0f},
        // 132 bytes follow the length word: 33 whole floats would fit, the length does not.
        {R"("alpha_len": 135)", Outcome::Purges, 0.0f},
        {R"("color_band": [[1, 2, 3]], "color_len": 100000)", Outcome::Purges, 0.0f},
        {R"("color_len": 2147483647)", Outcome::Purges, 0.0f},
    };
    std::vector<std::string> records;
    for (const auto& c : cases)
        records.push_back(Record(c.fields));
    const auto payloads = krtpack::Payloads(records);
    ASSERT_EQ(payloads.size(), std::size(cases));
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.fields);
        const auto emitter = Particle(payloads[i]);
        if (c.outcome == Outcome::Purges) {
            EXPECT_EQ(emitter, nullptr);
            EXPECT_TRUE(Purged()) << m_lines;
            EXPECT_EQ(m_code, 102u);
            continue;
        }
        ASSERT_NE(emitter, nullptr) << m_lines;
        EXPECT_EQ(emitter->GetAlphaCurveTable()[0], c.firstAlpha);
        EXPECT_FALSE(Purged());
    }
}

// A record cut inside its fixed fields is refused and keeps the cache; cut inside a table's
// bytes, the table crosses the payload's end and the cache is emptied.
TEST_F(ParticleRecords, RecordsCutShort) {
    const auto whole =
        krtpack::Payload(R"({"kind": "PARTICLE", "id": 1, "alpha_curve": [1, 2],
                            "color_band": [[1, 2, 3], [4, 5, 6]]})");
    const size_t alphaData = kAlphaLength + 4;       // 8 bytes of floats
    const size_t bandLength = alphaData + 8;          // the colour band's length word
    const size_t bandData = bandLength + 4;           // 6 bytes
    // The colours start at 44 + 4 + 8 + 4 = 60; with their 6 bytes and the 32 four-byte fields
    // after them the record is 194 bytes. If the layout changes, this stops the test before the
    // cuts are judged by stale offsets.
    ASSERT_EQ(whole.size(), bandData + 6 + 32 * 4);
    // Takes every proper prefix, the empty one included. The whole record is left out because it
    // would load.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto emitter = Particle(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(emitter, nullptr);
        EXPECT_EQ(m_code, 102u);
        // Both ranges start where a length word is complete. A cut at 48 leaves a length of 8 with
        // no bytes behind it, which already crosses the end, while 47 cuts the length word itself
        // and keeps the cache. A cut at 56 leaves the curve whole but the colour length missing,
        // so the cache is kept again.
        const bool insideTable = (cut >= alphaData && cut < alphaData + 8) ||
                                 (cut >= bandData && cut < bandData + 6);
        EXPECT_EQ(Purged(), insideTable) << m_lines;
    }
}

} // namespace

} // namespace KRTObjectLoaderParticles_test
