// Particle records: an emitter's parameters, each handed to its setter as soon as it is read,
// and its two lookup tables (alpha by age, colour by age).
#include "import/KRTObjectLoader.h"

#include "KRTAssert.h"
#include "KRT_PayloadReader.h"
#include "import/BinReader.h"
#include "render/KRT_Particle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using Emitter = KRT_Particle;
using FieldReader = void (*)(BinReader&, Emitter&);

template <void (Emitter::*Set)(float)> void FloatField(BinReader& fields, Emitter& emitter) {
    (emitter.*Set)(fields.ReadFloat32());
}
template <void (Emitter::*Set)(int)> void IntField(BinReader& fields, Emitter& emitter) {
    (emitter.*Set)(fields.ReadInt32());
}

// The fields before the tables, in record order.
constexpr std::array<FieldReader, 11> kLeadingFields = {
    &IntField<&Emitter::SetNumberOfParticle>, // the setter keeps it within 0..MAX_PARTICLES
    &FloatField<&Emitter::SetBirthRate>,
    &FloatField<&Emitter::SetSizeBirthX>,
    &FloatField<&Emitter::SetSizeDeathX>,
    &FloatField<&Emitter::SetSizeBirthY>,
    &FloatField<&Emitter::SetSizeDeathY>,
    &FloatField<&Emitter::SetRotStart>,
    &FloatField<&Emitter::SetRotStartSpread>,
    &FloatField<&Emitter::SetRotChange>,
    &FloatField<&Emitter::SetRotChangeSpread>,
    &IntField<&Emitter::SetRotFollowPath>,
};

// The fields after the tables, in record order.
constexpr std::array<FieldReader, 32> kTrailingFields = {
    &FloatField<&Emitter::SetLifeTime>,
    &FloatField<&Emitter::SetLifeTimeSpread>,
    &IntField<&Emitter::SetSpawnType>,
    &FloatField<&Emitter::SetSpawnRangeX>,
    &FloatField<&Emitter::SetSpawnRangeY>,
    &FloatField<&Emitter::SetSpawnRangeZ>,
    &FloatField<&Emitter::SetSpawnOffset>,
    &FloatField<&Emitter::SetOpeningAngleX>,
    &FloatField<&Emitter::SetOpeningAngleZ>,
    &FloatField<&Emitter::SetOpeningAngleTwist>,
    &FloatField<&Emitter::SetInitialSpeed>,
    &FloatField<&Emitter::SetInitialSpeedSpread>,
    &FloatField<&Emitter::SetInitialSpeedRotX>,
    &FloatField<&Emitter::SetInitialSpeedRotZ>,
    &IntField<&Emitter::SetSpeedAlignToSpawnCenter>,
    &FloatField<&Emitter::SetGravity>,
    &FloatField<&Emitter::SetTurbulenceX>,
    &FloatField<&Emitter::SetTurbulenceY>,
    &FloatField<&Emitter::SetTurbulenceZ>,
    &FloatField<&Emitter::SetWindForce>,
    &FloatField<&Emitter::SetWindRotX>,
    &FloatField<&Emitter::SetWindRotZ>,
    &FloatField<&Emitter::SetAirResistance>,
    &IntField<&Emitter::SetReference>,
    &IntField<&Emitter::SetBillboard>,
    &IntField<&Emitter::SetSortByDepth>,
    &IntField<&Emitter::SetDisableDepthWrite>, // depth writing goes off whatever the value
    &IntField<&Emitter::SetUseArray>,
    &FloatField<&Emitter::SetSizeBirthSpreadX>,
    &FloatField<&Emitter::SetSizeBirthSpreadY>,
    &FloatField<&Emitter::SetSizeDeathSpreadX>,
    &FloatField<&Emitter::SetSizeDeathSpreadY>,
};

template <size_t N>
void ReadFields(const std::array<FieldReader, N>& table, BinReader& fields, Emitter& emitter) {
    for (const FieldReader read : table)
        read(fields, emitter);
}

// Moves past count bytes in steps that Skip can take.
bool SkipBytes(BinReader& fields, uint32_t count) {
    constexpr uint32_t kStep = 1u << 30;
    while (count > 0) {
        const uint32_t step = std::min(count, kStep);
        if (fields.Skip(static_cast<int>(step)) == 0)
            return false;
        count -= step;
    }
    return true;
}

// One lookup table: an int32 byte length, then that many bytes of elementSize-byte values
// when it is positive. A length beyond the payload's end empties the cache. Whole values
// only are read, as many as the length holds; of them the emitter keeps what fits its table
// (capacity bytes), the rest is passed over. Answers the bytes kept in table, or -1 when the
// record fails.
int ReadTable(KRT_PayloadReader& in, const wchar_t* what, uint32_t elementSize,
              uint8_t* table, uint32_t capacity) {
    BinReader& fields = in.Fields();
    const int32_t length = fields.ReadInt32();
    if (!in.Intact(what))
        return -1;
    if (length <= 0)
        return 0;
    const uint32_t bytes = static_cast<uint32_t>(length) / elementSize * elementSize;
    if (static_cast<uint64_t>(length) > in.BytesLeft()) {
        in.PurgeCache(L"%s of %d bytes is longer than the %llu bytes left", what, length,
                      static_cast<unsigned long long>(in.BytesLeft()));
        return -1;
    }
    const uint32_t kept = std::min(bytes, capacity);
    if ((kept > 0 && !fields.ReadData(table, kept)) ||
        !SkipBytes(fields, bytes - kept)) {
        in.Intact(what);
        return -1;
    }
    return static_cast<int>(kept);
}

} // namespace

std::shared_ptr<KRT_Particle> KRTObjectLoader::LoadParticle(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadParticle");
    BinReader& fields = in.Fields();
    auto emitter = std::make_shared<KRT_Particle>(true);

    ReadFields(kLeadingFields, fields, *emitter);
    if (!in.Intact(L"alpha curve"))
        return nullptr;

    std::array<float, KRT_Particle::ALPHA_CURVE_ENTRIES> alpha{};
    const int alphaBytes = ReadTable(in, L"Alpha curve", sizeof(float),
                                     reinterpret_cast<uint8_t*>(alpha.data()),
                                     KRT_Particle::ALPHA_CURVE_BYTES);
    if (alphaBytes < 0)
        return nullptr;
    emitter->SetAlphaCurveTable(alpha.data(), alphaBytes);

    std::array<uint8_t, KRT_Particle::COLOR_BAND_BYTES> band{};
    const int bandBytes =
        ReadTable(in, L"Colour band", 1, band.data(), KRT_Particle::COLOR_BAND_BYTES);
    if (bandBytes < 0)
        return nullptr;
    emitter->SetColorBandTable(band.data(), bandBytes);

    ReadFields(kTrailingFields, fields, *emitter);
    if (!in.Intact(L"last field"))
        return nullptr;
    return emitter;
}
