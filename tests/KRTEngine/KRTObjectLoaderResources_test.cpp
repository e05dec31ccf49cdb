/*
 * Packs resource records byte by byte, passes them to KRTObjectLoader's reading methods and
 * compares the objects that come back with the packed values. RecordPayload appends fields in
 * stored order, PayloadReader presents the bytes as a reader, and Read calls one loader method on
 * them with a loader of its own, so nothing carries over between records. The packing order in
 * these tests therefore spells out the record layouts. Further tests cover records that are too
 * short or too long, non-finite numbers, and records encoded by the package writer, whose field
 * order is not chosen here.
 */
#include "import/KRTObjectLoader.h"

#include "RecordPayload.h"
#include "WriterRecord.h"

#include "KRTError.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_WindowMask_F.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace KRTObjectLoaderResources_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;

// Calls the loader method given as a member pointer; the caller names T and Reader is deduced. The
// cast gives null both when the loader refuses the record and when it builds another type, so one
// null check in a test covers both. The loader and the reader are gone on return, so the object
// must stand without them.
template <typename T, typename Reader>
std::shared_ptr<T> Read(Reader read, const std::vector<uint8_t>& bytes) {
    KRTObjectLoader loader;
    PayloadReader reader(bytes);
    return std::dynamic_pointer_cast<T>((loader.*read)(reader.get()));
}

// Packs orientation, position, aspect, far, near, zoom, type and the two tracking ids: ten floats
// and three words, 52 bytes. Far lies at offset 28 and near at 32, which is why the parameters
// come in that order too.
RecordPayload Camera(float farDistance, float nearDistance) {
    RecordPayload p;
    p.Vec3(10, 20, 30).Vec3(1, 2, -50).F32(1.7777f).F32(farDistance).F32(nearDistance).F32(45);
    p.I32(1).U32(77).U32(88);
    return p;
}

TEST(ResourceRecords, CameraTakesNearAndFarFromTheirStoredOrder) {
    const auto camera = Read<KRT_Camera>(&KRTObjectLoader::LoadCameraF, Camera(1000, 0.01f).bytes());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetObjectToken(), CAMERA_FGL);
    EXPECT_EQ(camera->GetOrientation(), KRT_Vector3D(10, 20, 30));
    EXPECT_EQ(camera->GetPosition(), KRT_Vector3D(1, 2, -50));
    EXPECT_EQ(camera->GetNear(), 0.01f);
    EXPECT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_EQ(camera->GetZoom(), 45.0f);
    EXPECT_EQ(camera->GetType(), CAMERA_PERSPECTIVE);
    EXPECT_EQ(camera->GetTrackingOrientationID(), 77u);
    EXPECT_EQ(camera->GetTrackingPositionID(), 88u);
    // The id 88 is kept but no object belongs to it yet: reading a record does not resolve its
    // links.
    EXPECT_EQ(camera->GetTrackingPosition(), nullptr);

    // FinalConstruct ran: the matrices are those of a camera set up by hand.
    KRT_Camera same;
    same.SetOrientation({10, 20, 30});
    same.SetPosition({1, 2, -50});
    same.SetAspect(1.7777f);
    same.SetNearAndFar(0.01f, 1000);
    same.SetZoom(45);
    same.SetType(CAMERA_PERSPECTIVE);
    same.FinalConstruct();
    // The projection may refit the aspect: the two must agree all the same.
    EXPECT_EQ(camera->GetAspect(), same.GetAspect());
    // Compared without a tolerance: both cameras were given the same numbers and must go through
    // the same calculation, so a difference in a single bit is a failure.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(camera->ViewMatrix()[i], same.ViewMatrix()[i]) << i;
        EXPECT_EQ(camera->ProjectionMatrix()[i], same.ProjectionMatrix()[i]) << i;
    }
}

