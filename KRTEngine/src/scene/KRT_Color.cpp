/*
 * Hands itself to the visitor as a shared KRT_Color, through VisitColor.
 */
#include "scene/KRT_Color.h"

#include "scene/KRT_IVisitor.h"

void KRT_Color::Accept(KRT_IVisitor& visitor) {
    visitor.VisitColor(SharedAs<KRT_Color>());
}
