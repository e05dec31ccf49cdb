#pragma once
// Answers of the playback commands, shared by scene instances, playlists, the
// playable-object container and the controller that forwards them.

namespace KRT_PlaybackResult {
constexpr int DONE = 1;
// The object does not support the operation, or there was nothing to do.
constexpr int NOTHING_DONE = 0;
constexpr int REFUSED_ARGUMENT = -1;
// A container already holds an object under that id.
constexpr int ID_TAKEN = -3;
// A container holds as many objects as it may: a new id is refused.
constexpr int CONTAINER_FULL = -8;
// No matching director, tag or playlist.
constexpr int NO_DIRECTOR = -4;
// The time cannot be computed (an endless director).
constexpr int TIME_NOT_COMPUTABLE = -6;
// A playlist did not advance: the material for the coming time is not loaded yet.
constexpr int NOT_LOADED = -7;
// Done, and the item shown on some playlist track changed: the caller tells the engine
// that the set of shown scenes changed.
constexpr int DONE_SCENE_CHANGED = 501;
} // namespace KRT_PlaybackResult
