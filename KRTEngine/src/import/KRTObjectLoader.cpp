#include "import/KRTObjectLoader.h"

#include "KRTConfig.h"

#include <utility>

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

void KRTObjectLoader::_SwapFaceIndex(uint32_t byteSize, uint16_t* indices) {
    if (!KRTConfig::s_lpSingleton || !KRTConfig::getSingleton().UseDirectX())
        return;
    // Whole triangles only: a trailing partial triangle is left as it is.
    const uint32_t triangles = byteSize / (3 * sizeof(uint16_t));
    for (uint32_t t = 0; t < triangles; ++t)
        std::swap(indices[3 * t + 1], indices[3 * t + 2]);
}

void KRTObjectLoader::ConvertHalfBufferToFloatBuffer(const uint16_t*, float*, uint32_t) {}

KRT_TOKEN KRTObjectLoader::ConvertCompatibleLinkToken(uint32_t kind) {
    return static_cast<KRT_TOKEN>(kind);
}

void KRTObjectLoader::RemoveArchiveData() {}

KRTObjectLoader::KRTObjectLoader() = default;

KRTObjectLoader::~KRTObjectLoader() = default;
