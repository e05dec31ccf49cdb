// The particle emitter: parameters and their property codes, the pool and its two lists,
// births and deaths over frames with a seeded generator, and the buffers the device draws.
#include "render/KRT_Particle.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_PropertyTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace KRT_Particle_test {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Emitter that most tests start from. No birth rate is set, so it stays at the default 0 and
// nothing is born until a test asks for it. The 10 second life outlasts the few 0.02 s frames the
// tests run, so particles end only where a test shortens the life. Sizes and the alpha curve are 1
// throughout, which keeps them from affecting positions and colours.
std::shared_ptr<KRT_Particle> Emitter() {
    auto e = std::make_shared<KRT_Particle>(true);
    e->SetNumberOfParticle(100);
    e->SetLifeTime(10.0f);
    e->SetSizeBirthX(1.0f);
    e->SetSizeBirthY(1.0f);
    e->SetSizeDeathX(1.0f);
    e->SetSizeDeathY(1.0f);
    // The table's size is passed in bytes, not entries, hence the multiplication by sizeof(float).
    std::vector<float> alpha(KRT_Particle::ALPHA_CURVE_ENTRIES, 1.0f);
    e->SetAlphaCurveTable(alpha.data(), static_cast<int>(alpha.size() * sizeof(float)));
    return e;
}

// Advances the emitter by equal frames. The identity world matrix lets the tests compare particle
// positions directly with the emitter's own numbers, and no camera is given, so billboard tests
// that need one call UpdateParticle themselves.
void Update(KRT_Particle& e, float frameTime, int frames = 1) {
    KRT_Matrix world = KRT_Matrix::IDENTITY;
    for (int i = 0; i < frames; ++i)
        e.UpdateParticle(nullptr, &world, nullptr, frameTime);
}

TEST(ParticleEmitter, DepthSettingsAreFixedWhateverTheRecordSays) {
    KRT_Particle e(true);
    // Both setters are tried with values on either side of their fixed result, so a setter that
    // stored its argument would fail for at least one of them.
    for (int value : {-1, 0, 1, 7}) {
        e.SetSortByDepth(value);
        e.SetDisableDepthWrite(value);
        EXPECT_EQ(e.GetSortByDepth(), 0);
        EXPECT_EQ(e.GetDisableDepthWrite(), 1);
    }
    EXPECT_EQ(e.GetObjectToken(), PARTICLE);
    EXPECT_TRUE(e.GetTransparent());
    EXPECT_EQ(e.GetNumberOfParticle(), 0);
    EXPECT_EQ(e.GetBirthRate(), 0.0f);
}

TEST(ParticleEmitter, RenderModeFollowsReferenceAndBillboard) {
    const struct {
        int reference, billboard;
        KRT_Particle::RENDER_MODE mode;
    } cases[] = {{1, 0, KRT_Particle::RENDER_WORLD},
                 {0, 5, KRT_Particle::RENDER_CONTAINER_BILLBOARD},
                 {1, 1, KRT_Particle::RENDER_WORLD_BILLBOARD},
                 {2, 0, KRT_Particle::RENDER_CONTAINER}};
    for (const auto& c : cases) {
        auto e = Emitter();
        // The mode is read after an update, once both settings are in place. Reference 1 selects
        // the world modes and the two other values used here the container ones; a billboard value
        // of 5 counts as on just as 1 does.
        e->SetReference(c.reference);
        e->SetBillboard(c.billboard);
        Update(*e, 0.02f); // no camera: billboard angles are left alone
        EXPECT_EQ(e->GetRenderMode(), c.mode) << c.reference << "," << c.billboard;
        EXPECT_EQ(e->GetBillboardAngle(), 0.0f);
    }
}

