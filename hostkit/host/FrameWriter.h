#pragma once
// Writes frames as PNG files on encoder threads of its own, so that the frame loop only
// reads the pixels and hands them over. The queue is bounded: when it is full, Queue waits
// for room, or refuses the frame when the caller would rather drop it than fall behind
// (a run on the real clock).
#include "PngFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelm::host {

class FrameWriter {
public:
    struct Frame {
        std::string path;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgba; // bottom row first, as OpenGL reads it
        PngTexts texts;            // the file's text chunks
    };

    // How many encoders and queue places fit a memory budget for frames of frameBytes each
    // (every queued frame and every frame being encoded is held whole): at least one of each.
    struct Shape {
        size_t encoders = 1;
        size_t capacity = 1;
    };
    static Shape ShapeFor(uint64_t frameBytes);

    explicit FrameWriter(Shape shape);
    // Writes what is still queued, then joins the encoders.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues the frame. When the queue is full: waits for room when waitForRoom, otherwise
    // leaves the frame unwritten and answers false.
    bool Queue(Frame frame, bool waitForRoom);
    // Waits until every queued frame is written; the first failure's reason, empty when all
    // were written.
    std::string Finish();
    // The first failure so far, empty when none (the frame loop stops at one).
    std::string Failure() const;

private:
    void Encode();

    const size_t m_capacity;
    mutable std::mutex m_lock;
    std::condition_variable m_queued;   // a frame was queued, or the writer stops
    std::condition_variable m_progress; // a frame left the queue or was written
    std::deque<Frame> m_frames;
    size_t m_encoding = 0;
    bool m_stopping = false;
    std::string m_failure;
    std::vector<std::thread> m_encoders;
};

} // namespace quelm::host
