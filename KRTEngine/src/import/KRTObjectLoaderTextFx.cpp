// The text-effect records: the ten timed effects share a base block of 30 bytes, followed
// by their own fixed fields; the arrange effect has a layout of its own with two arrays.
// A record shorter than its fixed fields is refused with a log line rather than read past
// its payload, and so is an axis mode that names no axes.
#include "import/KRTObjectLoader.h"

#include "KRTAssert.h"
#include "KRT_PayloadReader.h"
#include "import/BinReader.h"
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

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Axis modes 0 to 6 name the axes an effect moves.
bool AxisModeKnown(KRT_PayloadReader& in, int32_t mode) {
    // Both ends count: 0 and 6 pass, while -1 and 7 go to Refuse, whose result becomes the answer.
    if (mode >= 0 && mode <= 6)
        return true;
    return in.Refuse(L"Axis mode %d names no axes", mode);
}

// One float array of the arrange record: an int32 byte length L, then L bytes of which the
// first L/4 floats count. None when the record fails (a length beyond the payload also
// empties the cache).
std::optional<std::vector<float>> ReadFloatArray(KRT_PayloadReader& in, const wchar_t* what) {
    // The length counts bytes, not floats, and is signed in the record.
    const int32_t length = in.Fields().ReadInt32();
    // Checked before the length is used, since a failed read leaves no length to rely on.
    if (!in.Intact(what))
        return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = in.Bytes(length, what);
    if (!bytes)
        return std::nullopt;
    // The division rounds down: a length of 10 gives 2 floats, and the last 2 bytes are left out
    // of the result.
    std::vector<float> values(bytes->size() / sizeof(float));
    // An empty vector may have a null data pointer, which memcpy must not be given even for a size
    // of 0.
    if (!values.empty())
        std::memcpy(values.data(), bytes->data(), values.size() * sizeof(float));
    // An empty array is a success and differs from nullopt: callers test the optional, not the
    // number of values.
    return values;
}

// The effect built by reader, with the base block and its own fields; null when the record
// fails. fields reads the effect's own part and answers false to refuse it.
template <typename Effect, typename Fields>
std::shared_ptr<Effect> ReadTimedEffect(KRTObjectLoader& loader, BinReader* reader,
                                        const wchar_t* module, Fields fields) {
    // The order is fixed: base block first, then the effect's own fields, both from the same
    // reader. LoadTextFxBase makes its own payload reader over it, so fields carries on where the
    // base block ended.
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, module);
    auto effect = std::make_shared<Effect>();
    // The effect may be partly filled by now. It is held only by this function, so returning null
    // drops it and no caller sees half a record.
    if (!loader.LoadTextFxBase(reader, *effect))
        return nullptr;
    // The setters run before the reads are checked, so one Intact call at the end covers all of
    // the effect's fields. When fields answers false, Intact is not called; a refusal by fields
    // has to do its own reporting.
    if (!fields(in, *effect) || !in.Intact(L"effect fields"))
        return nullptr;
    return effect;
}

} // namespace

// Reads the block that leads each timed effect: seven 4-byte values and two one-byte bools, 28 + 2
// = 30 bytes. Values reach the effect as they are read, so after a false answer the effect must be
// thrown away, as ReadTimedEffect does.
bool KRTObjectLoader::LoadTextFxBase(BinReader* reader, KRT_TextFxBase& effect) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadTextFxBase");
    BinReader& f = in.Fields();
    effect.SetProgress(f.ReadFloat32());
    effect.SetTimingMode(f.ReadInt32());
    effect.SetOrderMode(f.ReadInt32());
    effect.SetSoftRamp(f.ReadInt32());
    effect.SetBandWidth(f.ReadFloat32());
    effect.SetBandFill(f.ReadFloat32());
    effect.SetSeed(f.ReadInt32());
    effect.SetSkipSpaces(f.ReadBool());
    effect.SetSkipLineFeeds(f.ReadBool());
    // One check after the last read covers the whole block.
    return in.Intact(L"base block");
}

