/*
 * Exercises nine scene function objects, first through the KRT_Base interface they share and then
 * through their own getters and setters. AllFunctions gives one row per class with the token,
 * visit name and property code expected of it, and the first two tests loop over those rows. A
 * further class needs both a row there and an override in RecordingVisitor to be covered by them.
 * The later tests use the concrete types to write through bound addresses, read default values and
 * follow the two classes that derive one value from another.
 */
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_ActiveFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_VisitorBase.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ContainerFunctions_test {

namespace {

// Remembers which operation Accept called and with which object.
class RecordingVisitor : public KRT_VisitorBase {
public:
    std::string m_called;
    const void* m_seen = nullptr;

    void VisitAlphaFunc(std::shared_ptr<KRT_AlphaFunc> f) override { Record("AlphaFunc", f); }
    void VisitZSortOffFunc(std::shared_ptr<KRT_ZSortOffFunc> f) override {
        Record("ZSortOffFunc", f);
    }
    void VisitClipperValueFunc(std::shared_ptr<KRT_ClipperValueFunc> f) override {
        Record("ClipperValueFunc", f);
    }
    void VisitActiveFunc(std::shared_ptr<KRT_ActiveFunc> f) override { Record("ActiveFunc", f); }
    void VisitMaskFunc(std::shared_ptr<KRT_MaskFunc> f) override { Record("MaskFunc", f); }
    void VisitCharAdvanceFunc(std::shared_ptr<KRT_CharAdvanceFunc> f) override {
        Record("CharAdvanceFunc", f);
    }
    void VisitMaskInvertFunc(std::shared_ptr<KRT_MaskInvertFunc> f) override {
        Record("MaskInvertFunc", f);
    }
    void VisitActiveCameraIndexFunc(std::shared_ptr<KRT_ActiveCameraIndexFunc> f) override {
        Record("ActiveCameraIndexFunc", f);
    }
    void VisitInteractiveFunc(std::shared_ptr<KRT_InteractiveFunc> f) override {
        Record("InteractiveFunc", f);
    }

private:
    // The name is appended, not assigned, so two visits from one Accept would give text such as
    // AlphaFuncAlphaFunc and fail the comparison. Only the address is kept; it stays valid because
    // the caller's row owns the object.
    template <typename T> void Record(const char* name, const std::shared_ptr<T>& object) {
        m_called += name;
        m_seen = object.get();
    }
};

// Lies outside the codes that BindingsByPropertyCode tries, so a row marked with it is expected to
// bind for none of them.
constexpr KRT_Base::TARGET kNone = 0xFFFFFFFFu;

struct Function {
    std::shared_ptr<KRT_Base> object;
    const char* visit;
    KRT_TOKEN token;
    KRT_Base::TARGET code; // the one code it answers, kNone for none
};

// Builds new objects on every call, so nothing one test does to them carries over to another.
std::vector<Function> AllFunctions() {
    return {
        {std::make_shared<KRT_AlphaFunc>(), "AlphaFunc", ALPHAFUNC, 6},
        {std::make_shared<KRT_ZSortOffFunc>(), "ZSortOffFunc", ZSORTOFFFUNC, kNone},
        {std::make_shared<KRT_MaskFunc>(), "MaskFunc", MASKFUNC, kNone},
        {std::make_shared<KRT_ClipperValueFunc>(), "ClipperValueFunc", CLIPPERVALUEFUNC, kNone},
        {std::make_shared<KRT_CharAdvanceFunc>(), "CharAdvanceFunc", CHARADVANCEFUNC, kNone},
        {std::make_shared<KRT_InteractiveFunc>(), "InteractiveFunc", INTERACTIVE_FUNCTION, kNone},
        {std::make_shared<KRT_ActiveFunc>(), "ActiveFunc", ACTIVEFUNC, 18},
        {std::make_shared<KRT_MaskInvertFunc>(), "MaskInvertFunc", MASKINVERTFUNC, kNone},
        {std::make_shared<KRT_ActiveCameraIndexFunc>(), "ActiveCameraIndexFunc",
         ACTIVE_CAMERA_INDEX_FUNC, 33},
    };
}

TEST(ContainerFunctions, KindAcceptAndLeaf) {
    for (const Function& f : AllFunctions()) {
        SCOPED_TRACE(f.visit);
        EXPECT_EQ(f.object->GetObjectToken(), f.token);
        EXPECT_FALSE(f.object->IsLeaf());
        RecordingVisitor visitor;
        f.object->Accept(visitor);
        EXPECT_EQ(visitor.m_called, f.visit);
        // Compared as untyped addresses, so this also needs the KRT_Base part to sit at the start
        // of each object.
        EXPECT_EQ(visitor.m_seen, f.object.get());
    }
}

// Every code on every function: at most one binds, never with a flag, both outputs always
// written, and the answers agree with the property table. Where the bound address points
// is checked by ChannelWritesReachTheGetters.
TEST(ContainerFunctions, BindingsByPropertyCode) {
    std::vector<KRT_Base::TARGET> codes;
    for (KRT_Base::TARGET code = 0; code <= 200; ++code)
        codes.push_back(code);
    codes.push_back(0x7FFFFFFFu);
    for (const Function& f : AllFunctions()) {
        for (KRT_Base::TARGET code : codes) {
            SCOPED_TRACE(testing::Message() << f.visit << " code " << code);
            // Both outputs start as non-null marker addresses, set afresh for each code and never
            // dereferenced, so an output left untouched shows up. AlphaFunc with code 7 must turn
            // value from 0x5a5a into null, while its own code 6 must leave a non-null address.
            void* value = reinterpret_cast<void*>(0x5a5a);
            bool* changed = reinterpret_cast<bool*>(0xa5a5);
            f.object->GetDataPointer(code, value, changed);
            EXPECT_EQ(changed, nullptr);
            EXPECT_EQ(value != nullptr, code == f.code);
            EXPECT_EQ(GetPropertyField(f.token, code).has_value(), value != nullptr);
        }
    }
}

// A channel writes the table's value type at the bound address; the owner reads it back.
TEST(ContainerFunctions, ChannelWritesReachTheGetters) {
    void* value = nullptr;
    bool* changed = nullptr;

    KRT_AlphaFunc alpha;
    alpha.GetDataPointer(6, value, changed);
    // The kind is asserted before the write because the cast below relies on it: a table entry of
    // another kind ends the test here instead of writing the wrong type into the object.
    ASSERT_EQ(GetPropertyField(ALPHAFUNC, 6)->kind, KRT_ValueKind::Float);
    *static_cast<float*>(value) = 0.25f;
    EXPECT_EQ(alpha.GetAlpha(), 0.25f);

    KRT_ActiveFunc active;
    active.GetDataPointer(18, value, changed);
    // A fresh KRT_ActiveFunc is active, so false is the value that shows the write arrived.
    ASSERT_EQ(GetPropertyField(ACTIVEFUNC, 18)->kind, KRT_ValueKind::Bool);
    *static_cast<bool*>(value) = false;
    EXPECT_FALSE(active.GetActive());

    KRT_ActiveCameraIndexFunc camera;
    camera.GetDataPointer(33, value, changed);
    ASSERT_EQ(GetPropertyField(ACTIVE_CAMERA_INDEX_FUNC, 33)->kind, KRT_ValueKind::UInt32);
    *static_cast<uint32_t*>(value) = 4;
    // One write feeds both getters: the 4 stored at the bound address comes back as 4 here and as
    // 4 - 1 = 3 from the other.
    EXPECT_EQ(camera.GetOrvandActiveCameraIndex(), 4u);
    EXPECT_EQ(camera.GetQuelmActiveCameraIndex(), 3);
}

TEST(ContainerFunctions, FreshValues) {
    EXPECT_EQ(KRT_AlphaFunc().GetAlpha(), 1.0f);
    EXPECT_FALSE(KRT_ZSortOffFunc().GetZSortOff());
    EXPECT_EQ(KRT_MaskFunc().GetMaskMode(), 0);
    EXPECT_EQ(KRT_MaskFunc().GetMaskValue(), 0);
    EXPECT_EQ(KRT_ClipperValueFunc().GetValue(), 0);
    EXPECT_EQ(KRT_CharAdvanceFunc().GetAdvance(), 0.0f);
    EXPECT_TRUE(KRT_ActiveFunc().GetActive());
    EXPECT_EQ(KRT_MaskInvertFunc().GetValue(), 0);
    const KRT_InteractiveFunc interactive;
    EXPECT_TRUE(interactive.GetInteractiveName().empty());
    EXPECT_TRUE(interactive.GetScript().empty());
    EXPECT_FALSE(interactive.GetCheckIntersection());
}

TEST(ContainerFunctions, ActiveCameraIndexCountsFromOneInFilesAndFromZeroInTheEngine) {
    KRT_ActiveCameraIndexFunc f;
    // The fresh index is 0, and 0 - 1 gives -1, so this getter's result has to be signed.
    EXPECT_EQ(f.GetQuelmActiveCameraIndex(), -1);
    EXPECT_EQ(f.GetOrvandActiveCameraIndex(), 0u);
    f.SetOrvandActiveCameraIndex(3);
    EXPECT_EQ(f.GetQuelmActiveCameraIndex(), 2);
    EXPECT_EQ(f.GetOrvandActiveCameraIndex(), 3u);
}

// The flag is a stored result that can lag behind the script: setting a script leaves it alone
// until the next update. A name without a script does not raise it, and emptying the script lowers
// it again at the following update.
TEST(ContainerFunctions, CheckIntersectionFollowsTheScript) {
    KRT_InteractiveFunc f;
    f.SetInteractiveName(L"Button");
    f.UpdateCheckingIntersection();
    EXPECT_FALSE(f.GetCheckIntersection());
    f.SetScript(L"print('hit')");
    EXPECT_FALSE(f.GetCheckIntersection()) << "only UpdateCheckingIntersection sets it";
    f.UpdateCheckingIntersection();
    EXPECT_TRUE(f.GetCheckIntersection());
    f.SetScript(L"");
    f.UpdateCheckingIntersection();
    EXPECT_FALSE(f.GetCheckIntersection());
    EXPECT_EQ(f.GetInteractiveName(), L"Button");
}

} // namespace

} // namespace ContainerFunctions_test
