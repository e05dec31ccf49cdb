// The engine's instance, construction, Init, Release, destruction and small services.
#include "NullMediaEngine.h"
#include "StubPlayableObject.h"
#include "TempDir.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTZipData.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "output/KRT_RenderViewport.h"
#include "runtime/KRT_Engine.h"
#include "runtime/KRT_EngineServices.h"
#include "runtime/KRT_ICollectorController.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_Factory.h"
#include "script/KRT_ScriptEngine.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_TextManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace KRT_Engine_test {

using quelm::test::ScopedCacheDir;

namespace {

TEST(KRT_Engine, InstanceConstructsOnceAndTheWorkerAccessorNever) {
    ScopedCacheDir cache;
    EXPECT_EQ(KRT_Engine::InstanceIfExists(), nullptr);
    // The second call is the one that tells: had the first constructed an engine as a side effect,
    // only asking again would show it.
    EXPECT_EQ(KRT_Engine::InstanceIfExists(), nullptr) << "asking must not construct";
    KRT_Engine& engine = KRT_Engine::Instance();
    EXPECT_EQ(&engine, KRT_Engine::InstancePtr());
    EXPECT_EQ(&engine, &KRT_Engine::Instance());
    EXPECT_EQ(&engine, KRT_Engine::InstanceIfExists());
    // Instance() hands out a heap object that the test may delete. Deleting it has to clear the
    // stored pointer as well, because the other tests build their engines on the stack and a
    // second live engine stops the process.
    delete &engine;
    EXPECT_EQ(KRT_Engine::InstanceIfExists(), nullptr);
}

TEST(KRT_Engine, InstanceFromManyThreadsBuildsOneEngine) {
    ScopedCacheDir cache;
    std::vector<KRT_Engine*> seen(8, nullptr);
    // A start gate: the threads spin until all eight exist, so their calls to InstancePtr overlap.
    // Without it the first thread could finish the construction before the last one had even
    // started.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            // Each thread writes a slot of its own in a vector that no longer grows, so the slots
            // need no lock. The joins below make the writes visible to the main thread.
            seen[i] = KRT_Engine::InstancePtr();
        });
    }
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    // Equal pointers collapse in the set: eight times the same engine gives size 1, two engines
    // would give 2. Eight nulls would give 1 as well, hence the separate null check.
    const std::set<KRT_Engine*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    ASSERT_NE(*distinct.begin(), nullptr);
    delete *distinct.begin();
}

TEST(KRT_Engine, AFreshEngineHasItsDefaultsAndInstallsItself) {
    ScopedCacheDir cache;
    KRT_Engine engine;
    EXPECT_EQ(engine.GetFrameTime(), -1.0f);
    EXPECT_EQ(engine.GetFramesPerSecond(), 0u);
    EXPECT_EQ(engine.GetMaximumPlayableObjectNumber(), 50u);
    EXPECT_EQ(engine.GetRenderEngine(), nullptr);
    EXPECT_FALSE(engine.IsInited());
    EXPECT_FALSE(engine.GetLockCallbackEvent());
    EXPECT_FALSE(engine.GetLockVarchange());
    for (int group = 0; group < static_cast<int>(EngineHistory::GROUP_COUNT); ++group)
        EXPECT_TRUE(engine.GetHistory().check_empty(static_cast<EngineHistory::HistoryGroup>(group)))
            << "group " << group;
    // The constructor installs the engine behind three interfaces at once. Each comparison
    // converts &engine to the interface's own pointer type first, so it holds even where the base
    // parts lie at different addresses.
    EXPECT_EQ(KRT_IRenderHost::Get(), &engine);
    EXPECT_EQ(KRT_IEngineEvents::Get(), &engine);
    EXPECT_EQ(KRT_ICallbackPoster::Get(), &engine);
    // An identifier without a channel list gives an empty string and no failure, for 0 as for an
    // arbitrary number.
    EXPECT_EQ(engine.GetControlChannelNameList(0), L"");
    EXPECT_EQ(engine.GetControlChannelNameList(12345), L"");
}