// The lights do not share one layout. After the colour, an infinite light stores position and then
// direction, a spot light direction and then position, and a local light has no direction.
// Swapping the two vectors for one kind would still give plausible numbers, so position and
// direction differ in the records that hold both.
TEST(ResourceRecords, LightsInTheirStoredOrder) {
    RecordPayload infinite;
    infinite.Vec3(0.1f, 0.2f, 0.3f).Vec3(1, 2, 3).Vec3(0, -1, 0).U32(5).U32(6);
    const auto i = Read<KRT_InfiniteLightF>(&KRTObjectLoader::LoadInfiniteLightF, infinite.bytes());
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->GetObjectToken(), INFINITELIGHT_F);
    EXPECT_EQ(i->GetColor()->GetDiffuse(), KRT_Vector3D(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(i->GetPosition(), KRT_Vector3D(1, 2, 3));
    EXPECT_EQ(i->GetDirection(), KRT_Vector3D(0, -1, 0));
    EXPECT_EQ(i->GetTrackingOrientationID(), 5u);
    EXPECT_EQ(i->GetTrackingPositionID(), 6u);
    EXPECT_EQ(i->GetLightID(), -1) << "the scene numbers its lights";

    RecordPayload local;
    local.Vec3(1, 0.5f, 0).Vec3(-4, 5, 6).U32(0).U32(0);
    const auto l = Read<KRT_LocalLightF>(&KRTObjectLoader::LoadLocalLightF, local.bytes());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetObjectToken(), LOCALLIGHT_F);
    EXPECT_EQ(l->GetColor()->GetDiffuse(), KRT_Vector3D(1, 0.5f, 0));
    EXPECT_EQ(l->GetPosition(), KRT_Vector3D(-4, 5, 6));
    EXPECT_EQ(l->GetTrackingOrientationID(), 0u);
    EXPECT_EQ(l->GetTrackingPositionID(), 0u);

    // The tenth and eleventh floats: spot angle, then attenuation.
    RecordPayload spot;
    // Nine floats come first, so the angle lies at offset 36 and the attenuation at 40, followed
    // by the orientation and position ids.
    spot.Vec3(1, 1, 1).Vec3(0, 0, -1).Vec3(7, 8, 9).F32(30).F32(2.5f).U32(11).U32(12);
    const auto s = Read<KRT_SpotLightF>(&KRTObjectLoader::LoadSpotLightF, spot.bytes());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetObjectToken(), SPOTLIGHT_F);
    EXPECT_EQ(s->GetDirection(), KRT_Vector3D(0, 0, -1));
    EXPECT_EQ(s->GetPosition(), KRT_Vector3D(7, 8, 9));
    EXPECT_EQ(s->GetAngleSpot(), 30.0f);
    EXPECT_EQ(s->GetAttenuation(), 2.5f);
    EXPECT_EQ(s->GetTrackingOrientationID(), 11u);
    EXPECT_EQ(s->GetTrackingPositionID(), 12u);
}

