#include "AudioBackEnd.h"

#include "media/KRT_MediaEngine.h"

#include <dlfcn.h>

#include <cstdlib>

namespace hostkit {

namespace {

// ALSA's error handler: file, line, function, error number, then a printf format.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

} // namespace

void QuietAudioBackEnd() {
    if (std::getenv("ALSOFT_LOGLEVEL") != nullptr)
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // ALSA's handler belongs to the library's one loaded copy, which OpenAL Soft shares when
    // it loads the library later; the copy stays loaded so the handler stays in place. On a
    // machine without ALSA there is nothing to silence.
    void* const alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (alsa == nullptr)
        return;
    if (auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&IgnoreAlsaError);
}

bool HasAudioDevice() {
    const auto* media = dynamic_cast<const KRT_MediaEngine*>(KRT_IMediaEngine::Get());
    return media != nullptr && media->IsAudioDeviceOpen();
}

} // namespace hostkit
