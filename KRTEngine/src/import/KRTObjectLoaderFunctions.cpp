#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadAlphaFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadMaskFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadClipperValueFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadZSortOffFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadActiveFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadCharAdvanceFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadMaskInvertFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadActiveCameraIndexFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadInteractiveFunc(BinReader*) {
    return nullptr;
}
