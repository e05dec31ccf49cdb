#include "render/KRT_Particle.h"

#include "scene/KRT_IVisitor.h"

KRT_Particle::KRT_Particle(bool emitter) : KRT_Drawable(DRAWABLE_PARTICLE), m_bEmitter(emitter) {}

KRT_Particle::~KRT_Particle() = default;

void KRT_Particle::Accept(KRT_IVisitor& visitor) {
    visitor.VisitParticle(SharedAs<KRT_Particle>());
}

CSortCell* KRT_Particle::GetSortedCellPtr(int) const {
    // Nothing is listed until the simulation sorts its live particles.
    return nullptr;
}