TEST(ResourceRecords, ColourMaterialTransformation) {
    RecordPayload material;
    material.Vec3(0.1f, 0.2f, 0.3f).Vec3(0.4f, 0.5f, 0.6f).Vec3(0.7f, 0.8f, 0.9f);
    // The fourth vector is the specular colour; alpha comes before shininess. Twelve floats and
    // these two make 56 bytes.
    material.Vec3(1, 0, 1).F32(0.25f).F32(64);
    const auto m = Read<KRT_MaterialF>(&KRTObjectLoader::LoadMaterialF, material.bytes());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetObjectToken(), MATERIAL_F);
    EXPECT_EQ(m->GetDiffuse(), KRT_Vector3D(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(m->GetAmbient(), KRT_Vector3D(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(m->GetEmission(), KRT_Vector3D(0.7f, 0.8f, 0.9f)) << "emission before specular";
    EXPECT_EQ(m->GetSpecular(), KRT_Vector3D(1, 0, 1));
    EXPECT_EQ(m->GetAlpha(), 0.25f);
    EXPECT_EQ(m->GetShininess(), 64.0f);

    RecordPayload color;
    color.Vec3(1, 0.5f, 0.25f).F32(0.75f);
    const auto c = Read<KRT_ColorF>(&KRTObjectLoader::LoadColorF, color.bytes());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetObjectToken(), COLOR_F);
    EXPECT_EQ(c->GetDiffuse(), KRT_Vector3D(1, 0.5f, 0.25f));
    EXPECT_EQ(c->GetAlpha(), 0.75f);

    RecordPayload transformation;
    // Stored as position, rotation, scaling, centre. The four vectors differ, so taking one for
    // another is noticed.
    transformation.Vec3(1, 2, 3).Vec3(90, 0, 45).Vec3(2, 2, 1).Vec3(-1, -1, 0);
    const auto t = Read<KRT_TransformationFGL>(&KRTObjectLoader::LoadTransformationF,
                                               transformation.bytes());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetObjectToken(), TRANSFORMATION_FGL);
    EXPECT_EQ(t->GetPosition(), KRT_Vector3D(1, 2, 3));
    EXPECT_EQ(t->GetRotation(), KRT_Vector3D(90, 0, 45));
    EXPECT_EQ(t->GetScaling(), KRT_Vector3D(2, 2, 1));
    EXPECT_EQ(t->GetCenter(), KRT_Vector3D(-1, -1, 0));
}

TEST(ResourceRecords, ExpertLookAtWindowMask) {
    RecordPayload expert;
    // The fields are packed without padding and a bool takes one byte: the blend equation starts
    // at offset 1, the draw mode at 7, the wireframe width at 11 and the mirror type at 15, for 21
    // bytes in all. Reading this through an aligned struct would misplace them.
    expert.Bool(true).U32(4).Bool(true).Bool(false).U32(2).F32(3.5f).U32(3).Bool(false).Bool(true);
    const auto e = Read<KRT_Expert>(&KRTObjectLoader::LoadExpertF, expert.bytes());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->GetBackface());
    EXPECT_EQ(e->GetBlendEquation(), 4u);
    EXPECT_TRUE(e->GetTwosidedLighting());
    EXPECT_FALSE(e->GetSmoothShaded());
    EXPECT_EQ(e->GetDrawMode(), 2u);
    EXPECT_EQ(e->GetWireFrameWidth(), 3.5f);
    EXPECT_EQ(e->GetMirrorType(), 3u);
    EXPECT_FALSE(e->GetZDraw());
    EXPECT_TRUE(e->IsInheritedFromParent());

    RecordPayload lookAt;
    lookAt.U8(1).U8(0xFF); // any byte may arrive: -1 is kept
    const auto a = Read<KRT_LookAt>(&KRTObjectLoader::LoadLookAt, lookAt.bytes());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetAutoRotation(), KRT_LookAt::LOOKAT_AUTOROTATION_ON);
    EXPECT_EQ(static_cast<int>(a->GetBillboardAxis()), -1);

    // Height is stored before width; id 0 is still marked for resolution.
    RecordPayload mask;
    mask.F32(10).F32(20).F32(30).F32(40).U32(0);
    const auto w = Read<KRT_WindowMask_F>(&KRTObjectLoader::LoadWindowMaskF, mask.bytes());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetPosX(), 10.0f);
    EXPECT_EQ(w->GetPosY(), 20.0f);
    EXPECT_EQ(w->GetHeight(), 30.0f);
    EXPECT_EQ(w->GetWidth(), 40.0f);
    EXPECT_FALSE(w->GetResolveTrackingObject());
    EXPECT_EQ(w->GetTrackingPositionObjectID(), 0u);
}

