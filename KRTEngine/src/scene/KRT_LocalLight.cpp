/*
 * Lets a visitor handle a local light by its concrete type.
 */
#include "scene/KRT_LocalLight.h"

#include "scene/KRT_IVisitor.h"

void KRT_LocalLight::Accept(KRT_IVisitor& visitor) {
    visitor.VisitLocalLight(SharedAs<KRT_LocalLight>());
}
