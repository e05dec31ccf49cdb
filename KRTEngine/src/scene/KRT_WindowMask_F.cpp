/*
 * Passes the mask to its visitor as the base type KRT_WindowMask.
 */
#include "scene/KRT_WindowMask_F.h"

#include "scene/KRT_IVisitor.h"

void KRT_WindowMask_F::Accept(KRT_IVisitor& visitor) {
    visitor.VisitWindowMask(SharedAs<KRT_WindowMask>());
}
