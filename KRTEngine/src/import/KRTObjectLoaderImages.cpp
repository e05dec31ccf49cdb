#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Texture> KRTObjectLoader::LoadTextureF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadImage(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadVdoImage(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Image> KRTObjectLoader::LoadExternalImage(const std::wstring&) {
    return nullptr;
}
