#pragma once
// The OpenGL device in an offscreen square window, ready to draw particles in normalised
// device coordinates: identity matrices; lighting, texture, alpha and depth tests off;
// blending on.
#include "EglTestContext.h"
#include "TempDir.h"

#include "KRTError.h"
#include "render/KRT_GraphicsOGL.h"

#include <gtest/gtest.h>

namespace quelm::test {

class ParticleDeviceTest : public ::testing::Test {
protected:
    explicit ParticleDeviceTest(int size) : m_context(size, size) {}

    void SetUp() override;
    void TearDown() override;

    KRTError m_log;
    ScopedCacheDir m_cache;
    EglTestContext m_context;
    KRT_GraphicsOGL m_device;
};

} // namespace quelm::test
