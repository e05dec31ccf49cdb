/*
 * Routes a visitor to its infinite light method, so it needs no cast.
 */
#include "scene/KRT_InfiniteLight.h"

#include "scene/KRT_IVisitor.h"

void KRT_InfiniteLight::Accept(KRT_IVisitor& visitor) {
    visitor.VisitInfiniteLight(SharedAs<KRT_InfiniteLight>());
}