TEST(KRT_Engine, ConstructionMakesTheServicesAndDestructionDeletesThemForANewEngine) {
    ScopedCacheDir cache;
    // The second round shows that destruction leaves nothing behind that would stop the next
    // engine from making its services again.
    for (int round = 0; round < 2; ++round) {
        {
            KRT_Engine engine;
            EXPECT_NE(KRTError::getSingletonPtr(), nullptr);
            EXPECT_NE(KRTConfig::getSingletonPtr(), nullptr);
            EXPECT_NE(KRTZipData::getSingletonPtr(), nullptr);
            EXPECT_NE(MemMappedManager::getSingletonPtr(), nullptr);
            EXPECT_TRUE(MemMappedManager::getSingletonPtr()->IsOpen()) << "the cache file is open";
            EXPECT_EQ(engine.GetLoader(), KrtObjectManager::getSingletonPtr());
            EXPECT_NE(engine.GetLoader(), nullptr);
            EXPECT_NE(KRT_ObjectPool::KRT_ObjectPoolClass::getSingletonPtr(), nullptr);
            EXPECT_NE(KRT_TextManager::getSingletonPtr(), nullptr);
            EXPECT_NE(KRT_FontPool::getSingletonPtr(), nullptr);
            EXPECT_NE(KRT_ScriptEngine::getSingletonPtr(), nullptr);
        }
        // The engine has gone with the inner scope. The pointers must read null and not merely
        // dangle, since other code tests them to learn whether a service is there.
        EXPECT_EQ(KRTError::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRTConfig::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRTZipData::getSingletonPtr(), nullptr);
        EXPECT_EQ(MemMappedManager::getSingletonPtr(), nullptr);
        EXPECT_EQ(KrtObjectManager::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_ObjectPool::KRT_ObjectPoolClass::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_TextManager::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_FontPool::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_ScriptEngine::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_IRenderHost::Get(), nullptr);
        EXPECT_EQ(KRT_IEngineEvents::Get(), nullptr);
        EXPECT_EQ(KRT_ICallbackPoster::Get(), nullptr);
    }
}

TEST(KRT_Engine, WriteLogCallsTheHookWhenOneIsSet) {
    ScopedCacheDir cache;
    KRT_Engine engine;
    // With no hook set the call has to be harmless; the line is not kept for a hook that is set
    // later, as the count of 1 below shows.
    engine.WriteLog(L"Media", L"nothing to hear");
    std::vector<std::wstring> lines;
    engine.SetLogFunction([&lines](const std::wstring& module, const std::wstring& text) {
        lines.push_back(module + L"|" + text);
    });
    // The percent sequences must arrive unchanged: the text is data and is not run through a
    // printf-style formatter, where %s and %n would read or write through missing arguments.
    engine.WriteLog(L"Media", L"100% %s %n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Media|100% %s %n");
    // A null function takes the hook away again. The lambda refers to the local vector, so a hook
    // must not be left set beyond the life of what it captures.
    engine.SetLogFunction(nullptr);
    engine.WriteLog(L"Media", L"again");
    EXPECT_EQ(lines.size(), 1u);
}

TEST(KRT_Engine, InitAndRelease) {
    ScopedCacheDir cache;
    KRT_Engine engine;
    // Init reports success as 1. It is asserted because the checks that follow make no sense on an
    // engine that did not start.
    ASSERT_EQ(engine.Init(), 1);
    EXPECT_TRUE(engine.IsInited());
    EXPECT_NE(engine.GetRenderEngine(), nullptr);
    EXPECT_NE(engine.GetFactory(), nullptr);
    EXPECT_NE(engine.GetMediaEngine(), nullptr) << "video is on by default";
    EXPECT_EQ(engine.Run(0, 0), 1);

    KRTError::getSingleton().GetLastErrorID();
    // Release stops the engine but leaves the object and its services standing: KRTError is still
    // asked for its last ID afterwards. The services go only with the destructor.
    engine.Release();
    EXPECT_FALSE(engine.IsInited());
    EXPECT_EQ(engine.GetRenderEngine(), nullptr);
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 500u) << "Shutdown!. is logged";
    EXPECT_EQ(KRT_Factory::m_lpKRTFactory.load(), nullptr) << "the factory is forgotten";
    EXPECT_EQ(engine.Run(0, 0), 0) << "no frames after Release";
}

// Counts the calls the engine makes on its media engine and keeps their arguments, so a test can
// tell one start from two and see which engine and folder were passed on.
class CountingMediaEngine : public quelm::test::NullMediaEngine {
public:
    void Init(KRT_Engine* engine) override {
        ++m_iInits;
        m_pEngine = engine;
    }
    void Release() override { ++m_iReleases; }
    void SetWorkingDirectory(const std::wstring& path) override { m_strFolder = path; }

    int m_iInits = 0;
    int m_iReleases = 0;
    KRT_Engine* m_pEngine = nullptr;
    std::wstring m_strFolder;
};

