// The kinds, visitor entries and channel bindings of the transformation, colour, material,
// light and camera classes, checked against the property table that channels rely on.
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KRT_ResourceBinding_test {

namespace {

// Reads back, through the public interface, the values a binding should have written.
using Reader = std::function<std::vector<float>(KRT_Base&)>;

// The cast is unchecked, so a reader may only be given the object made by its own row of the
// table. T is spelled out at each use, which lets a getter inherited from a base convert to a
// pointer to a member of T.
template <typename T> Reader Vec3(const KRT_Vector3D& (T::*get)() const) {
    return [get](KRT_Base& o) {
        const KRT_Vector3D& v = (static_cast<T&>(o).*get)();
        return std::vector<float>{v.x, v.y, v.z};
    };
}
// R is deduced from the getter, so T has to be the class that declares it; this is why the lights
// go through KRT_Light for their active state. The result is widened to float, so a bool reads
// back as 0 or 1 and compares like the other values.
template <typename T, typename R> Reader Scalar(R (T::*get)() const) {
    return [get](KRT_Base& o) {
        return std::vector<float>{static_cast<float>((static_cast<T&>(o).*get)())};
    };
}

// Which change flag has to come back beside the value pointer. None means a null flag pointer, not
// an unchecked one.
enum class Flag { None, Recompute, ViewDirty, ProjectionDirty };

struct Binding {
    Reader read;
    Flag flag;
};

// One class under test. A code missing from the bindings is a claim too: the object has to answer
// it with two null pointers.
struct Kind {
    // Appears only in failure messages.
    std::string name;
    std::function<std::shared_ptr<KRT_Base>()> make;
    KRT_TOKEN token;
    std::map<uint32_t, Binding> bindings;
};

// The expectations are written out by hand rather than taken from GetPropertyField, so a slip in
// either the classes or the property table shows as a disagreement. The same code can mean
// different members: 2 is the rotation of the transformation but the direction of the infinite and
// spot lights.
std::vector<Kind> Kinds() {
    using T = KRT_TransformationFGL;
    using C = KRT_Camera;
    using Col = KRT_ColorF;
    using M = KRT_MaterialF;
    using I = KRT_InfiniteLightF;
    using L = KRT_LocalLightF;
    using S = KRT_SpotLightF;
    // Two components, so Vec3 does not fit.
    const Reader extraAngles = [](KRT_Base& o) {
        const KRT_Vector2D& v = static_cast<T&>(o).GetExtraAngles();
        return std::vector<float>{v.x, v.y};
    };
    return {
        {"transformation",
         [] { return std::make_shared<T>(); },
         TRANSFORMATION_FGL,
         {{1, {Vec3<T>(&T::GetPosition), Flag::Recompute}},
          {2, {Vec3<T>(&T::GetRotation), Flag::Recompute}},
          {3, {Vec3<T>(&T::GetScaling), Flag::Recompute}},
          {4, {Vec3<T>(&T::GetCenter), Flag::Recompute}},
          {49, {extraAngles, Flag::Recompute}}}},
        {"camera",
         [] { return std::make_shared<C>(); },
         CAMERA_FGL,
         {{1, {Vec3<C>(&C::GetPosition), Flag::ViewDirty}},
          {7, {Vec3<C>(&C::GetOrientation), Flag::ViewDirty}},
          {8, {Scalar<C>(&C::GetZoom), Flag::ProjectionDirty}},
          {9, {Scalar<C>(&C::Get_Pan_Absolute), Flag::ViewDirty}},
          {10, {Scalar<C>(&C::Get_Tilt_Absolute), Flag::ViewDirty}},
          {11, {Scalar<C>(&C::Get_Twist_Absolute), Flag::ViewDirty}}}},
        {"colour",
         [] { return std::make_shared<Col>(); },
         COLOR_F,
         {{6, {Scalar<Col>(&Col::GetAlpha), Flag::None}},
          {12, {Vec3<Col>(&Col::GetDiffuse), Flag::None}}}},
        {"material",
         [] { return std::make_shared<M>(); },
         MATERIAL_F,
         {{6, {Scalar<M>(&M::GetAlpha), Flag::None}},
          {12, {Vec3<M>(&M::GetDiffuse), Flag::None}},
          {13, {Vec3<M>(&M::GetAmbient), Flag::None}},
          {14, {Vec3<M>(&M::GetSpecular), Flag::None}},
          {15, {Vec3<M>(&M::GetEmission), Flag::None}}}},
        {"light colour holder",
         [] { return std::make_shared<KRT_LightF>(); },
         LIGHT,
         {{18, {Scalar<KRT_Light>(&KRT_Light::GetActive), Flag::None}}}},
        {"infinite light",
         [] { return std::make_shared<I>(); },
         INFINITELIGHT_F,
         {{1, {Vec3<I>(&I::GetPosition), Flag::None}},
          {2, {Vec3<I>(&I::GetDirection), Flag::None}},
          {18, {Scalar<KRT_Light>(&KRT_Light::GetActive), Flag::None}}}},
        {"local light",
         [] { return std::make_shared<L>(); },
         LOCALLIGHT_F,
         {{1, {Vec3<L>(&L::GetPosition), Flag::None}},
          {18, {Scalar<KRT_Light>(&KRT_Light::GetActive), Flag::None}}}},
        {"spot light",
         [] { return std::make_shared<S>(); },
         SPOTLIGHT_F,
         {{1, {Vec3<S>(&S::GetPosition), Flag::None}},
          {2, {Vec3<S>(&S::GetDirection), Flag::None}},
          {16, {Scalar<S>(&S::GetAttenuation), Flag::None}},
          {17, {Scalar<S>(&S::GetAngleSpot), Flag::None}},
          {18, {Scalar<KRT_Light>(&KRT_Light::GetActive), Flag::None}}}},
    };
}

TEST(KRTResourceBinding, EveryCodeBindsTheTabledFieldAndFlagAndNothingElse) {
    std::vector<uint32_t> codes;
    // The range runs past 255 on purpose: a code cut down to one byte would turn 257 into 1 and
    // bind a position where nothing belongs.
    for (uint32_t code = 0; code <= 260; ++code)
        codes.push_back(code);
    // The largest code, which becomes -1 if it is ever taken as a signed int.
    codes.push_back(0xFFFFFFFFu);

    for (const Kind& kind : Kinds()) {
        auto object = kind.make();
        // The token selects the rows of the property table below, so with a wrong one the rest of
        // the loop would compare against another class.
        ASSERT_EQ(object->GetObjectToken(), kind.token) << kind.name;
        // Flag addresses belong to one object, so they are collected afresh for each kind.
        bool* viewFlag = nullptr;
        bool* projectionFlag = nullptr;
        for (uint32_t code : codes) {
            SCOPED_TRACE(kind.name + ", code " + std::to_string(code));
            // Garbage in both outputs: every answer must overwrite both.
            void* value = reinterpret_cast<void*>(uintptr_t{0xDEAD});
            bool* changed = reinterpret_cast<bool*>(uintptr_t{0xBEEF});
            object->GetDataPointer(code, value, changed);

            const auto field = GetPropertyField(kind.token, code);
            const auto row = kind.bindings.find(code);
            // Table and expectations must agree on whether the code exists at all. This has to
            // stop the test on failure, because past the next check row is dereferenced on the
            // strength of field alone.
            ASSERT_EQ(row != kind.bindings.end(), field.has_value());
            if (!field) {
                EXPECT_EQ(value, nullptr);
                EXPECT_EQ(changed, nullptr);
                continue;
            }
            ASSERT_NE(value, nullptr);
            const Binding& binding = row->second;

            // Write as a channel of the table's width would, then read back.
            std::vector<float> written;
            // The width of the write follows the table, since writing floats through a pointer to
            // a bool would run over the neighbouring members.
            if (field->kind == KRT_ValueKind::Bool) {
                *static_cast<bool*>(value) = false; // active is on after construction
                written.push_back(0.0f);
            } else {
                ASSERT_EQ(field->kind, KRT_ValueKind::Float);
                for (int i = 0; i < field->count; ++i) {
                    // The values differ by code and component and are exact in a float: code 12
                    // writes 1012, 1012.25 and 1012.5. A binding to the wrong member or a swapped
                    // component therefore fails an exact comparison.
                    static_cast<float*>(value)[i] = 1000.0f + code + 0.25f * i;
                    written.push_back(static_cast<float*>(value)[i]);
                }
            }
            // Comparing whole vectors checks the component count as well: a table row with two
            // floats for a three-float getter fails on length. Reading straight after the write
            // matters, because camera codes 9 to 11 later overwrite parts of what code 7 wrote.
            EXPECT_EQ(binding.read(*object), written);

            switch (binding.flag) {
            case Flag::None:
                EXPECT_EQ(changed, nullptr);
                break;
            case Flag::Recompute:
                // The transformation publishes its flag address, so the exact pointer can be
                // demanded.
                EXPECT_EQ(changed,
                          static_cast<KRT_Transformation&>(*object).GetUpdateFlagAddress());
                break;
            case Flag::ViewDirty:
                ASSERT_NE(changed, nullptr);
                // The camera's flag is compared without an accessor: the first such code, 1,
                // supplies the address and codes 7, 9, 10 and 11 must repeat it.
                if (!viewFlag)
                    viewFlag = changed;
                EXPECT_EQ(changed, viewFlag);
                break;
            case Flag::ProjectionDirty:
                ASSERT_NE(changed, nullptr);
                // Code 8 is the one row with this flag, so there is nothing to compare it with
                // until the loop is done.
                projectionFlag = changed;
                break;
            }
        }
        // Holds for the camera alone; the other kinds leave both pointers null. Sharing one flag
        // would make a zoom change indistinguishable from a move.
        if (viewFlag || projectionFlag) {
            EXPECT_NE(viewFlag, projectionFlag);
        }
    }
}

// The single-angle codes point into the same three floats as the orientation code, so a channel on
// 7 and one on 9, 10 or 11 write the same storage. The order is tilt, pan, twist, which does not
// follow the order of the codes.
TEST(KRTResourceBinding, CameraTiltIsTheFirstOfThreeOrientationAngles) {
    KRT_Camera camera;
    void* wide = nullptr;
    void* tilt = nullptr;
    void* pan = nullptr;
    void* twist = nullptr;
    bool* changed = nullptr;
    camera.GetDataPointer(7, wide, changed);
    camera.GetDataPointer(10, tilt, changed);
    camera.GetDataPointer(9, pan, changed);
    camera.GetDataPointer(11, twist, changed);
    EXPECT_EQ(wide, tilt);
    EXPECT_EQ(pan, static_cast<float*>(wide) + 1);
    EXPECT_EQ(twist, static_cast<float*>(wide) + 2);
}

// A second material is built next to the first, so a colour shared between instances would show up
// as a change in both.
TEST(KRTResourceBinding, MaterialBindsItsOwnInnerColour) {
    auto material = std::make_shared<KRT_MaterialF>();
    auto other = std::make_shared<KRT_MaterialF>();
    void* alpha = nullptr;
    void* diffuse = nullptr;
    bool* changed = nullptr;
    material->GetDataPointer(6, alpha, changed);
    material->GetDataPointer(12, diffuse, changed);
    // The alpha directly follows blue: the device reads the pair as one RGBA quadruple.
    EXPECT_EQ(alpha, static_cast<float*>(diffuse) + 3);
    // Writes the middle component through the bound pointer, so both the address and the component
    // order are tested by the getter below.
    static_cast<float*>(diffuse)[1] = 0.5f;
    EXPECT_EQ(material->GetDiffuse(), KRT_Vector3D(1.0f, 0.5f, 1.0f));
    EXPECT_EQ(other->GetDiffuse(), KRT_Vector3D(1.0f, 1.0f, 1.0f));
}

// Records which visitor operation an object called.
struct Recorder : KRT_VisitorBase {
    // Grows with each call and is not replaced, so an object that called two operations, or one
    // operation twice, gives a longer string and fails.
    std::string called;
    const void* object = nullptr;
    void VisitColor(std::shared_ptr<KRT_Color> o) override { Record("Color", o.get()); }
    void VisitMaterial(std::shared_ptr<KRT_Material> o) override { Record("Material", o.get()); }
    void VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight> o) override {
        Record("InfiniteLight", o.get());
    }
    void VisitLocalLight(std::shared_ptr<KRT_LocalLight> o) override {
        Record("LocalLight", o.get());
    }
    void VisitSpotLight(std::shared_ptr<KRT_SpotLight> o) override { Record("SpotLight", o.get()); }
    void VisitTransformation(std::shared_ptr<KRT_Transformation> o) override {
        Record("Transformation", o.get());
    }
    void VisitCamera(std::shared_ptr<KRT_Camera> o) override { Record("Camera", o.get()); }
    // Taking a KRT_Base pointer brings each argument to the same base address that the cases hold,
    // so the later comparison is valid whatever the class layout.
    void Record(const char* name, const KRT_Base* o) {
        called += name;
        object = o;
    }
};

// The operations receive a shared_ptr to the visited object, so each object is created under
// shared ownership.
TEST(KRTResourceBinding, AcceptCallsTheClassOperationWithItself) {
    const std::pair<std::shared_ptr<KRT_Base>, std::string> cases[] = {
        {std::make_shared<KRT_TransformationFGL>(), "Transformation"},
        {std::make_shared<KRT_ColorF>(), "Color"},
        {std::make_shared<KRT_MaterialF>(), "Material"},
        {std::make_shared<KRT_InfiniteLightF>(), "InfiniteLight"},
        {std::make_shared<KRT_LocalLightF>(), "LocalLight"},
        {std::make_shared<KRT_SpotLightF>(), "SpotLight"},
        {std::make_shared<KRT_Camera>(), "Camera"},
        // The colour holder inside a light is never visited.
        {std::make_shared<KRT_LightF>(), ""},
    };
    for (const auto& [object, expected] : cases) {
        Recorder recorder;
        object->Accept(recorder);
        EXPECT_EQ(recorder.called, expected);
        // With no operation called there is no recorded object to compare.
        if (!expected.empty()) {
            EXPECT_EQ(recorder.object, object.get());
        }
        // Checked for the unvisited holder too, whose message is then empty.
        EXPECT_FALSE(object->IsLeaf()) << expected;
    }
}

} // namespace

} // namespace KRT_ResourceBinding_test
