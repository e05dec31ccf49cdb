#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Scene> KRTObjectLoader::LoadScene(BinReader*, uint32_t) {
    return nullptr;
}

std::shared_ptr<KRT_Container> KRTObjectLoader::LoadSceneTree(BinReader*) {
    return nullptr;
}