TEST(KRT_Engine, InitAndReleaseDriveTheFactorysMediaEngine) {
    ScopedCacheDir cache;
    CountingMediaEngine media;
    // The media engine is installed before Init, which is where the engine takes it up. It is a
    // local declared outside the engine's scope, so it outlives the engine that uses it.
    KRT_IMediaEngine::Set(&media);
    {
        KRT_Engine engine;
        engine.Init();
        EXPECT_EQ(engine.GetMediaEngine(), &media);
        EXPECT_EQ(media.m_iInits, 1);
        EXPECT_EQ(media.m_pEngine, &engine);
        // The folder is passed straight on to the media engine, which is why this comes after
        // Init.
        engine.SetWorkingDirectory(L"/tmp/somewhere/");
        EXPECT_EQ(media.m_strFolder, L"/tmp/somewhere/");
        // Starting an engine that is already running still reports 1, but leaves the media engine
        // alone.
        EXPECT_EQ(engine.Init(), 1);
        EXPECT_EQ(media.m_iInits, 1) << "Init runs once";
        engine.Release();
        EXPECT_EQ(media.m_iReleases, 1);
    }
    // The engine's destructor has run by now. After an explicit Release it must not release the
    // media engine a second time, so the count stays at 1.
    EXPECT_EQ(media.m_iReleases, 1) << "released once, and left to its owner";
    // The installed pointer is global and would dangle once the local media engine goes, so later
    // tests would find a dead object.
    KRT_IMediaEngine::Set(nullptr);
}

// Nothing is installed beforehand here, unlike in the test above, so Init has to make a media
// engine and Release has to delete it.
TEST(KRT_Engine, WithVideoOnTheProcesssMediaEngineLivesFromInitToRelease) {
    ScopedCacheDir cache;
    {
        KRT_Engine engine;
        ASSERT_EQ(engine.Init(), 1);
        KRT_IMediaEngine* media = engine.GetMediaEngine();
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media, KRT_IMediaEngine::Get()) << "the renderer asks the same one";
        EXPECT_TRUE(media->IsAudioAvailable());
        EXPECT_TRUE(media->GetMediaList().empty());
        engine.Release();
        EXPECT_EQ(KRT_IMediaEngine::Get(), nullptr) << "deleted and forgotten at release";
        // A released engine may be started again on the same object; Release therefore has to put
        // back everything that Init looks at.
        ASSERT_EQ(engine.Init(), 1);
        EXPECT_NE(engine.GetMediaEngine(), nullptr) << "a second start makes a new one";
        engine.Release();
    }
    EXPECT_EQ(KRT_IMediaEngine::Get(), nullptr);
}

// EXPECT_DEATH runs each block in a child process and matches the pattern against what it prints
// on stderr, so this process never builds an engine here. The patterns are the names in the failed
// checks: renaming one of those members means changing its pattern too.
TEST(KRT_EngineDeathTest, ProgrammingErrorsStop) {
    ScopedCacheDir cache;
    EXPECT_DEATH(
        {
            KRT_Engine first;
            KRT_Engine second;
        },
        "_Instance");
    // Both getters are meant for the time after Init. Before it they stop the process instead of
    // returning null, so callers need not test the result.
    EXPECT_DEATH(
        {
            KRT_Engine engine;
            engine.GetMediaEngine();
        },
        "m_pMediaEngine");
    EXPECT_DEATH(
        {
            KRT_Engine engine;
            engine.GetFactory();
        },
        "m_pFactory");
}

// Notes, when it goes, whether the services it relies on were still there.
class WitnessObject : public quelm::test::StubPlayableObject {
public:
    explicit WitnessObject(std::atomic<int>* servicesSeen) : m_pServicesSeen(servicesSeen) {}
    // Runs when the last shared pointer lets go, wherever that happens. The finding goes into an
    // atomic owned by the test, as the object itself is no longer there to be asked.
    ~WitnessObject() override {
        const bool alive = KRTError::getSingletonPtr() != nullptr &&
                           KRTConfig::getSingletonPtr() != nullptr &&
                           KRT_ScriptEngine::getSingletonPtr() != nullptr &&
                           KRT_FontPool::getSingletonPtr() != nullptr;
        m_pServicesSeen->store(alive ? 1 : 0);
    }

    std::atomic<int>* m_pServicesSeen;
};

