/*
 * A drawable for one character that carries its advances and code and leaves vertex count and
 * coverage to its geometry; a character without a glyph has no geometry and so counts as nothing
 * drawn.
 */
#include "text/KRT_CharNode.h"

#include "scene/KRT_Geometry.h"
#include "scene/KRT_IVisitor.h"

KRT_CharNode::KRT_CharNode() : KRT_Drawable(DRAWABLE_CHARNODE) {}

KRT_CharNode::KRT_CharNode(float advance, float extraAdvance, uint32_t charCode)
    : KRT_Drawable(DRAWABLE_CHARNODE), m_fAdvance(advance), m_fExtraAdvance(extraAdvance),
      m_uiCharCode(charCode) {}

KRT_CharNode::~KRT_CharNode() = default;

void KRT_CharNode::Accept(KRT_IVisitor& visitor) {
    visitor.VisitCharNode(SharedAs<KRT_CharNode>());
}

uint64_t KRT_CharNode::GetDrawnVertexCount() const {
    return m_spGeometry ? m_spGeometry->GetDrawnVertexCount() : 0;
}

KRT_Coverage KRT_CharNode::GetDrawnCoverage() const {
    return m_spGeometry ? m_spGeometry->GetDrawnCoverage() : KRT_Coverage{};
}
