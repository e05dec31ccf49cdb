#include "render/KRT_Particle.h"

#include "KRTAssert.h"
#include "scene/KRT_IVisitor.h"

#include <climits>
#include <utility>

namespace particlebuffers {

// Whether a buffer of `size` entries covers six vertices of `perVertex` entries for each of
// `particles` particles.
bool Covers(size_t size, int particles, int perVertex) {
    return particles > 0 && uint64_t{size} >= uint64_t(particles) * 6u * uint64_t(perVertex);
}

} // namespace particlebuffers

KRT_Particle::KRT_Particle(bool emitter) : KRT_Drawable(DRAWABLE_PARTICLE), m_bEmitter(emitter) {}

KRT_Particle::~KRT_Particle() = default;

void KRT_Particle::Accept(KRT_IVisitor& visitor) {
    visitor.VisitParticle(SharedAs<KRT_Particle>());
}

CSortCell* KRT_Particle::GetSortedCellPtr(int index) const {
    if (index < 0 || index >= m_iCurrentNumberOfParticle ||
        static_cast<size_t>(index) >= m_aSortedList.size())
        return nullptr;
    return &m_aSortedList[static_cast<size_t>(index)];
}

void KRT_Particle::SetSortedList(std::vector<CSortCell> cells) {
    KRT_ASSERT(cells.size() <= static_cast<size_t>(INT_MAX));
    m_aSortedList = std::move(cells);
    m_iCurrentNumberOfParticle = static_cast<int>(m_aSortedList.size());
}

const float* KRT_Particle::GetVertexDataPtr() const {
    return particlebuffers::Covers(m_afVertexData.size(), m_iCurrentNumberOfParticle, 3)
               ? m_afVertexData.data()
               : nullptr;
}

const float* KRT_Particle::GetTextureCoordDataPtr() const {
    return particlebuffers::Covers(m_afTextureCoordData.size(), m_iCurrentNumberOfParticle, 2)
               ? m_afTextureCoordData.data()
               : nullptr;
}

const uint8_t* KRT_Particle::GetColorDataPtr() const {
    return particlebuffers::Covers(m_achColorData.size(), m_iCurrentNumberOfParticle, 4)
               ? m_achColorData.data()
               : nullptr;
}

void KRT_Particle::SetArrayData(std::vector<float> vertices, std::vector<float> textureCoords,
                                std::vector<uint8_t> colors) {
    m_afVertexData = std::move(vertices);
    m_afTextureCoordData = std::move(textureCoords);
    m_achColorData = std::move(colors);
}
