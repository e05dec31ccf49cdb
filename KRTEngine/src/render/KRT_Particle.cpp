/*
 * Simulates a particle emitter and turns its live particles into quads for the graphics device.
 * One class plays two roles: an emitter holds the settings, the colour and alpha tables and a
 * pool, while the pool's members are plain particles that move between an active and an inactive
 * linked list. An update resizes the pool, refreshes matrices and billboard angles, releases the
 * births that are due, then ages and moves the active particles. Drawing snapshots the active list
 * and, in array mode, writes into buffers shared by all emitters, so no other emitter may fill
 * them between one emitter's fill and its draw call. Velocity, spin and size change are stored per
 * frame, not per unit of time.
 */
#include "render/KRT_Particle.h"

#include "KRTAssert.h"
#include "math/KRT_Angles.h"
#include "render/KRT_IGraphics.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_IVisitor.h"
#include "scene/KRT_Transformation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

namespace particlebuffers {

constexpr size_t kCapacity = KRT_Particle::MAX_PARTICLES;

// One set for every emitter: each emitter fills and hands them to the device in turn.
struct Shared {
    // One entry per particle, holding the positions of its six vertices as 18 floats.
    std::vector<BillboardPos> billboardPos;
    // Twelve floats per particle: a u and v for each of six vertices. The values are the same for
    // every particle, so they are written once and kept.
    std::vector<float> texCoords;
    // Twenty-four bytes per particle: RGBA for each of six vertices.
    std::vector<uint8_t> colors;
    bool texCoordsFilled = false;
    // Ring of the last ten steps in which particles were born. A zero marks an empty slot and is
    // left out of the average in NewParticle.
    float deltaTimes[10] = {};
    int deltaTimeIndex = 0;
};

Shared& Get() {
    static Shared shared;
    return shared;
}

// Sizes the three buffers together, so a non-empty position buffer stands for all of them. They
// are made at full capacity and never resized here, which keeps the views taken in FillArrays
// valid.
void Allocate(Shared& shared) {
    if (shared.billboardPos.empty()) {
        shared.billboardPos.resize(kCapacity);
        shared.texCoords.resize(kCapacity * 12);
        shared.colors.resize(kCapacity * 24);
    }
}

// Whether a buffer of `size` entries covers six vertices of `perVertex` entries for each of
// `particles` particles.
bool Covers(size_t size, int particles, int perVertex) {
    // The product is formed in 64 bits so a large count cannot wrap to a small one. For example,
    // 100 particles with 3 entries per vertex need 100 x 6 x 3 = 1800 entries. A count of zero is
    // not covered, so the data getters return null for it.
    return particles > 0 && uint64_t{size} >= uint64_t(particles) * 6u * uint64_t(perVertex);
}

} // namespace particlebuffers

namespace particlemath {

// A fresh draw in [0, 1) from the C library generator.
double Uniform() {
    return static_cast<double>(std::rand()) * (1.0 / 2147483648.0);
}

// int(last x age / life), kept inside the table whatever age and life hold.
size_t AgeIndex(float age, float life, size_t last) {
    // The tests here are negated so that NaN takes the early return as well. For example, age 1,
    // life 4 and last 63 give 15.75, hence index 15.
    if (!(life > 0.0f))
        return 0;
    const float r = static_cast<float>(last) * age / life;
    if (!(r > 0.0f))
        return 0;
    if (r >= static_cast<float>(last))
        return last;
    return static_cast<size_t>(r);
}

// A colour byte truncated toward zero; NaN and values below 0 give 0.
uint8_t ColorByte(float value) {
    // The limits are tested before the cast because converting a float outside the byte's range is
    // undefined behaviour. For example, 127.5 gives 127.
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<uint8_t>(value);
}

} // namespace particlemath

std::atomic<uint32_t> KRT_Particle::uiIdCounter{0};
// Starts at -1 to mean that no frame has been timed yet; UpdateParticle turns it into a step of
// zero.
std::atomic<float> KRT_Particle::s_fLastFrameTime{-1.0f};

// An emitter gets both tables at full length straight away, so lookups by age stay in range even
// if no table is ever set. Pool particles are made with false and carry no tables.
KRT_Particle::KRT_Particle(bool emitter) : KRT_Drawable(DRAWABLE_PARTICLE), m_bEmitter(emitter) {
    m_iId = uiIdCounter.fetch_add(1);
    if (m_bEmitter) {
        m_achColorBand.assign(COLOR_BAND_BYTES, 0);
        m_afAlphaCurve.assign(ALPHA_CURVE_ENTRIES, 0.0f);
    }
}

KRT_Particle::~KRT_Particle() {
    // The particles link each other with shared references; unlink them so they can go.
    m_aSortedList.clear();
    m_aSpare.clear();
    // The pool refers to every particle, whether active, inactive or spare, so this loop reaches
    // each link. Neighbours hold each other through next and previous, and such a cycle would keep
    // them alive after the pool is cleared.
    for (const auto& particle : m_aPool) {
        particle->m_spNext.reset();
        particle->m_spPrevious.reset();
    }
    m_spActiveHead.reset();
    m_spInactiveHead.reset();
    m_aPool.clear();
}

// SharedAs hands out a shared reference to this object, so the particle must itself be owned by a
// shared pointer.
void KRT_Particle::Accept(KRT_IVisitor& visitor) {
    visitor.VisitParticle(SharedAs<KRT_Particle>());
}

