/*
 * Drives a whole engine from a test: ImportAndTakeIn loads a scene and takes it in on a channel,
 * Show and Commit point a viewport at that channel, and TrianglesOfAFrame draws a frame and
 * measures it. SetUp and TearDown also switch KRT_FrameTime's static settings, which outlive the
 * engine and so have to be put back for the next test.
 */
#include "EngineTest.h"
#include "KRTLogFile.h"

#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"
#include "scene/KRT_FrameTime.h"

#include <epoxy/gl.h>

#include <fstream>
#include <iterator>

namespace quelm::test {

void EngineTest::SetUp() {
    m_engine = std::make_unique<KRT_Engine>();
    ASSERT_EQ(m_engine->Init(), 1);
    // The lambda reads m_now through this, so Advance shows at the engine's next look at the
    // clock.
    m_engine->SetFrameClock([this] { return m_now; });
    // The test's frames run on its own clock, as the host's virtual clock does: no view
    // waits on another's frame, so no scene sits one out.
    KRT_FrameTime::SetSitOut(false);
}

void EngineTest::TearDown() {
    m_engine->Release();
    m_engine.reset();
    // The test's page frame ends with it: the next test's work does not find it spent.
    KRT_FrameTime::StartFrame();
    KRT_FrameTime::SetSitOut(true);
}

std::shared_ptr<KRT_RenderWindow> EngineTest::AddWindow(int handle, unsigned width, unsigned height,
                                                        unsigned count) {
    std::shared_ptr<KRT_RenderWindow> window =
        m_engine->CreateRenderWindow(handle, handle, width, height, 0, false);
    EXPECT_EQ(m_engine->CreateViewport(handle, count), 1);
    return window;
}

void EngineTest::ImportAndTakeIn(const std::wstring& path, uint32_t station, uint32_t scene,
                                 uint32_t object, uint32_t channel) {
    // A failed ASSERT returns from this helper alone; the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, station, scene),
              KrtObjectManager::IMPORT_DONE);
    const std::shared_ptr<KRT_ISceneInstance> instance = m_engine->LoadSceneInstance(
        station, scene, object, 1000, m_engine->GetPlayableObjectContainer());
    ASSERT_NE(instance, nullptr);
    instance->SetStationId(station);
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    ASSERT_EQ(m_engine->TakeIn(station, channel, 0u, object), 1);
}

void EngineTest::Show(int handle, uint32_t viewportId, uint32_t station, uint32_t channel) {
    EXPECT_EQ(m_engine->SetViewportStationAndChannel(handle, viewportId, station, channel), 1);
}

std::vector<StationChannelToRegister> EngineTest::Commit(unsigned maximum, bool* result) {
    // Entries the commit does not write keep a value no commit writes.
    const StationChannelToRegister unwritten{0xFFFFFFFFu, 0xFFFFFFFFu, true};
    std::vector<StationChannelToRegister> records(maximum, unwritten);
    const bool done = m_engine->CommitViewportChanges(0, records.data(), maximum);
    // With maximum 64 and two records written, the 62 untouched entries go and two remain.
    std::erase(records, unwritten);
    if (result != nullptr)
        *result = done;
    return records;
}

uint64_t EngineTest::TrianglesOfAFrame(int handle, double seconds) {
    // A context has to be current already here, before Run; the query counts what is generated
    // between its begin and end.
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    Advance(seconds);
    EXPECT_EQ(m_engine->Run(handle, 0), 1);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint64 triangles = 0;
    // Asking for GL_QUERY_RESULT waits until the count is ready.
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &triangles);
    glDeleteQueries(1, &query);
    return triangles;
}

std::string EngineTest::ConsoleLog() const {
    // Flushed first so that the file holds what was logged so far. A file that cannot be opened
    // reads as an empty string.
    KRTLogFile::Flush();
    std::ifstream in(m_cache.path() / "quelm_console.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace quelm::test