// Own part: two floats, 8 bytes, which makes 38 with the base block. There is nothing to refuse
// beyond a short record, so the lambda answers true and leaves that to ReadTimedEffect.
std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxAlpha(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxAlpha>(*this, reader, L"LoadTextFxAlpha",
                                            [](KRT_PayloadReader& in, KRT_TextFxAlpha& fx) {
                                                fx.SetFromAlpha(in.Fields().ReadFloat32());
                                                fx.SetToAlpha(in.Fields().ReadFloat32());
                                                return true;
                                            });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxScale(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxScale>(
        *this, reader, L"LoadTextFxScale", [](KRT_PayloadReader& in, KRT_TextFxScale& fx) {
            BinReader& f = in.Fields();
            // Own part: four int32 values, the uniform pair and three from/to pairs, 16 + 8 + 24 =
            // 48 bytes.
            fx.SetSetting(0, f.ReadInt32());
            fx.SetSetting(1, f.ReadInt32());
            fx.SetAxisMode(f.ReadInt32());
            fx.SetUniform(f.ReadInt32());
            // The uniform pair and the pairs for each axis are all stored whatever the uniform
            // flag and axis mode say, so none of these reads may be made conditional.
            fx.SetUniformFrom(f.ReadFloat32());
            fx.SetUniformTo(f.ReadFloat32());
            // Values are interleaved by axis: from and to of axis 0, then of axis 1, then of axis
            // 2.
            for (int axis = 0; axis < 3; ++axis) {
                fx.SetFrom(axis, f.ReadFloat32());
                fx.SetTo(axis, f.ReadFloat32());
            }
            // HasFailed is asked first because after a failed read the mode may not be a value
            // from the record. Answering true then lets the Intact call in ReadTimedEffect refuse
            // the record as too short, rather than blaming the axis mode.
            return in.Fields().HasFailed() || AxisModeKnown(in, fx.GetAxisMode());
        });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxRotate(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxRotate>(*this, reader, L"LoadTextFxRotate",
                                             [](KRT_PayloadReader& in, KRT_TextFxRotate& fx) {
                                                 BinReader& f = in.Fields();
                                                 fx.SetSetting(0, f.ReadInt32());
                                                 fx.SetSetting(1, f.ReadInt32());
                                                 // This is a single axis value, not an axis mode, so
                                                 // AxisModeKnown is not applied to it. The own part
                                                 // is 20 bytes: three int32 values and two angles.
                                                 fx.SetAxis(f.ReadInt32());
                                                 fx.SetFromAngle(f.ReadFloat32());
                                                 fx.SetToAngle(f.ReadFloat32());
                                                 return true;
                                             });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxJitterAlpha(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxJitterAlpha>(
        *this, reader, L"LoadTextFxJitterAlpha",
        [](KRT_PayloadReader& in, KRT_TextFxJitterAlpha& fx) {
            BinReader& f = in.Fields();
            // One setting without an index, unlike the scale and rotate effects, then three
            // floats: 16 bytes.
            fx.SetSetting(f.ReadInt32());
            fx.SetLow(f.ReadFloat32());
            fx.SetHigh(f.ReadFloat32());
            fx.SetStep(f.ReadFloat32());
            return true;
        });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxJitterPos(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxJitterPos>(
        *this, reader, L"LoadTextFxJitterPos", [](KRT_PayloadReader& in, KRT_TextFxJitterPos& fx) {
            BinReader& f = in.Fields();
            // Own part: two int32 values, the uniform limit and step, and three limit/step pairs,
            // 8 + 8 + 24 = 40 bytes.
            fx.SetAxisMode(f.ReadInt32());
            fx.SetUniform(f.ReadInt32());
            fx.SetUniformLimit(f.ReadFloat32());
            fx.SetUniformStep(f.ReadFloat32());
            for (int axis = 0; axis < 3; ++axis) {
                fx.SetLimit(axis, f.ReadFloat32());
                fx.SetStep(axis, f.ReadFloat32());
            }
            // As in the scale effect, a failed read is left to ReadTimedEffect, and the mode is
            // judged only when the reads succeeded.
            return in.Fields().HasFailed() || AxisModeKnown(in, fx.GetAxisMode());
        });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxJitterScale(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxJitterScale>(
        *this, reader, L"LoadTextFxJitterScale",
        [](KRT_PayloadReader& in, KRT_TextFxJitterScale& fx) {
            BinReader& f = in.Fields();
            // Own part: four int32 values, three uniform floats and three floats for each axis, 16
            // + 12 + 36 = 64 bytes.
            fx.SetSetting(0, f.ReadInt32());
            fx.SetSetting(1, f.ReadInt32());
            fx.SetAxisMode(f.ReadInt32());
            fx.SetUniform(f.ReadInt32());
            fx.SetUniformLow(f.ReadFloat32());
            fx.SetUniformHigh(f.ReadFloat32());
            fx.SetUniformStep(f.ReadFloat32());
            // Low, high and step of one axis lie together, so the loop must run over axes and not
            // over the three kinds of value.
            for (int axis = 0; axis < 3; ++axis) {
                fx.SetLow(axis, f.ReadFloat32());
                fx.SetHigh(axis, f.ReadFloat32());
                fx.SetStep(axis, f.ReadFloat32());
            }
            return in.Fields().HasFailed() || AxisModeKnown(in, fx.GetAxisMode());
        });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxColor(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxColor>(*this, reader, L"LoadTextFxColor",
                                            [](KRT_PayloadReader& in, KRT_TextFxColor& fx) {
                                                // Each colour is one packed 32-bit value here, not
                                                // the three floats used by the light and material
                                                // records.
                                                fx.SetFromColor(in.Fields().ReadUnsignedInt32());
                                                fx.SetToColor(in.Fields().ReadUnsignedInt32());
                                                return true;
                                            });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxExplode(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxExplode>(
        *this, reader, L"LoadTextFxExplode", [](KRT_PayloadReader& in, KRT_TextFxExplode& fx) {
            BinReader& f = in.Fields();
            fx.SetStrength(f.ReadFloat32());
            fx.SetSpread(f.ReadFloat32());
            fx.SetTiltX(f.ReadFloat32());
            fx.SetTiltZ(f.ReadFloat32());
            fx.SetSpeed(f.ReadFloat32());
            fx.SetSpeedVariation(f.ReadFloat32());
            // The mode lies in the middle of the record but is judged only after the last field,
            // so a short record is reported as short and not as a bad mode.
            fx.SetAxisMode(f.ReadInt32());
            fx.SetGravity(f.ReadFloat32());
            // A one-byte bool at offset 32 of the own part; the float after it starts at 33, and
            // the part ends at 37 bytes.
            fx.SetSpin(f.ReadBool());
            fx.SetSpinAmount(f.ReadFloat32());
            return in.Fields().HasFailed() || AxisModeKnown(in, fx.GetAxisMode());
        });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxSlide(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxSlide>(*this, reader, L"LoadTextFxSlide",
                                            [](KRT_PayloadReader& in, KRT_TextFxSlide& fx) {
                                                // One vector of three floats, 12 bytes, is the whole
                                                // own part.
                                                fx.SetSlide(in.Fields().ReadFloat32x3());
                                                return true;
                                            });
}

std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxSize(BinReader* reader) {
    return ReadTimedEffect<KRT_TextFxSize>(*this, reader, L"LoadTextFxSize",
                                           [](KRT_PayloadReader& in, KRT_TextFxSize& fx) {
                                               fx.SetFromSize(in.Fields().ReadFloat32());
                                               fx.SetToSize(in.Fields().ReadFloat32());
                                               return true;
                                           });
}

// Builds the arrange effect without LoadTextFxBase, as its record has no base block. The order is
// 13 fields of 4 bytes (52), two arrays that each lead with their length, and a 12-byte vector.
// The fixed parts alone take 52 + 4 + 4 + 12 = 72 bytes.
std::shared_ptr<KRT_ITextEffect> KRTObjectLoader::LoadTextFxArrange(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadTextFxArrange");
    BinReader& f = in.Fields();
    auto fx = std::make_shared<KRT_TextFxArrange>();
    fx->SetOffset(f.ReadFloat32());
    fx->SetSpacing(f.ReadFloat32());
    fx->SetMode(f.ReadInt32());
    fx->SetDiameter(f.ReadFloat32());
    fx->SetWaveLength(f.ReadFloat32());
    fx->SetPeriod(f.ReadFloat32());
    fx->SetAmplitude(f.ReadFloat32());
    fx->SetPhase(f.ReadFloat32());
    fx->SetDamping(f.ReadFloat32());
    fx->SetFitToWidth(f.ReadInt32());
    fx->SetFlip(f.ReadInt32());
    fx->SetTilt(f.ReadFloat32());
    fx->SetOrient(f.ReadInt32());
    // Stops before the first array length is read if the 13 fields ran short. The label names what
    // would come next.
    if (!in.Intact(L"x positions"))
        return nullptr;
    const std::optional<std::vector<float>> positions = ReadFloatArray(in, L"x positions");
    if (!positions)
        return nullptr;
    // This array starts where the first one ended, so its place depends on the length of the
    // first. Each has its own length, and the two counts may differ.
    const std::optional<std::vector<float>> advances = ReadFloatArray(in, L"character advances");
    if (!advances)
        return nullptr;
    // Read into a local so that the arrays and the offset reach the effect only once the last read
    // has been checked.
    const KRT_Vector3D shadowOffset = f.ReadFloat32x3();
    if (!in.Intact(L"shadow offset"))
        return nullptr;
    // The counts passed are floats, not bytes: an array of 12 bytes is handed over as 3.
    fx->SetAllPositionX(positions->data(), static_cast<uint32_t>(positions->size()));
    fx->SetAllCharAdvance(advances->data(), static_cast<uint32_t>(advances->size()));
    fx->SetShadowOffset(shadowOffset);
    return fx;
}