uint64_t KRT_Particle::GetDrawnVertexCount() const {
    return m_iCurrentNumberOfParticle > 0 ? uint64_t{6} * m_iCurrentNumberOfParticle : 0;
}

// Maps an animation target code to the address of the setting it drives. Code 106 yields an int
// and 107 to 140 yield floats, so the caller must write the matching type; any other code leaves
// the value null. The order of the table is the mapping: code 109 is index 2, m_fSizeDeathX.
// Writes through these pointers bypass the setters, which is why ResizePool clamps the particle
// count again.
void KRT_Particle::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    changed = nullptr;
    value = nullptr;
    float* const floats[] = {
        &m_fBirthRate,        &m_fSizeBirthX,        &m_fSizeDeathX,       &m_fSizeBirthY,
        &m_fSizeDeathY,       &m_fRotStart,          &m_fRotStartSpread,   &m_fRotChange,
        &m_fRotChangeSpread,  &m_fLifeTime,          &m_fLifeTimeSpread,   &m_fSpawnRangeX,
        &m_fSpawnRangeY,      &m_fSpawnRangeZ,       &m_fSpawnOffset,      &m_fOpeningAngleX,
        &m_fOpeningAngleZ,    &m_fOpeningAngleTwist, &m_fInitialSpeed,     &m_fInitialSpeedSpread,
        &m_fInitialSpeedRotX, &m_fInitialSpeedRotZ,  &m_fGravity,          &m_fTurbulenceX,
        &m_fTurbulenceY,      &m_fTurbulenceZ,       &m_fWindForce,        &m_fWindRotX,
        &m_fWindRotZ,         &m_fAirResistance,     &m_fSizeBirthSpreadX, &m_fSizeBirthSpreadY,
        &m_fSizeDeathSpreadX, &m_fSizeDeathSpreadY,
    };
    // Ties the table's length to the code range, so adding or dropping an entry without changing
    // the range fails to compile.
    static_assert(std::size(floats) == 140 - 107 + 1);
    if (code == 106)
        value = &m_iNumberOfParticle;
    else if (code >= 107 && code <= 140)
        value = floats[code - 107];
}

void KRT_Particle::SetNumberOfParticle(int value) {
    m_iNumberOfParticle = std::clamp(value, 0, MAX_PARTICLES);
}

// The argument is ignored and the setting stays 0; Sort keeps the order of the active list.
void KRT_Particle::SetSortByDepth(int) {
    m_iSortByDepth = 0;
}

// The argument is ignored and the setting becomes 1, which makes Render switch depth writes off
// around its draw.
void KRT_Particle::SetDisableDepthWrite(int) {
    m_iDisableDepthWrite = 1;
}

void KRT_Particle::SetColorBandTable(const uint8_t* bytes, int length) {
    // The table is zeroed at full length first, so a short input leaves black entries at the end
    // and a null input leaves the whole band black.
    m_achColorBand.assign(COLOR_BAND_BYTES, 0);
    if (bytes && length > 0)
        std::memcpy(m_achColorBand.data(), bytes,
                    std::min<size_t>(static_cast<size_t>(length), COLOR_BAND_BYTES));
}

// The length counts bytes, not floats: 16 copies four values. Input beyond the table is cut off,
// and entries that are not supplied stay at zero alpha.
void KRT_Particle::SetAlphaCurveTable(const float* values, int length) {
    m_afAlphaCurve.assign(ALPHA_CURVE_ENTRIES, 0.0f);
    if (values && length > 0)
        std::memcpy(m_afAlphaCurve.data(), values,
                    std::min<size_t>(static_cast<size_t>(length), ALPHA_CURVE_BYTES));
}

// Counts by walking the links, so the cost grows with the list.
int KRT_Particle::GetActiveParticleCount() const {
    int count = 0;
    for (auto p = m_spActiveHead; p; p = p->m_spNext)
        ++count;
    return count;
}

int KRT_Particle::GetInactiveParticleCount() const {
    int count = 0;
    for (auto p = m_spInactiveHead; p; p = p->m_spNext)
        ++count;
    return count;
}

// ---- lists -------------------------------------------------------------------------------

void KRT_Particle::UnhookFromList(KRT_Particle& particle) {
    // The neighbours are joined to each other before the particle's own links are dropped, since
    // those links are the only way to find them. The list heads are not touched here: a caller
    // that unhooks the first particle must move the head on beforehand. Something else, here the
    // pool, must keep the particle alive meanwhile.
    if (particle.m_spPrevious)
        particle.m_spPrevious->m_spNext = particle.m_spNext;
    if (particle.m_spNext)
        particle.m_spNext->m_spPrevious = particle.m_spPrevious;
    particle.m_spNext.reset();
    particle.m_spPrevious.reset();
}

// Expects a particle that is in no list, because its links are overwritten without telling any old
// neighbours.
void KRT_Particle::PushFront(std::shared_ptr<KRT_Particle>& head,
                             const std::shared_ptr<KRT_Particle>& particle) {
    particle->m_spPrevious.reset();
    particle->m_spNext = head;
    if (head)
        head->m_spPrevious = particle;
    head = particle;
}

// The argument must not be the head pointer itself but a separate copy: advancing the head would
// otherwise change which particle the reference names. The head moves on before the unhooking,
// which clears the particle's next link.
void KRT_Particle::MoveToActive(const std::shared_ptr<KRT_Particle>& particle) {
    if (particle == m_spInactiveHead)
        m_spInactiveHead = particle->m_spNext;
    UnhookFromList(*particle);
    PushFront(m_spActiveHead, particle);
}

