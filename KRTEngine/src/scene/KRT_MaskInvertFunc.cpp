/*
 * Gives inverted masks their own visitor method, apart from plain masks.
 */
#include "scene/KRT_MaskInvertFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_MaskInvertFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitMaskInvertFunc(SharedAs<KRT_MaskInvertFunc>());
}
