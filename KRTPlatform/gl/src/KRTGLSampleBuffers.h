#pragma once
#include <cstdint>

// A multisampled window's buffers, drawn into through framebuffer objects of the window's
// context: one depth-stencil buffer and up to two colour buffers taken in turn, as a swap
// chain's buffers are. The second colour buffer is made only when it is first wanted (a
// presented picture has to stay while the next frame is drawn), so a context that is never
// presented from costs one colour buffer. Every call needs the owning context current and
// leaves the renderbuffer binding as it was.
class KRTGLSampleBuffers {
public:
    KRTGLSampleBuffers() = default;
    KRTGLSampleBuffers(const KRTGLSampleBuffers&) = delete;
    KRTGLSampleBuffers& operator=(const KRTGLSampleBuffers&) = delete;

    // Makes the depth-stencil buffer and the first colour buffer with at least the samples
    // asked (at most the device's largest count). False when the device cannot complete a
    // multisampled framebuffer of that size; nothing is left made then.
    bool Make(int32_t samples, int32_t width, int32_t height);
    // The samples the buffers really have.
    int32_t Samples() const { return m_samples; }

    // Binds colour buffer index (0 or 1) for drawing and reading, its storage resized first
    // when the size changed. False when the buffer cannot be made or completed.
    bool Bind(int index, int32_t width, int32_t height);
    // The framebuffer of colour buffer index, 0 when it is not made.
    uint32_t Framebuffer(int index) const { return m_framebuffers[index]; }

    // Deletes every buffer and framebuffer.
    void Release();

private:
    bool MakeColour(int index);
    // New storage of the size for every buffer made; completeness is checked at the next Bind.
    void Resize(int32_t width, int32_t height);

    int32_t m_asked = 0;   // every buffer's storage asks this count, so that all get the same
    int32_t m_samples = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_depthStencil = 0;
    uint32_t m_colours[2] = {0, 0};
    uint32_t m_framebuffers[2] = {0, 0};
    bool m_checked[2] = {false, false}; // complete at the present size
};