// Mirror of MoveToActive, with the same need for a separate copy of the pointer.
void KRT_Particle::MoveToInactive(const std::shared_ptr<KRT_Particle>& particle) {
    if (particle == m_spActiveHead)
        m_spActiveHead = particle->m_spNext;
    UnhookFromList(*particle);
    PushFront(m_spInactiveHead, particle);
}

// ---- update ------------------------------------------------------------------------------

void KRT_Particle::Init() {
    // Runs once per emitter, though the buffers it prepares are shared. The step history is shared
    // as well, so an emitter's first update clears it for all of them.
    particlebuffers::Shared& shared = particlebuffers::Get();
    particlebuffers::Allocate(shared);
    std::fill(shared.colors.begin(), shared.colors.end(), uint8_t{0xFF});
    if (!shared.texCoordsFilled) {
        // Six u, v pairs in the vertex order of kOrder in BuildParticleVertices: top left (0, 1),
        // bottom left (0, 0), bottom right (1, 0), then top left, bottom right, top right.
        // Changing one order requires changing the other.
        static constexpr float kQuad[12] = {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1};
        for (size_t i = 0; i < particlebuffers::kCapacity; ++i)
            std::memcpy(&shared.texCoords[i * 12], kQuad, sizeof kQuad);
        shared.texCoordsFilled = true;
    }
    for (KRT_Vector3D& corner : m_avCorner)
        corner.z = 0.0f;
    std::fill(std::begin(shared.deltaTimes), std::end(shared.deltaTimes), 0.0f);
    shared.deltaTimeIndex = 0;
    m_bInitialized = true;
}

bool KRT_Particle::UpdateParticle(std::shared_ptr<KRT_Container> container, KRT_Matrix* worldMatrix,
                                  std::shared_ptr<KRT_Camera> camera) {
    return UpdateParticle(std::move(container), worldMatrix, std::move(camera), GetLastFrameTime());
}

bool KRT_Particle::UpdateParticle(std::shared_ptr<KRT_Container> container, KRT_Matrix* worldMatrix,
                                  std::shared_ptr<KRT_Camera> camera, float frameTime) {
    KRT_ASSERT(worldMatrix);
    if (!m_bInitialized)
        Init();
    // Before the first frame the engine reports -1; no time, no motion.
    double step = frameTime;
    // The negated test also turns a NaN frame time into zero.
    if (!(step > 0.0))
        step = 0.0;
    // Long frames are cut short, so a frame time of 0.1 advances the simulation by 0.02. This
    // limits the burst of births and the jump in age after a stall.
    step = std::min(step, 0.02);
    UpdateSimulation(container, worldMatrix, camera, step);
    return true;
}

// Brings the number of particles in the two lists to the wanted count. m_iCreatedParticles counts
// those in the lists, while the pool also contains the spares that were taken out earlier.
void KRT_Particle::ResizePool() {
    int target = std::clamp(m_iNumberOfParticle, 0, MAX_PARTICLES);
    // New particle objects only as far as the scene's budget grants them (it logs what it
    // refuses); the pool keeps what it made until the emitter goes.
    const auto made = static_cast<int>(m_aPool.size());
    // The budget is asked just for objects beyond those already made. With 100 made, 150 wanted
    // and 20 granted, the target becomes 120. A refused remainder is asked for again on the next
    // update.
    if (target > made)
        target =
            made + static_cast<int>(m_particleCharge.Grow(static_cast<uint64_t>(target - made)));
    while (m_iCreatedParticles < target) {
        std::shared_ptr<KRT_Particle> particle;
        // Spares come first: they already sit in the pool and were paid for when they were made.
        if (!m_aSpare.empty()) {
            particle = std::move(m_aSpare.back());
            m_aSpare.pop_back();
        } else {
            particle = std::make_shared<KRT_Particle>(false);
            m_aPool.push_back(particle);
        }
        PushFront(m_spInactiveHead, particle);
        ++m_iCreatedParticles;
    }
    while (m_iCreatedParticles > target) {
        // Shrinking takes idle particles first and cuts into the visible ones when none are left.
        // The reference binds to the chosen head so that the assignment below updates the right
        // list.
        std::shared_ptr<KRT_Particle>& head = m_spInactiveHead ? m_spInactiveHead : m_spActiveHead;
        KRT_ASSERT(head);
        std::shared_ptr<KRT_Particle> particle = head;
        head = particle->m_spNext;
        UnhookFromList(*particle);
        m_aSpare.push_back(std::move(particle));
        --m_iCreatedParticles;
    }
}