// Stated sizes need not add up: the camera's is 56 while its fields fill 52. A record is
// accepted when it holds at least its fields (the rest is ignored) and refused, with a log
// line, when it holds fewer.
TEST(ResourceRecords, RecordsShorterThanTheirFieldsAreRefused) {
    using ReadAny = std::function<std::shared_ptr<KRT_Base>(KRTObjectLoader&, BinReader*)>;
    // The loader methods return pointers to different types, so each is wrapped in a lambda whose
    // result converts to KRT_Base. fieldBytes is the sum of the field sizes, for example 11 words
    // or 44 bytes for an infinite light.
    const struct {
        const char* name;
        ReadAny read;
        size_t fieldBytes;
    } kinds[] = {
        {"camera", [](KRTObjectLoader& l, BinReader* r) { return l.LoadCameraF(r); }, 52},
        {"infinite light", [](KRTObjectLoader& l, BinReader* r) { return l.LoadInfiniteLightF(r); }, 44},
        {"local light", [](KRTObjectLoader& l, BinReader* r) { return l.LoadLocalLightF(r); }, 32},
        {"spot light", [](KRTObjectLoader& l, BinReader* r) { return l.LoadSpotLightF(r); }, 52},
        {"material", [](KRTObjectLoader& l, BinReader* r) { return l.LoadMaterialF(r); }, 56},
        {"colour", [](KRTObjectLoader& l, BinReader* r) { return l.LoadColorF(r); }, 16},
        {"transformation", [](KRTObjectLoader& l, BinReader* r) { return l.LoadTransformationF(r); }, 48},
        {"expert", [](KRTObjectLoader& l, BinReader* r) { return l.LoadExpertF(r); }, 21},
        {"look-at", [](KRTObjectLoader& l, BinReader* r) { return l.LoadLookAt(r); }, 2},
        {"window mask", [](KRTObjectLoader& l, BinReader* r) { return l.LoadWindowMaskF(r); }, 20},
    };
    KRTError log;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Tries nothing at all, one byte too few, an exact fit and four bytes too many: 0, 51, 52
        // and 56 for the camera. The bytes are zero, so the accepted camera has an aspect, near
        // and far of 0 and must still be built.
        for (size_t size : {size_t{0}, kind.fieldBytes - 1, kind.fieldBytes, kind.fieldBytes + 4}) {
            SCOPED_TRACE(size);
            const std::vector<uint8_t> bytes(size, 0);
            KRTObjectLoader loader;
            PayloadReader reader(bytes);
            // The result is dropped; the call is made to use up an id left by an earlier load. The
            // 102 from size 0 could otherwise pass for the one expected at the next size.
            log.GetLastErrorID();
            const auto object = kind.read(loader, reader.get());
            if (size < kind.fieldBytes) {
                EXPECT_EQ(object, nullptr);
                EXPECT_EQ(log.GetLastErrorID(), 102u);
                // The size is checked before the first field is read, not field by field: a record
                // one byte short leaves the reader where it was.
                EXPECT_EQ(reader->GetTotalRead(), 0u) << "nothing is read from a short record";
            } else {
                EXPECT_NE(object, nullptr);
                // The four extra bytes stay unread, so skipping them is not this method's work.
                EXPECT_EQ(reader->GetTotalRead(), kind.fieldBytes);
            }
        }
    }
    // The camera as its writers state it: 56 bytes.
    RecordPayload stated = Camera(100, 1);
    // Fills the four bytes between the 52 of the fields and the stated 56. Its value must not
    // matter.
    stated.U32(0xDEADBEEF);
    ASSERT_EQ(stated.size(), 56u);
    EXPECT_NE(Read<KRT_Camera>(&KRTObjectLoader::LoadCameraF, stated.bytes()), nullptr);
}

// Non-finite numbers are data: they load, and building the matrices from them is harmless.
TEST(ResourceRecords, NonFiniteNumbersLoad) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        RecordPayload camera;
        // Puts the bad value in both vectors and in aspect, far, near and zoom; type and ids stay
        // valid, so the numbers alone are under test.
        camera.Vec3(bad, 0, bad).Vec3(0, bad, 0).F32(bad).F32(bad).F32(bad).F32(bad);
        camera.I32(1).U32(0).U32(0);
        const auto c = Read<KRT_Camera>(&KRTObjectLoader::LoadCameraF, camera.bytes());
        ASSERT_NE(c, nullptr);
        // The results of these three calls are not looked at, as no particular matrix is expected
        // from such input. The test asks that they return.
        c->ProjectionViewMatrix();
        c->UpdateProjectionMatrix(16.0f / 9.0f, PROJECTION_FILL);
        c->Dimension({640, 360});

        RecordPayload transformation;
        transformation.Vec3(bad, 1, 2).Vec3(bad, bad, 0).Vec3(1, bad, 1).Vec3(0, 0, bad);
        const auto t = Read<KRT_TransformationFGL>(&KRTObjectLoader::LoadTransformationF,
                                                   transformation.bytes());
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->ComputeMatrix(), nullptr);
    }
}

