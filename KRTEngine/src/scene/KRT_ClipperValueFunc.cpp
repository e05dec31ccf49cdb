/*
 * Double dispatch: the visitor receives this object as a shared pointer of its own type.
 */
#include "scene/KRT_ClipperValueFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_ClipperValueFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitClipperValueFunc(SharedAs<KRT_ClipperValueFunc>());
}
