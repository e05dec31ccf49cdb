#pragma once
// A fresh engine for each test, made in its own cache folder: constructed and initialised
// (render engine; no media engine unless a test installs one), with a frame clock the test
// advances. Released and deleted after the test.
#include "TempDir.h"

#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A listed window (its own parent and child) with count viewports, numbered from 0.
    std::shared_ptr<KRT_RenderWindow> AddWindow(int handle, unsigned width, unsigned height,
                                                unsigned count);
    // Sets the viewport's station and channel (committed by Commit).
    void Show(int handle, uint32_t viewportId, uint32_t station, uint32_t channel);
    // Commits and answers the records written.
    std::vector<StationChannelToRegister> Commit(unsigned maximum = 64, bool* result = nullptr);
    // Imports the package file as the station's scene, loads its object and takes it in on
    // the channel's first layer, as a page's import, load and take-in would.
    void ImportAndTakeIn(const std::wstring& path, uint32_t station, uint32_t scene,
                         uint32_t object, uint32_t channel);
    // The frame clock, seconds.
    void Advance(double seconds) { m_now += seconds; }
    // Advances the clock by seconds and draws a frame of the window; the triangles Mesa was
    // handed for it (a query of the primitives generated).
    uint64_t TrianglesOfAFrame(int handle, double seconds = 0.04);
    // What the engine has written to its console log so far.
    std::string ConsoleLog() const;

    ScopedCacheDir m_cache;
    std::unique_ptr<KRT_Engine> m_engine;
    double m_now = 1000.0;
};

} // namespace quelm::test