TEST(ParticleEmitter, BillboardAnglesComeFromTheCamera) {
    const struct {
        KRT_Vector3D orientation; // tilt, pan, twist
        float angle, twist;
    } cases[] = {{{0, 0, 0}, 0.0f, 0.0f}, {{0, 0, 30}, 0.0f, 30.0f}, {{0, 90, 0}, -90.0f, 0.0f}};
    // Panning the camera by 90 degrees gives a billboard angle of -90, so the angle runs against
    // the pan. The twist is compared by magnitude alone, which leaves its sign open.
    for (const auto& c : cases) {
        auto camera = std::make_shared<KRT_Camera>();
        camera->SetOrientation(c.orientation);
        camera->FinalConstruct();
        auto e = Emitter();
        e->SetBillboard(1);
        KRT_Matrix world = KRT_Matrix::IDENTITY;
        e->UpdateParticle(nullptr, &world, camera, 0.02f);
        EXPECT_NEAR(e->GetBillboardAngle(), c.angle, 1e-3f) << c.orientation.y;
        EXPECT_NEAR(std::fabs(e->GetBillboardTwist()), c.twist, 1e-3f) << c.orientation.z;
    }
}

TEST(ParticleEmitter, TablesAreZeroedThenFilledWithWhatFits) {
    KRT_Particle e(true);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    e.SetColorBandTable(six, 6);
    EXPECT_EQ(e.GetColorBandTable()[0], 1);
    EXPECT_EQ(e.GetColorBandTable()[5], 6);
    for (size_t i = 6; i < KRT_Particle::COLOR_BAND_BYTES; ++i)
        ASSERT_EQ(e.GetColorBandTable()[i], 0) << i;

    // The source is 100 bytes longer than the table. The last table byte must be filled, and the
    // copy has to stop there.
    std::vector<uint8_t> big(KRT_Particle::COLOR_BAND_BYTES + 100, 9);
    e.SetColorBandTable(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(e.GetColorBandTable()[KRT_Particle::COLOR_BAND_BYTES - 1], 9);
    // A null source still clears the table: the 9s written just before must be gone. A negative
    // size likewise copies nothing from a valid source.
    e.SetColorBandTable(nullptr, 50);
    EXPECT_EQ(e.GetColorBandTable()[0], 0);
    e.SetColorBandTable(six, -3);
    EXPECT_EQ(e.GetColorBandTable()[0], 0);

    std::vector<float> curve(KRT_Particle::ALPHA_CURVE_ENTRIES + 10, 0.5f);
    // Eight bytes are two floats, so entries 0 and 1 are filled and entry 2 stays zero.
    e.SetAlphaCurveTable(curve.data(), 8);
    EXPECT_EQ(e.GetAlphaCurveTable()[1], 0.5f);
    EXPECT_EQ(e.GetAlphaCurveTable()[2], 0.0f);
    e.SetAlphaCurveTable(curve.data(), static_cast<int>(curve.size() * sizeof(float)));
    EXPECT_EQ(e.GetAlphaCurveTable()[KRT_Particle::ALPHA_CURVE_ENTRIES - 1], 0.5f);
}

TEST(ParticleEmitter, PropertyCodesAgreeWithThePropertyTable) {
    KRT_Particle e(true);
    // Both pointers start out non-null, aimed at this variable, so a null afterwards proves that
    // GetDataPointer wrote it. Were they null from the start, a code that the function ignored
    // would look the same as one it had answered.
    int garbage = 0;
    for (uint32_t code = 0; code < 300; ++code) {
        void* value = &garbage;
        bool* changed = reinterpret_cast<bool*>(&garbage);
        e.GetDataPointer(code, value, changed);
        EXPECT_EQ(changed, nullptr) << code;
        // The emitter must offer a value pointer for exactly those codes that the property table
        // lists for this object type. A property added on one side alone fails here with its code.
        EXPECT_EQ(value != nullptr, GetPropertyField(PARTICLE, code).has_value()) << code;
    }
    const struct {
        uint32_t code;
        float (KRT_Particle::*get)() const;
    } floats[] = {
        {107, &KRT_Particle::GetBirthRate},         {108, &KRT_Particle::GetSizeBirthX},
        {109, &KRT_Particle::GetSizeDeathX},        {110, &KRT_Particle::GetSizeBirthY},
        {111, &KRT_Particle::GetSizeDeathY},        {116, &KRT_Particle::GetLifeTime},
        {124, &KRT_Particle::GetOpeningAngleTwist}, {129, &KRT_Particle::GetGravity},
        {132, &KRT_Particle::GetTurbulenceZ},       {136, &KRT_Particle::GetAirResistance},
        {137, &KRT_Particle::GetSizeBirthSpreadX},  {140, &KRT_Particle::GetSizeDeathSpreadY}};
    // Each value depends on its code, for example 147 for code 107 and 148 for code 108. Writing
    // through the pointer and reading through the getter shows that both reach the same field, not
    // merely that the pointer is valid.
    for (const auto& f : floats) {
        void* value = nullptr;
        bool* changed = nullptr;
        e.GetDataPointer(f.code, value, changed);
        ASSERT_NE(value, nullptr);
        *static_cast<float*>(value) = 40.0f + f.code;
        EXPECT_EQ((e.*f.get)(), 40.0f + f.code) << f.code;
    }
    void* value = nullptr;
    bool* changed = nullptr;
    // The particle count is an integer field, so it is written through an int pointer, apart from
    // the float properties above.
    e.GetDataPointer(106, value, changed);
    *static_cast<int*>(value) = 12;
    EXPECT_EQ(e.GetNumberOfParticle(), 12);
}

TEST(ParticleSimulation, FirstBirthOnThirteenthUpdateAtRateFour) {
    auto e = Emitter();
    // A rate of 4 means one birth every 0.25 s, and the accumulator counts seconds. Twelve frames
    // of 0.02 s reach 0.24, which is too little; the thirteenth reaches 0.26, one particle is born
    // and 0.01 remains.
    e->SetBirthRate(4.0f);
    for (int frame = 1; frame <= 12; ++frame) {
        Update(*e, 0.02f);
        ASSERT_EQ(e->GetActiveParticleCount(), 0) << frame;
    }
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetActiveParticleCount(), 1);
    EXPECT_NEAR(e->GetBirthAccumulator(), 0.01f, 1e-5f);
}

