#pragma once
// The state of one decoded buffer of a media pool. 1 and 3 are not used.

enum KRT_EBufferState : int {
    KRT_BUFFER_FREE = 0,        // the decoder may fill it
    KRT_BUFFER_FILLED = 2,      // decoded, waiting to be played
    KRT_BUFFER_HANDED_OVER = 4, // queued for audio output, or taken by the renderer
};
