#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Camera> KRTObjectLoader::LoadCameraF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadInfiniteLightF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadLocalLightF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Light> KRTObjectLoader::LoadSpotLightF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Color> KRTObjectLoader::LoadMaterialF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Color> KRTObjectLoader::LoadColorF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Transformation> KRTObjectLoader::LoadTransformationF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Expert> KRTObjectLoader::LoadExpertF(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_LookAt> KRTObjectLoader::LoadLookAt(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_WindowMask> KRTObjectLoader::LoadWindowMaskF(BinReader*) {
    return nullptr;
}