TEST(ParticleSimulation, FrameTimesAreLimitedAndNonPositiveOnesChangeNothing) {
    auto e = Emitter();
    e->SetBirthRate(60.0f);
    // The 0.05 s frame is cut to a step of 0.02. At 60 per second a birth is due about every
    // 0.0167 s, so one particle appears; an uncut frame would have made about three due.
    Update(*e, 0.05f);
    EXPECT_DOUBLE_EQ(e->GetSimulationStep(), 0.02);
    const int alive = e->GetActiveParticleCount();
    EXPECT_EQ(alive, 1);
    // NaN fails every ordered comparison, so a check written as "less than or equal to zero" would
    // let it through. For each of these times the step must be 0, and the living particle keeps
    // its count and its age of 0.02.
    for (float t : {-1.0f, 0.0f, kNaN, -std::numeric_limits<float>::infinity()}) {
        Update(*e, t);
        EXPECT_EQ(e->GetSimulationStep(), 0.0);
        EXPECT_EQ(e->GetActiveParticleCount(), alive);
        EXPECT_EQ(e->GetActiveHead()->GetAge(), 0.02f);
    }
    // Before the first frame the engine reports -1.
    KRT_Particle::SetLastFrameTime(-1.0f);
    KRT_Matrix world = KRT_Matrix::IDENTITY;
    // The frame time argument is left out here, the case for which the static last frame time was
    // set. The update must still report success and leave the living particle in place.
    EXPECT_TRUE(e->UpdateParticle(nullptr, &world, nullptr));
    EXPECT_EQ(e->GetActiveParticleCount(), alive);
}

