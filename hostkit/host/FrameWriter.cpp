/*
 * Turns queued frames into PNG files on background threads, with one mutex guarding the queue, the
 * count of frames being encoded, the stop flag and the first error. Queue appends under the lock;
 * an Encode loop takes a frame out, writes it with the lock released and reports back through
 * m_progress, on which both Queue and Finish wait. The destructor raises the stop flag, and its
 * joins return once the queue has drained.
 */
#include "FrameWriter.h"

#include "PngFile.h"

#include <algorithm>

namespace quelm::host {

namespace {

// Frames held at once, queued or being encoded: 512 MiB, at most 64 of them.
constexpr uint64_t kFrameMemory = uint64_t{512} << 20;
constexpr uint64_t kMostFrames = 64;
constexpr size_t kMostEncoders = 4;

} // namespace

FrameWriter::Shape FrameWriter::ShapeFor(uint64_t frameBytes) {
    // Frames of 128 MiB give 4 slots: with 8 cores, 3 encoders and a capacity of 1. The lower
    // bound of 2 leaves one of each even when a single frame exceeds the budget.
    const uint64_t slots =
        std::clamp<uint64_t>(kFrameMemory / std::max<uint64_t>(frameBytes, 1), 2, kMostFrames);
    // The frame loop keeps one core busy; the others may encode.
    const size_t cores = std::max(std::thread::hardware_concurrency(), 2u);
    Shape shape;
    shape.encoders = std::min<size_t>({cores - 1, kMostEncoders, static_cast<size_t>(slots - 1)});
    shape.capacity = static_cast<size_t>(slots) - shape.encoders;
    return shape;
}

FrameWriter::FrameWriter(Shape shape) : m_capacity(std::max<size_t>(shape.capacity, 1)) {
    for (size_t i = 0; i < std::max<size_t>(shape.encoders, 1); ++i)
        m_encoders.emplace_back([this] { Encode(); });
}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_queued.notify_all();
    for (std::thread& encoder : m_encoders)
        encoder.join();
}

bool FrameWriter::Queue(Frame frame, bool waitForRoom) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_frames.size() >= m_capacity) {
        if (!waitForRoom)
            return false;
        m_progress.wait(lock, [this] { return m_frames.size() < m_capacity; });
    }
    m_frames.push_back(std::move(frame));
    lock.unlock();
    m_queued.notify_one();
    return true;
}

std::string FrameWriter::Finish() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_progress.wait(lock, [this] { return m_frames.empty() && m_encoding == 0; });
    return m_failure;
}

std::string FrameWriter::Failure() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failure;
}

void FrameWriter::Encode() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_frames.empty() || m_stopping; });
        if (m_frames.empty())
            return; // stopping, and nothing is left
        Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        // Counted before the lock is released; otherwise Finish could find the queue empty and
        // return while this frame is still being written.
        ++m_encoding;
        lock.unlock();
        m_progress.notify_all();

        std::string error;
        const bool written =
            WritePngBottomUp(frame.path, frame.width, frame.height, frame.rgba, error,
                             frame.texts);

        lock.lock();
        --m_encoding;
        // Later failures do not replace the first reason, and the encoder goes on with the next
        // frame.
        if (!written && m_failure.empty())
            m_failure = error;
        m_progress.notify_all();
    }
}

} // namespace quelm::host
