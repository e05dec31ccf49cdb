#pragma once
#include <memory>
#include <string>

class KRTGLContext;

namespace quelm::test {

// An offscreen desktop OpenGL (compatibility profile) context on Mesa's surfaceless EGL
// platform, current on the calling thread while the object lives. Tests check IsCurrent()
// and fail with Error() when it is not: a missing context is a broken machine, not a skip.
// GL entry points come through libepoxy: include <epoxy/gl.h> before any other GL header.
class EglTestContext {
public:
    explicit EglTestContext(int width = 64, int height = 64);
    ~EglTestContext();
    EglTestContext(const EglTestContext&) = delete;
    EglTestContext& operator=(const EglTestContext&) = delete;

    bool IsCurrent() const { return m_current; }
    const std::string& Error() const { return m_error; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    std::unique_ptr<KRTGLContext> m_context;
    int m_width;
    int m_height;
    bool m_current = false;
    std::string m_error;
};

} // namespace quelm::test