TEST(ParticleSimulation, BoxSpawnStaysInsideItsRanges) {
    // A fixed seed makes the extreme positions checked at the end repeatable.
    std::srand(7);
    auto e = Emitter();
    // The pool must hold as many particles as one frame makes due; a smaller one would cap the
    // births below 500.
    e->SetNumberOfParticle(500);
    e->SetBirthRate(25000.0f); // 500 per 0.02 s frame
    e->SetSpawnRangeX(2.0f);
    e->SetSpawnRangeZ(4.0f);
    Update(*e, 0.02f);
    ASSERT_EQ(e->GetActiveParticleCount(), 500);
    // Each minimum starts at the upper limit of its range and each maximum at the lower one, so
    // real positions replace them.
    float minX = 1, maxX = -1, minZ = 2, maxZ = -2;
    for (auto p = e->GetActiveHead(); p; p = p->GetNext()) {
        // Ranges are full widths centred on the emitter, with the upper end excluded: 2 gives -1
        // up to but not including 1, and 4 gives -2 up to 2. The y range was never set, so y is
        // exactly 0.
        const KRT_Vector3D& v = p->GetPosition(); // speed 0: still where it was born
        EXPECT_GE(v.x, -1.0f);
        EXPECT_LT(v.x, 1.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_GE(v.z, -2.0f);
        EXPECT_LT(v.z, 2.0f);
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
    }
    // Staying inside the limits would also hold if all particles were born at the centre. With 500
    // births the extremes must come within a tenth of each half range, so the whole box is in use.
    EXPECT_LT(minX, -0.9f);
    EXPECT_GT(maxX, 0.9f);
    EXPECT_LT(minZ, -1.8f);
    EXPECT_GT(maxZ, 1.8f);
}

TEST(ParticleSimulation, ClosedConeFliesUpAndFullAirResistanceStopsAfterBirth) {
    std::srand(3);
    auto e = Emitter();
    e->SetBirthRate(60.0f);
    e->SetInitialSpeed(50.0f);
    e->SetAirResistance(1000.0f);
    Update(*e, 0.02f);
    ASSERT_EQ(e->GetActiveParticleCount(), 1);
    auto p = e->GetActiveHead();
    // Speed 50 x average step 0.02 = 1 unit per frame, along +y, applied once.
    EXPECT_NEAR(p->GetPosition().x, 0.0f, 1e-6f);
    EXPECT_NEAR(p->GetPosition().y, 1.0f, 1e-6f);
    EXPECT_NEAR(p->GetPosition().z, 0.0f, 1e-6f);
    // The birth frame moves the particle first and then lets the resistance take its speed, which
    // is why it has travelled one unit and yet has no velocity left.
    EXPECT_EQ(p->GetVelocity(), KRT_Vector3D(0, 0, 0));
    // Further births are stopped so that only the first particle is followed through the next
    // frames.
    e->SetBirthRate(0.0f);
    Update(*e, 0.02f, 3);
    EXPECT_NEAR(p->GetPosition().y, 1.0f, 1e-6f);

    // Control without air resistance: the birth frame and two more frames move the particle one
    // unit each, 3 in total.
    auto free = Emitter();
    free->SetBirthRate(60.0f);
    free->SetInitialSpeed(50.0f);
    Update(*free, 0.02f);
    free->SetBirthRate(0.0f);
    Update(*free, 0.02f, 2);
    EXPECT_NEAR(free->GetActiveHead()->GetPosition().y, 3.0f, 1e-5f);
}

TEST(ParticleSimulation, ParticlesDieWhenAgePassesLifeAndAreRecycled) {
    auto e = Emitter();
    e->SetNumberOfParticle(5);
    e->SetLifeTime(0.05f);
    e->SetBirthRate(60.0f); // one per 0.02 s frame, the accumulator carrying the rest
    std::vector<int> alive;
    for (int frame = 0; frame < 20; ++frame) {
        Update(*e, 0.02f);
        alive.push_back(e->GetActiveParticleCount());
        // A dead particle goes back to the inactive list instead of being lost, so the two lists
        // add up to the pool size after every frame.
        EXPECT_EQ(e->GetActiveParticleCount() + e->GetInactiveParticleCount(), 5);
        for (auto p = e->GetActiveHead(); p; p = p->GetNext())
            EXPECT_LE(p->GetAge(), p->GetLife());
    }
    // A particle lives for ages 0.02 and 0.04, and dies at 0.06 before it is moved again.
    for (size_t f = 5; f < alive.size(); ++f)
        EXPECT_LE(alive[f], 3) << f;
    // At 60 per second 1.2 births fall due per frame, so any two successive frames bring two or
    // three. Particles live through two frames, which gives the steady count of 2 to 3. The first
    // five frames are left out of the upper check as the start-up phase.
    EXPECT_GE(alive.back(), 2);
}

TEST(ParticleSimulation, PoolFollowsTheCountWithinTheBufferCapacity) {
    auto e = Emitter();
    e->SetNumberOfParticle(10);
    e->SetBirthRate(1000.0f); // 20 due per frame: the pool runs out
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetActiveParticleCount(), 10);
    EXPECT_EQ(e->GetCreatedParticleCount(), 10);
    EXPECT_LT(e->GetBirthAccumulator(), 0.001f); // reduced as if all were born

    // All ten particles are active and far from their end, so shrinking to 3 has to take living
    // ones away as well as idle ones. Raising the count again refills the pool at the next update.
    e->SetNumberOfParticle(3);
    e->SetBirthRate(0.0f);
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetActiveParticleCount() + e->GetInactiveParticleCount(), 3);
    e->SetNumberOfParticle(10);
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetActiveParticleCount() + e->GetInactiveParticleCount(), 10);

    // Counts from scene files or channels never exceed the shared buffers.
    e->SetNumberOfParticle(50000);
    EXPECT_EQ(e->GetNumberOfParticle(), KRT_Particle::MAX_PARTICLES);
    e->SetNumberOfParticle(-4);
    EXPECT_EQ(e->GetNumberOfParticle(), 0);
    void* value = nullptr;
    bool* changed = nullptr;
    // Writing through the property pointer bypasses the limits in SetNumberOfParticle, so
    // UpdateParticle has to limit the count itself, both above the buffers' capacity and below
    // zero.
    e->GetDataPointer(106, value, changed);
    *static_cast<int*>(value) = 2000000000;
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetCreatedParticleCount(), KRT_Particle::MAX_PARTICLES);
    *static_cast<int*>(value) = -5;
    Update(*e, 0.02f);
    EXPECT_EQ(e->GetCreatedParticleCount(), 0);
    EXPECT_EQ(e->GetActiveParticleCount() + e->GetInactiveParticleCount(), 0);
}

