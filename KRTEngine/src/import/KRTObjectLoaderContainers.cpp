#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

std::shared_ptr<KRT_Container> KRTObjectLoader::LoadContainer(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_DVEContainer> KRTObjectLoader::LoadDVEContainer(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector(BinReader*, uint32_t) {
    return nullptr;
}

std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector2(BinReader*, uint32_t) {
    return nullptr;
}

std::shared_ptr<KRT_Director> KRTObjectLoader::LoadDirector3(BinReader*, uint32_t) {
    return nullptr;
}
