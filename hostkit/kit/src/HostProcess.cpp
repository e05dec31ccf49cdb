/*
 * Puts the bundle folder into the process environment, then makes the platform and audio
 * preparation calls.
 */
#include "HostProcess.h"

#include "AudioBackEnd.h"
#include "KRTPlatform.h"

#include <cstdlib>

namespace hostkit {

void PrepareHostProcess(const char* bundleDir) {
    // The zero forbids overwriting, so a value already set in the environment wins over bundleDir.
    setenv("QUELM_BUNDLE_DIR", bundleDir, 0);
    KRTPlatform::KeepHeapForRendering();
    QuietAudioBackEnd();
}

} // namespace hostkit
