/*
 * Hands a mask function to the visitor method made for it.
 */
#include "scene/KRT_MaskFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_MaskFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitMaskFunc(SharedAs<KRT_MaskFunc>());
}
