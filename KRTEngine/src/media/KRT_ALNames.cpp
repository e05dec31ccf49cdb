/*
 * Creates and deletes the OpenAL buffers and the one source of a record. Generate starts with
 * Release, so repeated calls do not pile up names.
 */
#include "media/KRT_ALNames.h"

#include "media/KRT_OpenALDevice.h"

#include <AL/al.h>

bool KRT_ALNames::Generate(int count) {
    Release();
    if (count <= 0)
        return true;
    // Clears an older error, so the check below judges only alGenBuffers.
    alGetError();
    std::vector<ALuint> names(static_cast<size_t>(count), 0);
    alGenBuffers(count, names.data());
    bool ok = KRT_OpenALDevice::CheckError(L"alGenBuffers");
    if (ok)
        m_buffers.assign(names.begin(), names.end());
    ALuint source = 0;
    alGenSources(1, &source);
    if (KRT_OpenALDevice::CheckError(L"alGenSources"))
        m_uiSource.store(source);
    else
        ok = false;
    return ok;
}

// Can be called repeatedly: the exchange leaves 0 behind. The source goes first, because OpenAL
// refuses to delete buffers still attached to one.
void KRT_ALNames::Release() {
    const ALuint source = m_uiSource.exchange(0);
    if (source != 0) {
        alSourceStop(source);
        alDeleteSources(1, &source);
        KRT_OpenALDevice::CheckError(L"alDeleteSources");
    }
    if (!m_buffers.empty()) {
        std::vector<ALuint> names(m_buffers.begin(), m_buffers.end());
        m_buffers.clear();
        alDeleteBuffers(static_cast<ALsizei>(names.size()), names.data());
        KRT_OpenALDevice::CheckError(L"alDeleteBuffers");
    }
}
