// The engine's instance, construction, Init, Release, destruction and small services.
#include "runtime/KRT_Engine.h"

#include "KRTAssert.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTZipData.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "math/KRTTimer.h"
#include "media/KRT_MediaEngine.h"
#include "render/KRT_RenderEngine.h"
#include "runtime/KRT_EngineServices.h"
#include "runtime/KRT_ICollectorController.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_IViewportVideoInputs.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_IFactory.h"
#include "scene/KRT_Scene.h"
#include "script/KRT_ScriptEngine.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_TextManager.h"

#include <mutex>
#include <utility>
#include <vector>

std::atomic<KRT_Engine*> KRT_Engine::_Instance{nullptr};
std::atomic<int> KRT_Engine::s_iRenderWindowID{0};

namespace engine_instance {

// Guards making the engine. Recursive: a service made by the constructor may ask for the
// engine on the same thread and is then given the engine under construction.
std::recursive_mutex g_mutex;
// The engine once it is fully made, until its destruction starts: what other threads see.
std::atomic<KRT_Engine*> g_constructed{nullptr};

} // namespace engine_instance

KRT_Engine& KRT_Engine::Instance() {
    return *InstancePtr();
}

KRT_Engine* KRT_Engine::InstancePtr() {
    if (KRT_Engine* engine = engine_instance::g_constructed.load(std::memory_order_acquire))
        return engine;
    std::lock_guard lock(engine_instance::g_mutex);
    if (KRT_Engine* engine = _Instance.load())
        return engine;
    // The constructor registers the engine; its owner deletes it.
    new KRT_Engine;
    return _Instance.load();
}

KRT_Engine* KRT_Engine::InstanceIfExists() {
    return engine_instance::g_constructed.load(std::memory_order_acquire);
}

KRT_Engine::KRT_Engine() {
    KRT_ASSERT(!_Instance.load());
    _Instance.store(this);

    m_pHistory = std::make_unique<EngineHistory>();

    m_pObjectPool = std::make_unique<KRT_ObjectPool::KRT_ObjectPoolClass>();
    m_pError = std::make_unique<KRTError>();
    m_pConfig = std::make_unique<KRTConfig>();
    m_pZipData = std::make_unique<KRTZipData>();
    m_pCache = std::make_unique<MemMappedManager>();
    m_pCollector = KRT_EngineServices::MakeCollectorController();

    // Without a cache folder the file would land in whatever the current folder is; the
    // store then stays closed and refuses every record.
    const std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    const std::wstring cachePath = folder + CACHE_FILE_NAME;
    if (folder.empty() || !m_pCache->OpenMemMappedFile(cachePath, CACHE_FILE_SIZE, true, false)) {
        m_pError->SubmitLog(500, L"Engine", L"Cannot open the cache file \"%s\".",
                            cachePath.c_str());
    }

    m_pObjectManager = std::make_unique<KrtObjectManager>();

    m_bProgressBar = m_pConfig->IsProgressBarEnable();

    m_pTextManager = KRT_EngineServices::MakeTextManager();
    m_pFontPool = KRT_EngineServices::MakeFontPool();
    m_pScriptEngine = std::make_unique<KRT_ScriptEngine>();

    UnlockCallbackEvent();
    m_bVarChange.store(false);

    KRT_IRenderHost::Set(this);
    KRT_IEngineEvents::Set(this);
    KRT_ICallbackPoster::Set(this);
    engine_instance::g_constructed.store(this, std::memory_order_release);
}

KRT_Engine::~KRT_Engine() {
    engine_instance::g_constructed.store(nullptr, std::memory_order_release);
    // Nothing of the scene model or the import may call back into a half-destroyed engine.
    if (KRT_IRenderHost::Get() == this)
        KRT_IRenderHost::Set(nullptr);
    if (KRT_IEngineEvents::Get() == this)
        KRT_IEngineEvents::Set(nullptr);
    if (KRT_IViewportVideoInputs::Get() == this)
        KRT_IViewportVideoInputs::Set(nullptr);
    if (KRT_ICallbackPoster::Get() == this)
        KRT_ICallbackPoster::Set(nullptr);

    // The collector's worker posts records through this engine: it is joined before anything
    // it reaches goes.
    m_pCollector.reset();
    // The objects (and the windows that show them) go before the services they use.
    if (m_bRuntimeMade)
        Release();
    ReleaseObjects();

    m_pHistory.reset();
    DeleteServices();
    _Instance.store(nullptr);
}

void KRT_Engine::ReleaseObjects() {
    KRT_RenderWindowList windows;
    KRT_RenderWindowList unlisted;
    std::map<uint32_t, KRT_RenderWindowList> stationWindows;
    {
        KRT_LockGuard guard(m_windowListLock);
        windows.swap(m_renderWindows);
        unlisted.swap(m_unlistedWindows);
        m_uiWindowCount.store(0);
        m_stations.clear();
        m_pCurrentDownloadingWindow = nullptr;
        KRT_LockGuard stationGuard(m_stationMapLock);
        stationWindows.swap(m_stationWindows);
    }
    {
        KRT_LockGuard guard(m_externalImageLock);
        m_externalImages.Clear();
    }
    m_playableObjects.Clear();
}

