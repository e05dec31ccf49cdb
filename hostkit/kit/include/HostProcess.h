#pragma once
// What every host program (the headless host, the page bridge) sets up first, while its
// process still has one thread: the heap kept for rendering (KRTPlatform.h), the audio
// back-end's own messages silenced (AudioBackEnd.h) and the bundle folder. One call for all
// of them, so that no host program goes without one.
namespace hostkit {

// bundleDir: the bundle folder the program was built with, used unless QUELM_BUNDLE_DIR
// names another. Call before anything starts a thread (the OpenGL driver does).
void PrepareHostProcess(const char* bundleDir);

} // namespace hostkit
