#pragma once
// An engine test with a test media engine installed for the whole test: set before the
// engine is made (the engine takes the media engine it finds then) and removed after the
// engine is gone.
#include "EngineTest.h"

#include "runtime/KRT_IMediaEngine.h"

namespace quelm::test {

template <class Media, auto... Arguments>
class EngineWithMediaTest : public EngineTest {
protected:
    void SetUp() override {
        KRT_IMediaEngine::Set(&m_media);
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        KRT_IMediaEngine::Set(nullptr);
    }

    Media m_media{Arguments...};
};

} // namespace quelm::test