void KRT_Engine::DeleteServices() {
    m_pScriptEngine.reset();
    m_pFontPool.reset();
    m_pTextManager.reset();
    m_pCollector.reset();
    m_pObjectManager.reset();
    m_pCache.reset();
    m_pObjectPool.reset();
    m_pZipData.reset();
    m_pConfig.reset();
    m_pError.reset();
}

int KRT_Engine::Init() {
    if (m_bRuntimeMade)
        return 1;
    m_pFactory = KRT_Factory::GetFactory();
    m_pRenderEngine = std::make_unique<KRT_RenderEngine>();
    m_pMediaEngine = m_pFactory->CreateMediaEngine(this);
    m_pRenderEngine->Init();
    if (m_pMediaEngine != nullptr)
        m_pMediaEngine->Init(this);
    // Playlists and the page reach the video inputs through here; one a host or a test
    // installed first stays.
    if (KRT_IViewportVideoInputs::Get() == nullptr)
        KRT_IViewportVideoInputs::Set(this);
    m_bRuntimeMade = true;
    m_bInited.store(true);
    return 1;
}

void KRT_Engine::Release() {
    m_bInited.store(false);
    if (KRT_IViewportVideoInputs::Get() == this)
        KRT_IViewportVideoInputs::Set(nullptr);
    {
        KRT_ExternalImages images;
        {
            KRT_LockGuard guard(m_externalImageLock);
            std::swap(images, m_externalImages);
        }
    }

    ReleaseAllSceneResources();
    m_playableObjects.Clear();

    if (m_pScriptEngine)
        m_pScriptEngine->Release();

    if (m_pRenderEngine) {
        m_pRenderEngine->Release();
        m_pRenderEngine.reset();
    }
    if (m_pMediaEngine != nullptr) {
        m_pMediaEngine->Release();
        // The process's own media engine goes with the runtime; a later Init makes a new one.
        KRT_MediaEngine::DeleteInstance(m_pMediaEngine);
        m_pMediaEngine = nullptr;
    }
    if (m_pFactory != nullptr) {
        KRT_Factory::ReleaseFactory();
        m_pFactory = nullptr;
    }
    m_bRuntimeMade = false;

    if (m_pError)
        m_pError->SubmitLog(500, L"INFO", L"Shutdown!.");
}

void KRT_Engine::SetLogFunction(LogFunction function) {
    KRT_LockGuard guard(m_logFunctionLock);
    m_logFunction = std::move(function);
}

void KRT_Engine::WriteLog(const std::wstring& module, const std::wstring& text) {
    LogFunction function;
    {
        KRT_LockGuard guard(m_logFunctionLock);
        function = m_logFunction;
    }
    if (function)
        function(module, text);
}

KRT_IMediaEngine* KRT_Engine::GetMediaEngine() const {
    KRT_ASSERT(m_bRuntimeMade && "m_pMediaEngine");
    return m_pMediaEngine;
}

KRT_IFactory* KRT_Engine::GetFactory() const {
    KRT_ASSERT(m_pFactory && "m_pFactory");
    return m_pFactory;
}

KrtObjectManager* KRT_Engine::GetLoader() const {
    return m_pObjectManager.get();
}

void KRT_Engine::SetWorkingDirectory(const std::wstring& path) {
    if (m_pMediaEngine != nullptr)
        m_pMediaEngine->SetWorkingDirectory(path);
}

void KRT_Engine::ResetTextureAutoScaleForVideoImages() {
    m_playableObjects.ResetTextureAutoScaleForVideoImages();
}

void KRT_Engine::ClearMemoryMapCacheFile() {
    m_pCache->PurgeMemMappedFile();
}

int KRT_Engine::SendMessageToKrtCollector(const std::wstring& collectors,
                                          const std::wstring& message) {
    if (!m_pCollector)
        return 0;
    return m_pCollector->SendMessageToCollector(collectors, message);
}

void KRT_Engine::UnlockCallbackEvent() {
    m_bCallbackEvent.store(false);
    m_pHistory->pop_log(EngineHistory::HISTORY_CALLBACK_INTERACTIVITY_OBJECT);
}

std::wstring KRT_Engine::GetControlChannelNameList(uint32_t) const {
    return std::wstring();
}

std::wstring KRT_Engine::GetLastPostMouseEvent() const {
    KRT_LockGuard guard(m_lastMouseEventLock);
    return m_strLastMouseEvent;
}

void KRT_Engine::DecoderMetadataFunction(void*, const char*) {}

void KRT_Engine::SetFrameClock(FrameClock clock) {
    m_frameClock = std::move(clock);
}