// Works out how to turn a flat quad towards the camera, as one rotation about an axis in the xy
// plane plus a twist about z. Render rebuilds the matrix from these stored values, so without a
// camera the previous angles stay in use.
void KRT_Particle::UpdateBillboardAngles(KRT_Camera& camera) {
    KRT_Matrix R = KRT_Matrix::IDENTITY;
    R.rotate_y(camera.Get_Pan_Absolute());
    R.rotate_x(camera.Get_Tilt_Absolute());
    R.rotate_z(camera.Get_Twist_Absolute());
    // The axis is at right angles to R's third row, (R(2, 0), R(2, 1), R(2, 2)), and to z. Its
    // length is the sine and R(2, 2) the cosine of the angle between the two; a length of 1 with
    // R(2, 2) at 0 gives -90 degrees.
    m_vBillboardAxis = KRT_Vector3D(R(2, 1), -R(2, 0), 0.0f);
    m_fBillboardAngle =
        static_cast<float>(-std::atan2(m_vBillboardAxis.length(), R(2, 2)) * 57.29577951308232);
    KRT_Matrix B = KRT_Matrix::IDENTITY;
    B.rotate(m_fBillboardAngle, m_vBillboardAxis);
    const KRT_Matrix& V = camera.ViewMatrix();
    float C = 0.0f, D = 0.0f;
    // C and D are the entries (1, 0) and (1, 1) of B times the view matrix, computed without
    // forming the whole product. They show how far the quad's y axis still leans sideways in the
    // view.
    for (unsigned long k = 0; k < 4; ++k) {
        C += B(1, k) * V(k, 0);
        D += B(1, k) * V(k, 1);
    }
    const float twist = static_cast<float>(std::atan2(std::fabs(C), D) * 57.29577951308232);
    // The angle from atan2 lies between 0 and 180 because of the fabs, and the sign of C supplies
    // its direction: C = 1, D = 0 gives 90, and C = -1 gives -90.
    m_fBillboardTwist = C > 0.0f ? twist : -twist;
}

void KRT_Particle::UpdateSimulation(const std::shared_ptr<KRT_Container>& container,
                                    KRT_Matrix* worldMatrix,
                                    const std::shared_ptr<KRT_Camera>& camera, double step) {
    // Stored first because NewParticle reads the step from here.
    m_dSimulationStep = step;
    ResizePool();
    // A reference of 1 means particles live in world space once born; any other value keeps their
    // positions in the container's space.
    if (m_iReference == 1)
        m_eRenderMode = m_iBillboard ? RENDER_WORLD_BILLBOARD : RENDER_WORLD;
    else
        m_eRenderMode = m_iBillboard ? RENDER_CONTAINER_BILLBOARD : RENDER_CONTAINER;

    // The placement is refreshed before the births, which use it to put new particles into world
    // space.
    worldMatrix->get_translation(m_vAbsPosition);
    worldMatrix->get_rotation(m_vAbsRotation);
    worldMatrix->get_scaling(m_vAbsScale);
    m_mLocalMatrix = KRT_Matrix::IDENTITY;
    if (container && container->GetTransformation())
        if (const KRT_Matrix* local = container->GetTransformation()->ComputeMatrix())
            m_mLocalMatrix = *local;
    m_mContainerMatrix = *worldMatrix;
    // Rotation and scale without translation, for turning directions; StepParticle applies it to
    // the path direction.
    m_mRotScaleMatrix = KRT_Matrix::IDENTITY;
    m_mRotScaleMatrix.rotate(m_vAbsRotation);
    m_mRotScaleMatrix.scale(m_vAbsScale);
    if (camera)
        UpdateBillboardAngles(*camera);

    // A step of zero still refreshes the matrices and billboard angles above, so a paused emitter
    // follows the container and the camera.
    if (step <= 0.0)
        return;

    // Births. Nothing is due while the rate is not a positive number.
    if (m_fBirthRate > 0.0f && std::isfinite(m_fBirthRate)) {
        const float interval = 1.0f / m_fBirthRate;
        m_fBirthAccumulator = static_cast<float>(m_fBirthAccumulator + step);
        // With a rate of 100 the interval is 0.01; an accumulator of 0.025 releases two births and
        // keeps 0.005 for later frames.
        if (m_fBirthAccumulator > interval) {
            const double due = std::floor(static_cast<double>(m_fBirthAccumulator) / interval);
            // The count is limited before the cast, as a very high rate could exceed an int.
            // Births that find no inactive particle are dropped, not postponed: the whole due time
            // is subtracted below regardless of the result.
            NewParticle(due >= MAX_PARTICLES ? MAX_PARTICLES : static_cast<int>(due));
            m_fBirthAccumulator -= static_cast<float>(due) * interval;
            // Rounding can leave the remainder slightly below zero.
            if (!(m_fBirthAccumulator >= 0.0f))
                m_fBirthAccumulator = 0.0f;
        }
    } else {
        m_fBirthAccumulator = 0.0f;
    }

    // Plain pointers: the pool owns every particle, and counting references for each one
    // every frame cost more than stepping it.
    for (KRT_Particle* particle = m_spActiveHead.get(); particle;) {
        // Read before the particle can be retired, because MoveToInactive relinks its next pointer
        // into the other list.
        KRT_Particle* const next = particle->m_spNext.get();
        particle->m_fAge = static_cast<float>(particle->m_fAge + step);
        // Written so that a life of NaN ends too.
        if (!(particle->m_fAge <= particle->m_fLife))
            MoveToInactive(particle->SharedAs<KRT_Particle>());
        else
            StepParticle(*particle, step);
        particle = next;
    }
}

