/*
 * Accept is empty, so visiting an archive has no effect.
 */
#include "scene/KRT_Archive.h"

void KRT_Archive::Accept(KRT_IVisitor&) {}
