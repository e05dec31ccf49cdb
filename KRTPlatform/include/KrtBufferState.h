#pragma once
// The bytes of a command channel received but not yet handed out, and the cutting of its
// frames: "[" + decimal payload length + "]" + payload.
#include <cstddef>
#include <string>

struct KrtBufferState {
    // A frame that announces more is refused: commands are short texts, and a peer that
    // claims more is either broken or trying to make us buffer without bound.
    static constexpr size_t kMaxFrameLength = size_t{1} << 20;
    // Digits of the length field; with leading zeros a longer field could grow the buffer
    // while we wait for its "]".
    static constexpr size_t kMaxLengthDigits = 10;

    enum class Cut {
        Frame,      // command holds the payload of the next frame (possibly empty)
        Incomplete, // no complete frame yet; what may begin one stays pending
        TooLong,    // the next frame announces more than kMaxFrameLength
    };

    // Takes the next complete frame off the front of the pending bytes. Bytes before a
    // frame's "[" are dropped, and so is a "[" that does not open a well-formed length
    // field ("[" digits "]"; no digits mean length 0), so garbage is skipped only
    // between frames: a payload is taken whole, whatever bytes it holds.
    Cut CutFrame(std::string& command);

    std::string m_sPending;
};
