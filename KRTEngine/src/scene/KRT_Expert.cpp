/*
 * Hands a visitor this object as a KRT_Expert through VisitExpert.
 */
#include "scene/KRT_Expert.h"

#include "scene/KRT_IVisitor.h"

void KRT_Expert::Accept(KRT_IVisitor& visitor) {
    visitor.VisitExpert(SharedAs<KRT_Expert>());
}
