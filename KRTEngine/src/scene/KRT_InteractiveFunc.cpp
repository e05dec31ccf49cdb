/*
 * Sends a visitor to its interactive function method through virtual dispatch.
 */
#include "scene/KRT_InteractiveFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_InteractiveFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitInteractiveFunc(SharedAs<KRT_InteractiveFunc>());
}
