/*
 * Hands itself to the visitor's VisitZSortOffFunc through SharedAs.
 */
#include "scene/KRT_ZSortOffFunc.h"

#include "scene/KRT_IVisitor.h"

void KRT_ZSortOffFunc::Accept(KRT_IVisitor& visitor) {
    visitor.VisitZSortOffFunc(SharedAs<KRT_ZSortOffFunc>());
}
