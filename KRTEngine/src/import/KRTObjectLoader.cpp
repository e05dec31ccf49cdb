#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

void KRTObjectLoader::SetCurrentIdTokenHashInfoLibrary(KRT_IdTokenHashInfoLibrary*) {}

void KRTObjectLoader::SetCurrentGlobalObjectLibrary(KRT_GlobalObjectLibrary*) {}

void KRTObjectLoader::SetCurrentLocalObjectLibrary(KRT_LocalObjectLibrary*) {}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadObjectByID(uint32_t, int) {
    return nullptr;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadObjectFromBinary(uint16_t, uint32_t, uint32_t, const uint8_t*) {
    return nullptr;
}

bool KRTObjectLoader::LoadIdAndHash(BinReader*, uint32_t&, uint32_t&) {
    return false;
}

bool KRTObjectLoader::LoadId(BinReader*, uint32_t&) {
    return false;
}

int KRTObjectLoader::GetCharCode(uint32_t&, const uint8_t*, uint32_t) {
    return -1;
}

void KRTObjectLoader::_SwapFaceIndex(uint32_t, uint16_t*) {}

void KRTObjectLoader::ConvertHalfBufferToFloatBuffer(const uint16_t*, float*, uint32_t) {}

KRT_TOKEN KRTObjectLoader::ConvertCompatibleLinkToken(uint32_t kind) {
    return static_cast<KRT_TOKEN>(kind);
}

void KRTObjectLoader::RemoveArchiveData() {}

KRTObjectLoader::KRTObjectLoader() = default;

KRTObjectLoader::~KRTObjectLoader() = default;