void KRT_Particle::StepParticle(KRT_Particle& p, double step) {
    // Without arrays, colour and alpha are stored on the particle itself; with arrays, FillArrays
    // looks them up when drawing.
    if (!m_iUseArray) {
        const size_t band = particlemath::AgeIndex(p.m_fAge, p.m_fLife, COLOR_BAND_ENTRIES - 1);
        p.SetColor(m_achColorBand[band * 3], m_achColorBand[band * 3 + 1],
                   m_achColorBand[band * 3 + 2]);
        p.m_fAlpha =
            255.0f *
            m_afAlphaCurve[particlemath::AgeIndex(p.m_fAge, p.m_fLife, ALPHA_CURVE_ENTRIES - 1)];
    }
    // No step factor here: BirthParticle has already scaled the velocity to a distance per frame.
    p.m_vPosition += p.m_vVelocity;

    const float turbulence[3] = {m_fTurbulenceX, m_fTurbulenceY, m_fTurbulenceZ};
    for (unsigned long axis = 0; axis < 3; ++axis) {
        if (turbulence[axis] == 0.0f)
            continue;
        // The jitter spans -T/2 to T/2. With a step of 0.02, scale 1 and turbulence 5, T is 1 and
        // the particle shifts by up to 0.5 either way.
        const double T = 10.0 * step * m_vAbsScale[axis] * turbulence[axis];
        p.m_vPosition[axis] =
            static_cast<float>(p.m_vPosition[axis] + (T * particlemath::Uniform() - T / 2.0));
    }

    KRT_Vector3D windStep;
    if (m_fWindForce != 0.0f) {
        // Wind shifts the position and leaves the velocity alone, so its push does not build up.
        // The shift is kept for the path direction below.
        windStep = CalculateWindForce() * static_cast<float>(step);
        p.m_vPosition += windStep;
    }
    if (m_fGravity != 0.0f) {
        double pull = -m_fGravity * step;
        // World-space particles no longer pass through the container's scale, so it is applied to
        // the pull here.
        if (m_iReference == 1)
            pull *= m_vAbsScale.y;
        p.m_vVelocity.y = static_cast<float>(p.m_vVelocity.y + pull);
    }
    // Drag acts once per frame whatever its length: a resistance of 50 keeps 0.95 of the velocity.
    const float keep = 1.0f - m_fAirResistance / 1000.0f;
    if (keep != 1.0f)
        p.m_vVelocity *= keep;
    p.m_fRotation += p.m_fRotationChange;

    if (m_iRotFollowPath) {
        // The wind's shift is added because the velocity lacks it, though it is part of the
        // visible motion.
        KRT_Vector3D d = p.m_vVelocity + windStep;
        // In this mode the velocity is in container space while the quad is built in world space,
        // so the direction is turned to match.
        if (m_eRenderMode == RENDER_CONTAINER_BILLBOARD)
            d *= m_mRotScaleMatrix;
        d.z = 0.0f;
        d.normalize();
        p.m_fPathRotation =
            angle_from_sincos(d.x, d.y) * static_cast<float>(-180.0 / std::numbers::pi);
    } else {
        p.m_fPathRotation = 0.0f;
    }
    p.m_fHalfWidth += p.m_fHalfWidthChange;
    p.m_fHalfHeight += p.m_fHalfHeightChange;
}

// Wind is a vector along x, turned by the two wind angles. World-space particles get the
// container's scale here.
KRT_Vector3D KRT_Particle::CalculateWindForce() const {
    KRT_Matrix M = KRT_Matrix::IDENTITY;
    M.rotate_x(m_fWindRotX);
    M.rotate_z(m_fWindRotZ);
    KRT_Vector3D wind = KRT_Vector3D(m_fWindForce, 0.0f, 0.0f) * M;
    if (m_iReference == 1) {
        wind.x *= m_vAbsScale.x;
        wind.y *= m_vAbsScale.y;
        wind.z *= m_vAbsScale.z;
    }
    return wind;
}

// Gives a unit vector around +y; a and b are in radians. With both at zero theta is a quarter turn
// and the result is (0, 1, 0). The x component is spread evenly over plus or minus a / pi, so a =
// pi / 2 keeps it within 0.5. The second angle swings the vector about x by up to b / 2 either
// way.
KRT_Vector3D KRT_Particle::RandomCone(float a, float b) const {
    double theta = std::numbers::pi / 2.0;
    if (a != 0.0f) {
        const double k = a / std::numbers::pi;
        // Opening angles beyond a half turn would leave acos's domain.
        theta = std::acos(std::clamp(k * 2.0 * particlemath::Uniform() - k, -1.0, 1.0));
    }
    double phi = 0.0;
    if (b != 0.0f)
        phi = particlemath::Uniform() * b - b / 2.0;
    return {static_cast<float>(-std::cos(theta)),
            static_cast<float>(std::sin(theta) * std::cos(phi)),
            static_cast<float>(std::sin(theta) * std::sin(phi))};
}

// Activates up to count particles and returns false once the inactive list runs out; those already
// started stay active.
bool KRT_Particle::NewParticle(int count) {
    if (count < 1)
        return true;
    // Built once for the whole batch. It includes the container's scale in world space, so the
    // launch speed grows with the container.
    KRT_Matrix direction = KRT_Matrix::IDENTITY;
    if (m_iReference == 1) {
        direction.rotate(m_vAbsRotation);
        direction.scale(m_vAbsScale);
    }
    direction.rotate_x(m_fInitialSpeedRotX);
    direction.rotate_z(m_fInitialSpeedRotZ);

    const double step = m_dSimulationStep;
    particlebuffers::Shared& shared = particlebuffers::Get();
    shared.deltaTimes[shared.deltaTimeIndex] = static_cast<float>(step);
    shared.deltaTimeIndex = (shared.deltaTimeIndex + 1) % 10;
    double sum = 0.0;
    int used = 0;
    // Empty slots are skipped so the mean is right before the ring has filled: steps of 0.01, 0.02
    // and 0.03 average 0.02, not 0.006.
    for (float t : shared.deltaTimes)
        if (t != 0.0f) {
            sum += t;
            ++used;
        }
    const double averageStep = used ? sum / used : 0.0;

    for (int i = 0; i < count; ++i) {
        // A copy of the head, as MoveToActive requires.
        std::shared_ptr<KRT_Particle> particle = m_spInactiveHead;
        if (!particle)
            return false;
        MoveToActive(particle);
        BirthParticle(*particle, direction, averageStep, step);
    }
    return true;
}

