#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadAlphaFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadMaskFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadClipperValueFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadZSortOffFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadActiveFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadCharAdvanceFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadMaskInvertFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadActiveCameraIndexFunc(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Function> KRTObjectLoader::LoadInteractiveFunc(BinReader*) {
    return nullptr;
}
