/*
 * Hands itself to the visitor as the base type KRT_Clipper, through VisitClipper.
 */
#include "scene/KRT_Clipper_F.h"

#include "scene/KRT_IVisitor.h"

void KRT_Clipper_F::Accept(KRT_IVisitor& visitor) {
    visitor.VisitClipper(SharedAs<KRT_Clipper>());
}
