#pragma once
// The audio back-end's own messages. OpenAL Soft, and the ALSA library it tries first,
// print their errors straight on standard error: ten lines on a machine without a sound
// card, none of them the player's. A host silences them, unless the user set
// ALSOFT_LOGLEVEL to see them, and says in one line of its own when there is no sound.
namespace hostkit {

// Call before the first view, while the process has one thread (it sets an environment
// variable that OpenAL Soft reads on its first call).
void QuietAudioBackEnd();

// Whether the player's media engine has opened an audio device.
bool HasAudioDevice();

} // namespace hostkit