// Sets up a recycled particle, so it must overwrite whatever the previous life left behind.
// Everything is computed in the emitter's space first and moved to world space at the end if
// needed.
void KRT_Particle::BirthParticle(KRT_Particle& p, const KRT_Matrix& direction, double averageStep,
                                 double step) {
    using particlemath::Uniform;
    const float range[3] = {m_fSpawnRangeX, m_fSpawnRangeY, m_fSpawnRangeZ};
    KRT_Vector3D position;
    // Type 0 fills a box centred on the origin: a range of 4 gives -2 to 2. Types other than 0 and
    // 1 start at the origin.
    if (m_iSpawnType == 0) {
        for (unsigned long axis = 0; axis < 3; ++axis)
            if (range[axis] != 0.0f)
                position[axis] = static_cast<float>(range[axis] * Uniform() - range[axis] / 2.0);
    } else if (m_iSpawnType == 1) {
        // Type 1 picks a random direction and scales it to an ellipsoid. Axes with zero range stay
        // out of the direction, so two ranges give a flat ellipse.
        KRT_Vector3D q;
        for (unsigned long axis = 0; axis < 3; ++axis)
            if (range[axis] != 0.0f)
                q[axis] = static_cast<float>(Uniform() - 0.5);
        if (q.normalize() != 0.0f) {
            // The spawn offset is the depth of the shell in percent: 0 puts particles on the
            // surface at half the range, and 20 spreads f between 0.4 and 0.5.
            const float f = static_cast<float>((1.0 - Uniform() * m_fSpawnOffset / 100.0) * 0.5);
            position = {q.x * f * range[0], q.y * f * range[1], q.z * f * range[2]};
        }
    }
    p.m_vPosition = position;

    p.m_fAge = 0.0f;
    // The spread is a percentage to either side: a life of 2 with spread 25 gives l = 0.5 and a
    // life between 1.5 and 2.5.
    const float l = m_fLifeTime * m_fLifeTimeSpread / 100.0f;
    p.m_fLife = 2.0f * l == 0.0f ? m_fLifeTime - l
                                 : static_cast<float>(m_fLifeTime - l + Uniform() * 2.0f * l);
    // Frames of life; the size changes by a share of the whole each frame.
    const double frames = step > 0.0 ? p.m_fLife / step + 1.0 : 0.0;

    KRT_Vector3D heading;
    if (m_iSpeedAlignToSpawnCenter) {
        // Particles fly away from the spawn centre; the opening angles and the launch direction do
        // not apply.
        heading = position;
        heading.normalize();
    } else {
        heading = RandomCone(m_fOpeningAngleZ * 0.017453292f, m_fOpeningAngleX * 0.017453292f);
        if (m_fOpeningAngleTwist != 0.0f) {
            KRT_Matrix twist = KRT_Matrix::IDENTITY;
            twist.rotate(m_fOpeningAngleTwist, 0.0f, 1.0f, 0.0f);
            heading *= twist;
        }
        heading *= direction;
    }

    // Speed uses the same percentage spread as life. Multiplying by the average step makes it a
    // distance per frame, so 300 at an average of 0.01 moves 3 units each frame. The average keeps
    // one unusual frame from setting the particle's speed for its whole life.
    const float m = m_fInitialSpeed * m_fInitialSpeedSpread / 100.0f;
    const double speed = (2.0f * m == 0.0f ? double(m_fInitialSpeed - m)
                                           : m_fInitialSpeed - m + Uniform() * 2.0f * m) *
                         averageStep;
    p.m_vVelocity = heading * static_cast<float>(speed);

    p.m_fAlpha = 255.0f * m_afAlphaCurve[0];

    const float bx = m_fSizeBirthX * m_fSizeBirthSpreadX / 100.0f;
    const float by = m_fSizeBirthY * m_fSizeBirthSpreadY / 100.0f;
    // One draw serves both width and height, so with equal spreads the quad keeps its proportions.
    const double u = Uniform();
    p.m_fHalfWidth = static_cast<float>(m_fSizeBirthX - bx + u * 2.0f * bx);
    p.m_fHalfHeight = static_cast<float>(m_fSizeBirthY - by + u * 2.0f * by);
    // A life of 1 with a step of 0.02 gives 51 frames. The change runs between the low ends of the
    // birth and death ranges, so the extra size drawn at birth is carried along. Fewer than one
    // frame, including a step of zero, gets no change, which avoids dividing by zero.
    if (frames >= 1.0) {
        p.m_fHalfWidthChange =
            static_cast<float>(((m_fSizeDeathX - m_fSizeDeathX * m_fSizeDeathSpreadX / 100.0f) -
                                (m_fSizeBirthX - bx)) /
                               frames);
        p.m_fHalfHeightChange =
            static_cast<float>(((m_fSizeDeathY - m_fSizeDeathY * m_fSizeDeathSpreadY / 100.0f) -
                                (m_fSizeBirthY - by)) /
                               frames);
    } else {
        p.m_fHalfWidthChange = 0.0f;
        p.m_fHalfHeightChange = 0.0f;
    }

    p.m_fRotation = m_fRotStartSpread == 0.0f
                        ? m_fRotStart
                        : static_cast<float>(m_fRotStart + Uniform() * m_fRotStartSpread -
                                             m_fRotStartSpread / 2.0f);
    const double spin = m_fRotChangeSpread == 0.0f ? double(m_fRotChange)
                                                   : m_fRotChange + Uniform() * m_fRotChangeSpread -
                                                         m_fRotChangeSpread / 2.0f;
    // Spin becomes degrees per frame: 90 at a step of 0.02 adds 1.8 each frame.
    p.m_fRotationChange = static_cast<float>(spin * step);
    p.m_fPathRotation = 0.0f;

    // From here on the particle is independent of the container's movement. This comes last
    // because the aligned heading above needs the position relative to the spawn centre.
    if (m_iReference == 1) {
        p.m_vPosition *= m_mContainerMatrix;
        p.m_fHalfWidth *= m_vAbsScale.x;
        p.m_fHalfWidthChange *= m_vAbsScale.x;
        p.m_fHalfHeight *= m_vAbsScale.y;
        p.m_fHalfHeightChange *= m_vAbsScale.y;
    }
}

