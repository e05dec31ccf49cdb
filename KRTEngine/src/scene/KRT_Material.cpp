/*
 * Brings a visitor to its material method without a type test.
 */
#include "scene/KRT_Material.h"

#include "scene/KRT_IVisitor.h"

void KRT_Material::Accept(KRT_IVisitor& visitor) {
    visitor.VisitMaterial(SharedAs<KRT_Material>());
}
