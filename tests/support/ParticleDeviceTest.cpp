/*
 * Brings the OpenGL context and the device to a known state before each test and checks for GL
 * errors on both sides of it. State goes through the device where it has a setter, which keeps its
 * cache in step with GL.
 */
#include <epoxy/gl.h>

#include "ParticleDeviceTest.h"

namespace quelm::test {

void ParticleDeviceTest::SetUp() {
    ASSERT_TRUE(m_context.IsCurrent()) << m_context.Error();
    m_device.Init();
    glViewport(0, 0, m_context.Width(), m_context.Height());
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(mode);
        glLoadIdentity();
    }
    // The cache may already believe model-view is current, so GL must be told too.
    glMatrixMode(GL_MODELVIEW);
    m_device.GetGLCache().CACHEglMatrixMode(GL_MODELVIEW);
    m_device.EnableLighting(false);
    m_device.EnableTexture(false);
    m_device.EnableAlphaTest(false);
    m_device.EnableBlending(true);
    m_device.SetBlendFactor(11, 12);
    m_device.GetGLCache().DisableDepthTest();
    // Starting without a pending error means that one found in TearDown arose after this point.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

void ParticleDeviceTest::TearDown() {
    m_device.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace quelm::test