// ---- drawing -----------------------------------------------------------------------------

bool KRT_Particle::Render(KRT_IGraphics* graphics, unsigned, float alpha) {
    KRT_ASSERT(graphics);
    graphics->EnableColorArray(true);
    graphics->EnableTextureCoordArray(true);
    graphics->EnableVertexArray(true);
    graphics->EnableNormalArray(false);
    if (m_iDisableDepthWrite)
        graphics->EnableDepthMask(false);
    graphics->EnableLighting(false);
    graphics->EnableBlending(true);
    graphics->EnableAlphaTest(true);
    if (m_iBillboard) {
        m_mBillboardMatrix = KRT_Matrix::IDENTITY;
        m_mBillboardMatrix.rotate(m_fBillboardAngle, m_vBillboardAxis);
        m_mBillboardMatrix.rotate_z(m_fBillboardTwist);
    }
    // Must precede both draw paths, as it sets the list and the particle count that they rely on.
    Sort();
    if (m_iUseArray) {
        // The shared buffers are handed over right after filling, before another emitter can
        // overwrite them.
        FillArrays(alpha);
        graphics->RenderParticleWithArray(SharedAs<KRT_Particle>());
    } else {
        graphics->RenderParticleNoArray(SharedAs<KRT_Particle>(), true, alpha);
    }
    if (m_iDisableDepthWrite)
        graphics->EnableDepthMask(true);
    return true;
}

// Takes a snapshot of the active list, newest particle first, since births are pushed to the
// front.
void KRT_Particle::Sort() {
    m_aSortedList.clear();
    // Walks the links themselves: only the list's own copies count references.
    for (const std::shared_ptr<KRT_Particle>* link = &m_spActiveHead;
         *link && m_aSortedList.size() < particlebuffers::kCapacity; link = &(*link)->m_spNext)
        m_aSortedList.push_back({*link, 0});
    m_iCurrentNumberOfParticle = static_cast<int>(m_aSortedList.size());
}

// Asks about the emitter's settings, not one particle's angle, so it is meant to be called on the
// emitter.
bool KRT_Particle::IsRotating() const {
    return m_fRotStart != 0.0f || m_fRotStartSpread != 0.0f || m_fRotChange != 0.0f ||
           m_fRotChangeSpread != 0.0f || m_iRotFollowPath != 0;
}

void KRT_Particle::FillArrays(float alpha) {
    KRT_ASSERT(m_bEmitter);
    particlebuffers::Shared& shared = particlebuffers::Get();
    // Drawing may come before the first update, and the buffers must exist before they are
    // indexed.
    if (!m_bInitialized)
        Init();
    const float a = 255.0f * alpha;
    const size_t count = std::min<size_t>(m_aSortedList.size(), particlebuffers::kCapacity);
    for (size_t i = 0; i < count; ++i) {
        const KRT_Particle& p = *m_aSortedList[i].m_spParticle;
        const size_t band = particlemath::AgeIndex(p.m_fAge, p.m_fLife, COLOR_BAND_ENTRIES - 1);
        const size_t curve = particlemath::AgeIndex(p.m_fAge, p.m_fLife, ALPHA_CURVE_ENTRIES - 1);
        // Alpha is the draw alpha times the curve: 0.5 and 0.5 give 63.75, stored as 63.
        const uint8_t rgba[4] = {m_achColorBand[band * 3], m_achColorBand[band * 3 + 1],
                                 m_achColorBand[band * 3 + 2],
                                 particlemath::ColorByte(a * m_afAlphaCurve[curve])};
        for (size_t v = 0; v < 6; ++v)
            std::memcpy(&shared.colors[i * 24 + v * 4], rgba, 4);
        BuildParticleVertices(p, shared.billboardPos[i]);
    }
    // The views cover the full capacity, not the filled part; m_iCurrentNumberOfParticle tells how
    // much is current. They point into shared memory, so their contents last until the next
    // emitter fills it.
    m_pfVertexView = &shared.billboardPos[0].m_afVertex[0][0];
    m_uVertexViewSize = particlebuffers::kCapacity * 18;
    m_pfTexCoordView = shared.texCoords.data();
    m_uTexCoordViewSize = shared.texCoords.size();
    m_pchColorView = shared.colors.data();
    m_uColorViewSize = shared.colors.size();
}

