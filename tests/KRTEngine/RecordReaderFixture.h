#pragma once
// A record loader ready for reader tests: its id table and libraries, objects placed where a
// scene build would have left them, a fresh scratch cache store with a marker record for
// every read, and the log lines each read writes.
#include "CacheMarker.h"
#include "KRTError.h"
#include "RecordPayload.h"
#include "import/KRTObjectLoader.h"
#include "import/KRT_IdTokenHashInfoLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quelm::test {

class RecordReaderFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kScene = 77;
    // The line the readers write when a block crosses the end of its payload.
    static constexpr const char* kPurged = "the cache is emptied";

    RecordReaderFixture() {
        m_loader.SetCurrentIdTokenHashInfoLibrary(&m_table);
        m_loader.SetCurrentGlobalObjectLibrary(&m_global);
        m_loader.SetCurrentLocalObjectLibrary(&m_local);
        m_table.SetSceneId(kScene);
        m_log.SetConsoleOutput(true);
    }

    // Registers id as (kind, hash) and puts the object where a scene build would have left
    // it: leaves in the global library, everything else in the local one.
    template <typename T> std::shared_ptr<T> Object(uint32_t id, std::shared_ptr<T> object) {
        const uint32_t hash = 0x1000 + id;
        m_table.AddObject(id, object->GetObjectToken(), hash);
        object->SetID(id);
        if (object->IsLeaf())
            m_global[hash] = object;
        else
            m_local[id] = object;
        return object;
    }

    // Runs one read on a fresh cache store, keeping its log lines and last log code.
    template <typename Read> auto Run(Read&& read) {
        m_marker.reset();
        m_marker.emplace();
        m_log.GetLastErrorID();
        ::testing::internal::CaptureStdout();
        auto result = read();
        m_lines = ::testing::internal::GetCapturedStdout();
        m_code = m_log.GetLastErrorID();
        return result;
    }

    bool Logged(const std::string& text) const { return m_lines.find(text) != std::string::npos; }
    // Whether the last read emptied the cache: its log line, and the marker record gone
    // (where the store is built).
    bool Purged() {
        const bool logged = Logged(kPurged);
        if (m_marker && m_marker->Usable()) {
            EXPECT_EQ(logged, !m_marker->MarkerKept()) << "the log line tells the truth";
        }
        return logged;
    }

    std::optional<CacheMarker> m_marker;
    KRTError m_log;
    KRT_IdTokenHashInfoLibrary m_table;
    KRT_GlobalObjectLibrary m_global;
    KRT_LocalObjectLibrary m_local;
    KRTObjectLoader m_loader;
    std::string m_lines;
    unsigned int m_code = 0;
};

} // namespace quelm::test