// Records the package writer encodes from a description come back as described.
TEST(ResourceRecords, RecordsOfThePackageWriter) {
    // The descriptions name their fields, so the byte order comes from the writer. A mistake made
    // alike in the loader and in the hand-packed records above would show here: far is 500 and
    // near 0.5 whatever their place in the record. Fields left out of a description are not
    // compared.
    const auto payloads = quelm::test::WriterPayloads({
        R"({"kind": "CAMERA_FGL", "id": 1, "far": 500, "near": 0.5, "zoom": 30, "type": 0,
            "position": [1, 2, 3], "track_orientation": 3, "track_position": 4})",
        R"({"kind": "SPOTLIGHT_F", "id": 2, "angle": 20, "attenuation": 3,
            "direction": [0, 1, 0], "track_position": 9})",
        R"({"kind": "WINDOWMASK_F", "id": 3, "x": 5, "y": 6, "height": 10, "width": 20,
            "track_position": 8})",
        R"({"kind": "EXPERT", "id": 4, "blend_equation": 1, "draw_mode": 2, "mirror_type": 3,
            "smooth": false, "z_draw": false, "wireframe_width": 2.5})",
    });
    // The payloads are taken by index below, in the order of the descriptions.
    ASSERT_EQ(payloads.size(), 4u);

    const auto camera = Read<KRT_Camera>(&KRTObjectLoader::LoadCameraF, payloads[0]);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetNear(), 0.5f);
    EXPECT_EQ(camera->GetFar(), 500.0f);
    EXPECT_EQ(camera->GetZoom(), 30.0f);
    EXPECT_EQ(camera->GetType(), CAMERA_ORTHOGRAPHIC);
    EXPECT_EQ(camera->GetPosition(), KRT_Vector3D(1, 2, 3));
    EXPECT_EQ(camera->GetTrackingOrientationID(), 3u);
    EXPECT_EQ(camera->GetTrackingPositionID(), 4u);

    const auto spot = Read<KRT_SpotLightF>(&KRTObjectLoader::LoadSpotLightF, payloads[1]);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetAngleSpot(), 20.0f);
    EXPECT_EQ(spot->GetAttenuation(), 3.0f);
    EXPECT_EQ(spot->GetDirection(), KRT_Vector3D(0, 1, 0));
    EXPECT_EQ(spot->GetTrackingPositionID(), 9u);

    const auto mask = Read<KRT_WindowMask_F>(&KRTObjectLoader::LoadWindowMaskF, payloads[2]);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetPosX(), 5.0f);
    EXPECT_EQ(mask->GetPosY(), 6.0f);
    // Height and width differ so that reading them the other way round fails.
    EXPECT_EQ(mask->GetHeight(), 10.0f);
    EXPECT_EQ(mask->GetWidth(), 20.0f);
    EXPECT_EQ(mask->GetTrackingPositionObjectID(), 8u);

    const auto expert = Read<KRT_Expert>(&KRTObjectLoader::LoadExpertF, payloads[3]);
    ASSERT_NE(expert, nullptr);
    EXPECT_EQ(expert->GetBlendEquation(), 1u);
    EXPECT_EQ(expert->GetDrawMode(), 2u);
    EXPECT_EQ(expert->GetMirrorType(), 3u);
    EXPECT_FALSE(expert->GetSmoothShaded());
    EXPECT_FALSE(expert->GetZDraw());
    EXPECT_EQ(expert->GetWireFrameWidth(), 2.5f);
}

} // namespace

} // namespace KRTObjectLoaderResources_test
