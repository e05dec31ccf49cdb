/*
 * Opens one OpenAL device with a context, closes both again, and turns OpenAL error codes into log
 * lines. CheckError reads an error state shared by the AL calls before it, so it belongs right
 * after the call it names.
 */
#include "media/KRT_OpenALDevice.h"

#include "KRTError.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace openal_log {

void Submit(const wchar_t* format, const wchar_t* what, unsigned code) {
    if (KRTError* error = KRTError::getSingletonPtr())
        error->SubmitLog(1, L"MediaEngine", format, what, code);
}

} // namespace openal_log

bool KRT_OpenALDevice::Open(const char* deviceName) {
    // A second call keeps the device already open, whatever name it is given.
    if (m_pDevice != nullptr)
        return true;
    ALCdevice* device = alcOpenDevice(deviceName);
    if (device == nullptr) {
        openal_log::Submit(L"OpenAL: %s failed (0x%x); audio stays silent.", L"alcOpenDevice", 0);
        alGetError();
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        openal_log::Submit(L"OpenAL: %s failed (0x%x); audio stays silent.", L"alcCreateContext",
                           static_cast<unsigned>(alcGetError(device)));
    } else if (alcMakeContextCurrent(context) == ALC_FALSE) {
        openal_log::Submit(L"OpenAL: %s failed (0x%x).", L"alcMakeContextCurrent",
                           static_cast<unsigned>(alcGetError(device)));
    }
    m_pDevice = device;
    m_pContext = context;
    alGetError();
    return true;
}

void KRT_OpenALDevice::Close() {
    auto* context = static_cast<ALCcontext*>(m_pContext);
    auto* device = static_cast<ALCdevice*>(m_pDevice);
    // Cleared first, so a second call finds nothing to close.
    m_pContext = nullptr;
    m_pDevice = nullptr;
    if (context != nullptr) {
        // A context must not be current when it is destroyed, and the device can close only once
        // its context is gone.
        if (alcGetCurrentContext() == context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device != nullptr)
        alcCloseDevice(device);
}

bool KRT_OpenALDevice::CheckError(const wchar_t* operation) {
    // Reading the code also clears it, so one failure is reported once.
    const ALenum code = alGetError();
    if (code == AL_NO_ERROR)
        return true;
    openal_log::Submit(L"OpenAL: %s failed (0x%x).", operation, static_cast<unsigned>(code));
    return false;
}