TEST(KRT_Engine, DestructionWithoutReleaseLetsObjectsGoBeforeTheServices) {
    ScopedCacheDir cache;
    // Three outcomes can be told apart: -1 if the object was never destroyed, 0 if it went after
    // one of the services, 1 if all four were still there.
    std::atomic<int> seen{-1};
    {
        KRT_Engine engine;
        engine.Init();
        auto window = engine.CreateRenderWindow(3, 3, 64, 64, 0, false);
        engine.CreateViewport(3, 1);
        auto object = std::make_shared<WitnessObject>(&seen);
        object->Id(77);
        // From here the engine holds the object too, and the viewport on the next line is given it
        // as well. Locals are destroyed in reverse order, so the test's own reference goes before
        // the engine, and the last one is dropped inside the engine's destructor.
        engine.AddPlayableObject(object, false);
        engine.GetViewport(3, 0)->SetPlayableObject(1, object);
    }
    EXPECT_EQ(seen.load(), 1);
}

// A collector with a worker that keeps posting status records while it runs.
class PostingCollector : public KRT_ICollectorController {
public:
    PostingCollector() {
        // The thread starts in the constructor's body, when all members, the running flag among
        // them, are already initialised.
        m_worker = std::thread([this] {
            while (m_bRunning.load()) {
                // The poster is fetched anew on each turn and may be null while no engine is
                // installed. The check cannot cover an engine that goes between the fetch and the
                // call, so the engine has to end the collector before it takes itself apart.
                if (KRT_ICallbackPoster* poster = KRT_ICallbackPoster::Get())
                    poster->PostCBMessage(2, 221, 0, L"Send Ok");
                std::this_thread::yield();
            }
        });
    }
    ~PostingCollector() override {
        // The flag comes first, or the join would wait forever. The join cannot be left out
        // either: destroying a std::thread that is still joinable terminates the process.
        m_bRunning.store(false);
        m_worker.join();
    }
    int SendMessageToCollector(const std::wstring& collectors, const std::wstring& message) override {
        s_last = collectors + L"|" + message;
        // An arbitrary value that the test recognises, to show that the collector's own result
        // comes back through the engine.
        return 7;
    }

    // Static, because the engine makes and owns the collector and the test has no pointer to it.
    static inline std::wstring s_last;
    std::atomic<bool> m_bRunning{true};
    std::thread m_worker;
};

TEST(KRT_Engine, TheInstalledCollectorIsMadeUsedAndJoinedBeforeTheRest) {
    ScopedCacheDir cache;
    KRT_EngineServices services;
    services.m_makeCollectorController = [] {
        return std::unique_ptr<KRT_ICollectorController>(new PostingCollector);
    };
    KRT_EngineServices::Install(services);
    {
        KRT_Engine engine;
        // Gives the engine something more to take down while the worker is still posting.
        engine.CreateRenderWindow(1, 1, 32, 32, 0, false);
        EXPECT_EQ(engine.SendMessageToKrtCollector(L"a b", L"<m/>"), 7);
        EXPECT_EQ(PostingCollector::s_last, L"a b|<m/>");
    }
    // An empty set of services replaces the installed one, so the engine below starts without a
    // collector.
    KRT_EngineServices::Install({});

    KRT_Engine engine;
    EXPECT_EQ(engine.SendMessageToKrtCollector(L"a", L"b"), 0) << "no collector client installed";
}

TEST(KRT_Engine, CallbackAndVariableFlags) {
    ScopedCacheDir cache;
    KRT_Engine engine;
    engine.PushCallbackInteractivityObject(L"first");
    engine.PushCallbackInteractivityObject(L"second");
    engine.LockCallbackEvent();
    EXPECT_TRUE(engine.GetLockCallbackEvent());
    // The names form a queue and reading does not remove one: the front stays "first" until the
    // unlock, which clears the flag and drops the front, leaving "second".
    EXPECT_EQ(engine.GetCallbackInteractivityObject(), L"first");
    engine.UnlockCallbackEvent();
    EXPECT_FALSE(engine.GetLockCallbackEvent());
    EXPECT_EQ(engine.GetCallbackInteractivityObject(), L"second");
    engine.UnlockCallbackEvent();
    // The first unlock removed "first" and the second removed "second"; this third one meets an
    // empty queue and must do nothing.
    engine.UnlockCallbackEvent();
    EXPECT_EQ(engine.GetCallbackInteractivityObject(), L"");

    engine.LockVarchange();
    EXPECT_TRUE(engine.GetLockVarchange());
    engine.UnlockVarchange();
    EXPECT_FALSE(engine.GetLockVarchange());
}

} // namespace

} // namespace KRT_Engine_test