TEST(ParticleSimulation, NaNParametersStayWithTheirParticles) {
    auto e = Emitter();
    e->SetNumberOfParticle(4);
    e->SetBirthRate(kNaN);
    Update(*e, 0.02f, 3);
    EXPECT_EQ(e->GetActiveParticleCount(), 0);
    // A NaN added to the accumulator would stay there and spoil each later birth, even after the
    // rate is valid again.
    EXPECT_EQ(e->GetBirthAccumulator(), 0.0f);

    e->SetBirthRate(50.0f);
    // Age greater than NaN is false, so a plain comparison would never end these particles. All
    // four must be back in the inactive list.
    e->SetLifeTime(kNaN); // such particles end at once instead of living forever
    Update(*e, 0.02f, 5);
    EXPECT_EQ(e->GetActiveParticleCount(), 0);
    EXPECT_EQ(e->GetInactiveParticleCount(), 4);

    e->SetLifeTime(1.0f);
    e->SetOpeningAngleX(400.0f); // beyond a half turn
    e->SetOpeningAngleZ(400.0f);
    e->SetInitialSpeed(10.0f);
    Update(*e, 0.02f, 3);
    // Without a living particle the loop below would check nothing and pass.
    ASSERT_GT(e->GetActiveParticleCount(), 0);
    for (auto p = e->GetActiveHead(); p; p = p->GetNext())
        EXPECT_TRUE(std::isfinite(p->GetPosition().x) && std::isfinite(p->GetPosition().y));
    EXPECT_TRUE(std::isfinite(e->GetBirthAccumulator()));
}

