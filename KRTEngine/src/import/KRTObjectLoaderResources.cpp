/*
 * Turns the payloads of the small fixed-layout records into scene objects: camera, lights,
 * material, colour, transformation, expert, look-at and window mask. Each loader first asks
 * HoldsFields whether its byte count is there, answers null if not, and otherwise passes the
 * values from the reader to the setters of a new object. The reader's position ties the calls
 * together, so the order of the reads is the record layout. A field added or dropped must change
 * the matching byte count too. The camera and the three lights end with the same pair of ids, read
 * by one helper.
 */
#include "KRT_RecordFields.h"
#include "import/KRTObjectLoader.h"

#include "KRTError.h"
#include "import/BinReader.h"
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

// The small resources are fixed runs of plain numbers. The fields are read in order; a
// record may be longer than its fields (the rest is ignored: some writers state a larger
// size than the fields fill), but one shorter than its fields is refused whole, so no field
// is ever taken from past the payload.

namespace {

// Bytes of the fields of each record, as read.
constexpr uint32_t kCameraBytes = 52;
// Three vectors of 12 bytes and two ids of 4: 36 + 8 = 44.
constexpr uint32_t kInfiniteLightBytes = 44;
// One vector fewer than the infinite light: 24 + 8 = 32.
constexpr uint32_t kLocalLightBytes = 32;
// Three vectors, two floats and two ids: 36 + 8 + 8 = 52. The camera has the same count with a
// different layout.
constexpr uint32_t kSpotLightBytes = 52;
// Four vectors and two floats: 48 + 8 = 56.
constexpr uint32_t kMaterialBytes = 56;
constexpr uint32_t kColorBytes = 16;
constexpr uint32_t kTransformationBytes = 48;
// Five bools of one byte and four values of 4 bytes: 5 + 16 = 21, with no padding between them.
constexpr uint32_t kExpertBytes = 21;
constexpr uint32_t kLookAtBytes = 2;
// Four floats and one id: 16 + 4 = 20.
constexpr uint32_t kWindowMaskBytes = 20;

// The two container ids a camera or light may follow.
template <typename T> void ReadTrackingIds(BinReader* reader, T& object) {
    // The orientation id is stored first. Swapping these two lines would exchange the links
    // without any read failing. Only the numbers are passed on; no object is looked up here.
    object.SetTrackingOrientationID(reader->ReadUnsignedInt32());
    object.SetTrackingPositionID(reader->ReadUnsignedInt32());
}

} // namespace

