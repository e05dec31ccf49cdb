/*
 * Hands the spot light to the visitor's VisitSpotLight through SharedAs.
 */
#include "scene/KRT_SpotLight.h"

#include "scene/KRT_IVisitor.h"

void KRT_SpotLight::Accept(KRT_IVisitor& visitor) {
    visitor.VisitSpotLight(SharedAs<KRT_SpotLight>());
}
