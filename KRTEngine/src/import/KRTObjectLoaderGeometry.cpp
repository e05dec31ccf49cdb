#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry2D(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometryHalf(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry2DHalf(BinReader*) {
    return nullptr;
}