std::shared_ptr<KRT_Camera> KRTObjectLoader::LoadCameraF(BinReader* reader) {
    if (!HoldsFields(reader, kCameraBytes, L"LoadCameraF"))
        return nullptr;
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetOrientation(reader->ReadFloat32x3());
    camera->SetPosition(reader->ReadFloat32x3());
    camera->SetAspect(reader->ReadFloat32());
    // Both distances go through locals because C++ leaves the order of evaluating function
    // arguments open: two reads inside the SetNearAndFar call could come out swapped.
    const float farDistance = reader->ReadFloat32(); // far is stored before near
    const float nearDistance = reader->ReadFloat32();
    camera->SetNearAndFar(nearDistance, farDistance);
    camera->SetZoom(reader->ReadFloat32());
    camera->SetType(static_cast<CAMERA_TYPE>(reader->ReadInt32()));
    ReadTrackingIds(reader, *camera);
    // Called last, when all the fields and both tracking ids have been set.
    camera->FinalConstruct();
    return camera;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadInfiniteLightF(BinReader* reader) {
    if (!HoldsFields(reader, kInfiniteLightBytes, L"LoadInfiniteLightF"))
        return nullptr;
    auto light = std::make_shared<KRT_InfiniteLightF>();
    light->SetColor(reader->ReadFloat32x3());
    light->SetPosition(reader->ReadFloat32x3());
    light->SetDirection(reader->ReadFloat32x3());
    ReadTrackingIds(reader, *light);
    return light;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadLocalLightF(BinReader* reader) {
    if (!HoldsFields(reader, kLocalLightBytes, L"LoadLocalLightF"))
        return nullptr;
    auto light = std::make_shared<KRT_LocalLightF>();
    light->SetColor(reader->ReadFloat32x3());
    light->SetPosition(reader->ReadFloat32x3());
    ReadTrackingIds(reader, *light);
    return light;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadSpotLightF(BinReader* reader) {
    if (!HoldsFields(reader, kSpotLightBytes, L"LoadSpotLightF"))
        return nullptr;
    auto light = std::make_shared<KRT_SpotLightF>();
    light->SetColor(reader->ReadFloat32x3());
    // Direction is stored before position here, the reverse of the infinite light.
    light->SetDirection(reader->ReadFloat32x3());
    light->SetPosition(reader->ReadFloat32x3());
    light->SetAngleSpot(reader->ReadFloat32());
    light->SetAttenuation(reader->ReadFloat32());
    ReadTrackingIds(reader, *light);
    return light;
}

std::shared_ptr<KRT_Color> KRTObjectLoader::LoadMaterialF(BinReader* reader) {
    if (!HoldsFields(reader, kMaterialBytes, L"LoadMaterialF"))
        return nullptr;
    auto material = std::make_shared<KRT_MaterialF>();
    material->SetDiffuse(reader->ReadFloat32x3());
    material->SetAmbient(reader->ReadFloat32x3());
    material->SetEmission(reader->ReadFloat32x3()); // emission is stored before specular
    material->SetSpecular(reader->ReadFloat32x3());
    material->SetAlpha(reader->ReadFloat32());
    material->SetShininess(reader->ReadFloat32());
    return material;
}

std::shared_ptr<KRT_Color> KRTObjectLoader::LoadColorF(BinReader* reader) {
    if (!HoldsFields(reader, kColorBytes, L"LoadColorF"))
        return nullptr;
    auto color = std::make_shared<KRT_ColorF>();
    // A colour record is one vector, kept as the diffuse part, and an alpha: 12 + 4 = 16 bytes.
    color->SetDiffuse(reader->ReadFloat32x3());
    color->SetAlpha(reader->ReadFloat32());
    return color;
}

std::shared_ptr<KRT_Transformation> KRTObjectLoader::LoadTransformationF(BinReader* reader) {
    if (!HoldsFields(reader, kTransformationBytes, L"LoadTransformationF"))
        return nullptr;
    auto transformation = std::make_shared<KRT_TransformationFGL>();
    // Four vectors of 12 bytes make up the 48. This is the storage order and says nothing about
    // the order in which the parts are applied.
    transformation->SetPosition(reader->ReadFloat32x3());
    transformation->SetRotation(reader->ReadFloat32x3());
    transformation->SetScaling(reader->ReadFloat32x3());
    transformation->SetCenter(reader->ReadFloat32x3());
    return transformation;
}

std::shared_ptr<KRT_Expert> KRTObjectLoader::LoadExpertF(BinReader* reader) {
    if (!HoldsFields(reader, kExpertBytes, L"LoadExpertF"))
        return nullptr;
    auto expert = std::make_shared<KRT_Expert>();
    expert->SetBackface(reader->ReadBool());
    // This 4-byte value starts at offset 1, right after a single byte, so the record cannot be
    // read by laying a naturally aligned struct over it.
    expert->SetBlendEquation(reader->ReadUnsignedInt32());
    expert->SetTwosidedLighting(reader->ReadBool());
    expert->SetSmoothShaded(reader->ReadBool());
    expert->SetDrawMode(reader->ReadUnsignedInt32());
    expert->SetWireFrameWidth(reader->ReadFloat32());
    expert->SetMirrorType(reader->ReadUnsignedInt32());
    expert->SetZDraw(reader->ReadBool());
    expert->SetInheritedFromParent(reader->ReadBool());
    return expert;
}

std::shared_ptr<KRT_LookAt> KRTObjectLoader::LoadLookAt(BinReader* reader) {
    if (!HoldsFields(reader, kLookAtBytes, L"LoadLookAt"))
        return nullptr;
    auto lookAt = std::make_shared<KRT_LookAt>();
    // Each setting is a single byte, widened to its enum by the cast; reading an int32 here would
    // overrun the 2-byte record.
    lookAt->SetAutoRotation(static_cast<KRT_LookAt::LOOKAT_AUTOROTATION>(reader->ReadChar()));
    lookAt->SetBillboardAxis(static_cast<KRT_LookAt::LOOKAT_BILLBOARD_AXIS>(reader->ReadChar()));
    return lookAt;
}

std::shared_ptr<KRT_WindowMask> KRTObjectLoader::LoadWindowMaskF(BinReader* reader) {
    if (!HoldsFields(reader, kWindowMaskBytes, L"LoadWindowMaskF"))
        return nullptr;
    auto mask = std::make_shared<KRT_WindowMask_F>();
    mask->SetPosX(reader->ReadFloat32());
    mask->SetPosY(reader->ReadFloat32());
    mask->SetHeight(reader->ReadFloat32()); // height is stored before width
    mask->SetWidth(reader->ReadFloat32());
    // Link resolution looks the id up, even 0, which resolves to nothing.
    mask->SetResolveTrackingObject(false);
    // The id is the last 4 of the 20 bytes, after the four floats.
    mask->SetTrackingPositionObjectID(reader->ReadUnsignedInt32());
    return mask;
}
