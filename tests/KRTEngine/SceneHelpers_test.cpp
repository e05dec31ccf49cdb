/*
 * Checks small scene objects through their public calls alone, with no engine or scene file behind
 * them. One table drives four kinds through the same steps: token, leaf flag, visitor dispatch and
 * the answer to property codes they do not offer. Separate tests pin the values of freshly built
 * objects, the raw storage of look-at settings, and who frees a drawable's bounding box. The
 * recording visitor is the link between an object's Accept and the expectations: it keeps which
 * visit operation ran and on which address.
 */
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_VisitorBase.h"
#include "scene/KRT_WindowMask_F.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace SceneHelpers_test {

namespace {

class RecordingVisitor : public KRT_VisitorBase {
public:
    std::string m_called;
    const void* m_seen = nullptr;

    void VisitExpert(std::shared_ptr<KRT_Expert> o) override { Record("Expert", o.get()); }
    void VisitLookAt(std::shared_ptr<KRT_LookAt> o) override { Record("LookAt", o.get()); }
    void VisitClipper(std::shared_ptr<KRT_Clipper> o) override { Record("Clipper", o.get()); }
    void VisitWindowMask(std::shared_ptr<KRT_WindowMask> o) override {
        Record("WindowMask", o.get());
    }

private:
    void Record(const char* name, const void* object) {
        // Appending instead of assigning makes a second visit visible: two calls would leave
        // "ExpertExpert", which no longer equals the expected name.
        m_called += name;
        m_seen = object;
    }
};

TEST(SceneHelpers, KindAcceptLeafAndNoBindings) {
    struct Case {
        std::shared_ptr<KRT_Base> object;
        const void* visited; // the object as the visit operation's class
        KRT_TOKEN token;
        const char* visit;
    };
    auto expert = std::make_shared<KRT_Expert>();
    auto lookAt = std::make_shared<KRT_LookAt>();
    auto clipper = std::make_shared<KRT_Clipper_F>();
    auto mask = std::make_shared<KRT_WindowMask_F>();
    // The two _F rows convert to the class named in the visit operation before the pointer becomes
    // a const void*. A base subobject may sit at another address than the whole object, and a void
    // pointer can no longer be adjusted.
    const Case cases[] = {
        {expert, expert.get(), EXPERT, "Expert"},
        {lookAt, lookAt.get(), LOOKAT, "LookAt"},
        {clipper, static_cast<KRT_Clipper*>(clipper.get()), CLIPPER_F, "Clipper"},
        {mask, static_cast<KRT_WindowMask*>(mask.get()), WINDOWMASK_F, "WindowMask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visit);
        EXPECT_EQ(c.object->GetObjectToken(), c.token);
        EXPECT_FALSE(c.object->IsLeaf());
        // Each row needs its own visitor, because the recorded name accumulates.
        RecordingVisitor visitor;
        c.object->Accept(visitor);
        EXPECT_EQ(visitor.m_called, c.visit);
        EXPECT_EQ(visitor.m_seen, c.visited);
        for (KRT_Base::TARGET code : {1u, 6u, 18u, 33u, 149u}) {
            // Both outputs start as non-null dummies, so finding nullptr afterwards proves that
            // GetDataPointer wrote them. The dummies are only compared and must not be
            // dereferenced.
            void* value = reinterpret_cast<void*>(0x5a5a);
            bool* changed = reinterpret_cast<bool*>(0xa5a5);
            c.object->GetDataPointer(code, value, changed);
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(changed, nullptr);
        }
    }
}

TEST(SceneHelpers, FreshValues) {
    const KRT_Expert expert;
    EXPECT_EQ(expert.GetWireFrameWidth(), 1.0f);
    EXPECT_TRUE(expert.GetSmoothShaded());
    EXPECT_TRUE(expert.GetZDraw());
    EXPECT_EQ(expert.GetDrawMode(), 0u);
    EXPECT_EQ(expert.GetBlendEquation(), 0u);
    EXPECT_EQ(expert.GetMirrorType(), 0u);
    EXPECT_FALSE(expert.GetBackface());
    EXPECT_FALSE(expert.GetTwosidedLighting());
    EXPECT_FALSE(expert.IsInheritedFromParent());

    const KRT_LookAt lookAt;
    EXPECT_EQ(lookAt.GetAutoRotation(), 0);
    EXPECT_EQ(lookAt.GetBillboardAxis(), 2);

    const KRT_Clipper_F clipper;
    EXPECT_EQ(clipper.GetPosition(), KRT_Vector3D::ZERO);
    EXPECT_EQ(clipper.GetRotation(), KRT_Vector2D::ZERO);
    EXPECT_EQ(clipper.GetClipperNumber(), 0u);
    EXPECT_EQ(clipper.GetTrackingObject(), nullptr);
    EXPECT_EQ(clipper.GetTrackingPositionObjectID(), 0u);
    EXPECT_FALSE(clipper.IsActive());
    EXPECT_FALSE(clipper.IsReverse());
    EXPECT_FALSE(clipper.GetResolveTrackingObject());

    const KRT_WindowMask_F mask;
    EXPECT_EQ(mask.GetPosX(), 0.0f);
    EXPECT_EQ(mask.GetPosY(), 0.0f);
    EXPECT_EQ(mask.GetWidth(), 0.0f);
    EXPECT_EQ(mask.GetHeight(), 0.0f);
    EXPECT_EQ(mask.GetTrackingObject(), nullptr);
    EXPECT_EQ(mask.GetTrackingPositionObjectID(), 0u);
    EXPECT_FALSE(mask.GetResolveTrackingObject());
}

TEST(SceneHelpers, LookAtKeepsValuesTheUpdatePassDoesNotName) {
    // Scene files store both settings as a byte; nothing narrows them on the way in.
    KRT_LookAt lookAt;
    // 200 fits an unsigned byte but not a signed one, where it would read back as -56, so the
    // check also catches a change of the stored type.
    lookAt.SetBillboardAxis(static_cast<KRT_LookAt::LOOKAT_BILLBOARD_AXIS>(200));
    lookAt.SetAutoRotation(KRT_LookAt::LOOKAT_AUTOROTATION_ON);
    EXPECT_EQ(lookAt.GetBillboardAxis(), 200);
    EXPECT_EQ(lookAt.GetAutoRotation(), 1);
}

// Gives fixed answers to the virtual queries so that a drawable can be built here; the box
// handling under test is inherited from KRT_Drawable unchanged.
class TestDrawable : public KRT_Drawable {
public:
    TestDrawable() : KRT_Drawable(DRAWABLE_GEOMETRY) {}
    KRT_TOKEN GetObjectToken() const override { return GEOMETRY_FGL; }
    bool IsLeaf() const override { return true; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return false; }
};

// The sanitizer's leak check fails this test if a replaced or owned box is not deleted.
TEST(SceneHelpers, DrawableOwnsItsBoundingBox) {
    auto drawable = std::make_shared<TestDrawable>();
    EXPECT_EQ(drawable->GetDrawableType(), KRT_Drawable::DRAWABLE_GEOMETRY);
    EXPECT_EQ(drawable->GetBoundingBoxPointer(), nullptr);
    const KRT_Vector3D points[] = {{0, 0, 0}, {1, 1, 1}};
    // The test keeps no pointer to this first box, so once the next call replaces it only the
    // setter can free it.
    drawable->SetBoundingBoxPointer(CreateBoundingBox(points, 2));
    // Kept as a raw pointer for the comparison below; the drawable owns the box once it is set, so
    // the test must not delete it.
    KRT_BoundingBox* second = CreateBoundingBox(points, 1);
    drawable->SetBoundingBoxPointer(second);
    EXPECT_EQ(drawable->GetBoundingBoxPointer(), second);
    // Drops the only reference, which destroys the drawable inside the test and leaves second
    // dangling.
    drawable.reset();
}

} // namespace

} // namespace SceneHelpers_test
