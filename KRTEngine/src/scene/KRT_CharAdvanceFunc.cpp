/*
 * Double dispatch: the visitor receives this object as a shared pointer of its own type.
 */
#include "scene/KRT_CharAdvanceFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_CharAdvanceFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitCharAdvanceFunc(SharedAs<KRT_CharAdvanceFunc>());
}