TEST(ParticleBuffers, SixVerticesAndColoursPerListedParticle) {
    auto e = Emitter();
    e->SetUseArray(1);
    std::vector<uint8_t> band(KRT_Particle::COLOR_BAND_BYTES);
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<uint8_t>(i / 3);
    e->SetColorBandTable(band.data(), static_cast<int>(band.size()));
    Update(*e, 0.02f); // allocates the shared buffers

    std::vector<CSortCell> cells;
    const float ages[3] = {0.0f, 0.25f, 1.0f};
    // These particles are made by hand and belong to no pool. Handed over as the sorted list, they
    // let the test choose position, size and age exactly; each has a different width, so mixed-up
    // particles show.
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_shared<KRT_Particle>(false);
        p->SetPosition({float(i), 10.0f, -2.0f});
        p->SetHalfSize(0.5f + i, 0.25f);
        p->SetAgeAndLife(ages[i], 1.0f);
        cells.push_back({p, 0});
    }
    e->SetSortedList(cells);
    e->FillArrays(0.5f);
    ASSERT_EQ(e->GetVertexCount(), 18);
    const float* v = e->GetVertexDataPtr();
    const float* t = e->GetTextureCoordDataPtr();
    const uint8_t* c = e->GetColorDataPtr();
    ASSERT_TRUE(v && t && c);
    // Texture coordinates follow the vertex order 0, 2, 3, 0, 3, 1 over the corners top left, top
    // right, bottom left, bottom right. The top edge has v = 1 and the bottom edge v = 0.
    const float uv[12] = {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const float w = 0.5f + i, h = 0.25f;
        const float corner[4][2] = {{-w, h}, {w, h}, {-w, -h}, {w, -h}};
        const int order[6] = {0, 2, 3, 0, 3, 1};
        for (int k = 0; k < 6; ++k) {
            // Vertices are packed without gaps, six per particle, with 3 floats of position, 2 of
            // texture coordinates and 4 colour bytes. Vertex 2 of particle 1 is number 8, so its
            // position starts at float 24.
            const float* vertex = v + (i * 6 + k) * 3;
            EXPECT_FLOAT_EQ(vertex[0], corner[order[k]][0] + i);
            EXPECT_FLOAT_EQ(vertex[1], corner[order[k]][1] + 10.0f);
            EXPECT_FLOAT_EQ(vertex[2], -2.0f);
            EXPECT_EQ(t[(i * 6 + k) * 2], uv[k * 2]);
            EXPECT_EQ(t[(i * 6 + k) * 2 + 1], uv[k * 2 + 1]);
            const uint8_t* rgba = c + (i * 6 + k) * 4;
            const int entry = static_cast<int>(1024 * ages[i]);
            EXPECT_EQ(rgba[0], static_cast<uint8_t>(entry)) << i;
            EXPECT_EQ(rgba[3], 127); // int(255 x 0.5 x 1.0)
        }
    }
}

TEST(ParticleBuffers, RenderListsTheActiveParticlesAndDestructionFreesThem) {
    std::weak_ptr<KRT_Particle> someParticle;
    {
        auto e = Emitter();
        e->SetBirthRate(150.0f);
        Update(*e, 0.02f, 5);
        // The list of cells is built from the active particles here, so Sort has to run after the
        // updates and before the cells are read. One index past the last cell gives null.
        e->Sort();
        EXPECT_EQ(e->GetCurrentNumberOfParticle(), e->GetActiveParticleCount());
        ASSERT_GT(e->GetCurrentNumberOfParticle(), 0);
        EXPECT_EQ(e->GetSortedCellPtr(0)->m_spParticle, e->GetActiveHead());
        EXPECT_EQ(e->GetSortedCellPtr(e->GetCurrentNumberOfParticle()), nullptr);
        // A weak pointer does not keep the particle alive. Once the emitter is gone it must have
        // expired; a strong reference left in a list or a cycle between neighbours would hold it.
        someParticle = e->GetActiveHead();
    }
    EXPECT_TRUE(someParticle.expired());
}

} // namespace

} // namespace KRT_Particle_test
