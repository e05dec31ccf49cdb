/*
 * Directs a visitor to the method it has for look-at objects.
 */
#include "scene/KRT_LookAt.h"

#include "scene/KRT_IVisitor.h"

void KRT_LookAt::Accept(KRT_IVisitor& visitor) {
    visitor.VisitLookAt(SharedAs<KRT_LookAt>());
}