void KRT_Particle::BuildParticleVertices(const KRT_Particle& p, BillboardPos& out) {
    // These are half extents, so the quad measures 2w by 2h around the particle's centre.
    const float w = p.m_fHalfWidth, h = p.m_fHalfHeight;
    m_avCorner[0] = {-w, h, 0.0f};
    m_avCorner[1] = {w, h, 0.0f};
    m_avCorner[2] = {-w, -h, 0.0f};
    m_avCorner[3] = {w, -h, 0.0f};
    const bool rotating = IsRotating();
    const float rho = p.m_fRotation + p.m_fPathRotation;
    KRT_Vector3D vertex[4];
    switch (m_eRenderMode) {
    case RENDER_WORLD_BILLBOARD:
    case RENDER_CONTAINER_BILLBOARD: {
        // The device draws both billboard modes in world space, so container space
        // places the centre with the container's world matrix.
        const bool contained = m_eRenderMode == RENDER_CONTAINER_BILLBOARD;
        const KRT_Vector3D centre = contained ? p.m_vPosition * m_mContainerMatrix : p.m_vPosition;
        m_mWork = m_mBillboardMatrix;
        if (rotating)
            m_mWork.rotate_z(rho);
        // World-space particles had their sizes scaled at birth, so scaling them here would count
        // the container's scale twice.
        if (contained)
            m_mWork.scale(m_vAbsScale);
        for (int c = 0; c < 4; ++c)
            vertex[c] = m_avCorner[c] * m_mWork + centre;
        break;
    }
    default:
        if (rotating) {
            // The corners turned about z by rho and moved to the position: the values of the
            // product with the translated and turned identity, whose one and zero entries
            // change no finite value (at most the sign of a zero).
            float cosine = 1.0f, sine = 0.0f;
            if (rho != 0.0f) {
                const float radians = KRT_Angles::DegreesToRadians(rho);
                cosine = std::cos(radians);
                sine = std::sin(radians);
            }
            for (int c = 0; c < 4; ++c) {
                const KRT_Vector3D& corner = m_avCorner[c];
                vertex[c] = {corner.x * cosine + corner.y * -sine + p.m_vPosition.x,
                             corner.x * sine + corner.y * cosine + p.m_vPosition.y,
                             p.m_vPosition.z};
            }
        } else {
            for (int c = 0; c < 4; ++c)
                vertex[c] = {m_avCorner[c].x + p.m_vPosition.x, m_avCorner[c].y + p.m_vPosition.y,
                             p.m_vPosition.z};
        }
        break;
    }
    // Two triangles, 0-2-3 and 0-3-1, sharing the diagonal from top left to bottom right. Both run
    // counterclockwise with x to the right and y up, for positive sizes.
    static constexpr int kOrder[6] = {0, 2, 3, 0, 3, 1};
    for (int v = 0; v < 6; ++v) {
        out.m_afVertex[v][0] = vertex[kOrder[v]].x;
        out.m_afVertex[v][1] = vertex[kOrder[v]].y;
        out.m_afVertex[v][2] = vertex[kOrder[v]].z;
    }
}

// ---- what the device reads ---------------------------------------------------------------

CSortCell* KRT_Particle::GetSortedCellPtr(int index) const {
    if (index < 0 || index >= m_iCurrentNumberOfParticle ||
        static_cast<size_t>(index) >= m_aSortedList.size())
        return nullptr;
    return &m_aSortedList[static_cast<size_t>(index)];
}

// Replaces the snapshot from outside; it holds until the next Render, which calls Sort.
void KRT_Particle::SetSortedList(std::vector<CSortCell> cells) {
    KRT_ASSERT(cells.size() <= static_cast<size_t>(INT_MAX));
    m_aSortedList = std::move(cells);
    m_iCurrentNumberOfParticle = static_cast<int>(m_aSortedList.size());
}

// Returns null unless the view has room for every particle counted, so a count that outgrows
// supplied data does not lead to reads past its end.
const float* KRT_Particle::GetVertexDataPtr() const {
    return particlebuffers::Covers(m_uVertexViewSize, m_iCurrentNumberOfParticle, 3)
               ? m_pfVertexView
               : nullptr;
}

const float* KRT_Particle::GetTextureCoordDataPtr() const {
    return particlebuffers::Covers(m_uTexCoordViewSize, m_iCurrentNumberOfParticle, 2)
               ? m_pfTexCoordView
               : nullptr;
}

const uint8_t* KRT_Particle::GetColorDataPtr() const {
    return particlebuffers::Covers(m_uColorViewSize, m_iCurrentNumberOfParticle, 4) ? m_pchColorView
                                                                                    : nullptr;
}

// Lets the caller supply its own arrays in place of the shared buffers. The particle owns the
// data, and the views stay on it until FillArrays points them elsewhere.
void KRT_Particle::SetArrayData(std::vector<float> vertices, std::vector<float> textureCoords,
                                std::vector<uint8_t> colors) {
    m_afVertexData = std::move(vertices);
    m_afTextureCoordData = std::move(textureCoords);
    m_achColorData = std::move(colors);
    // The views are taken after the moves, from the members that now own the data. Empty arrays
    // give a size of zero, for which the getters return null.
    m_pfVertexView = m_afVertexData.data();
    m_uVertexViewSize = m_afVertexData.size();
    m_pfTexCoordView = m_afTextureCoordData.data();
    m_uTexCoordViewSize = m_afTextureCoordData.size();
    m_pchColorView = m_achColorData.data();
    m_uColorViewSize = m_achColorData.size();
}
