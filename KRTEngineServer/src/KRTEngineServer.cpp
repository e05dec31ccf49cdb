// The engine server's life cycle, its window registry, the id rules and the text rule.
#include "KRTEngineServer.h"

#include "KRTCommandPipeStatus.h"
#include "KRTConfig.h"
#include "KRTController.h"
#include "KRTEngineDownloadCounter.h"
#include "KRTError.h"
#include "KRTEngineServerLog.h"
#include "KRT_KRTCollectorController.h"
#include "KRT_ASIONetwork.h"
#include "output/KRT_IdGenerator.h"
#include "runtime/KRT_Engine.h"
#include "runtime/KRT_EngineServices.h"

#include <algorithm>
#include <chrono>
#include <cstring>

KRTEngineServer::KRTEngineServer() = default;

KRTEngineServer::~KRTEngineServer() {
    // A host that skipped FinalRelease still gets its threads joined.
    m_videoCommitter.Join();
    m_removers.Join();
}

// ---- life cycle ----

int KRTEngineServer::FinalConstruct() {
    m_pEngine = nullptr;
    m_bReady.store(false);
    return 0;
}

void KRTEngineServer::StartEngine() {
    if (m_pEngine != nullptr)
        return;
    // The services the engine makes from the modules above it.
    KRT_EngineServices services;
    services.m_makeCollectorController = &KRT_KRTCollectorController::Make;
    KRT_EngineServices::Install(services);
    m_pEngine = KRT_Engine::InstancePtr();
    m_pEngine->Init();
    m_pEngine->SetLogFunction(&KRTEngineServer::LogFunction);
    m_bReady.store(true);
}

void KRTEngineServer::FinalRelease() {
    if (m_pEngine == nullptr)
        return;
    m_removers.Join();
    m_videoCommitter.Join();
    // The controller's workers reach the engine and the transport: they stop first.
    delete KRTController::getSingletonPtr();
    delete KRT_ASIONetwork::getSingletonPtr();
    // The engine's graphics go while the engine's device can still make a context current;
    // its destructor alone would leave them to whatever context happens to be current.
    m_pEngine->Release();
    delete m_pEngine;
    m_pEngine = nullptr;
}

// ---- windows ----

int KRTEngineServer::RegisterWindow(krtHwnd window, unsigned width, unsigned height,
                                    uint8_t flag) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_uiReadyWaitMs);
    while (!m_bReady.load()) {
        if (std::chrono::steady_clock::now() >= deadline || m_pEngine == nullptr) {
            engine_server_log::Submit(1, L"Register window[0x%X]: the engine is not ready",
                                      static_cast<unsigned>(window));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (KRT_ASIONetwork::getSingletonPtr() == nullptr)
        new KRT_ASIONetwork;
    if (const KRTConfig* config = KRTConfig::getSingletonPtr())
        KRT_ASIONetwork::getSingleton().SetTimeout(config->GetNetworkTimeout());
    // The controller counts the downloads it queues in the engine, whose indicators show them.
    if (KRTController::getSingletonPtr() == nullptr)
        new KRTController(KRTClock::System(), &KRTEngineDownloadCounter::Instance());
    const std::shared_ptr<KRT_RenderWindow> created =
        m_pEngine->CreateRenderWindow(window, window, width, height, flag, false);
    return created ? 0 : 1;
}

int KRTEngineServer::UnregisterWindow(krtHwnd window) {
    if (m_pEngine == nullptr)
        return 0;
    const auto start = std::chrono::steady_clock::now();
    KRTController* const controller = KRTController::getSingletonPtr();
    const auto stations = m_stationsPerWindow.find(window);
    if (controller != nullptr && stations != m_stationsPerWindow.end()) {
        for (const krtStaId station : stations->second) {
            if (controller->DecreateStationRef(station) != 2)
                continue;
            StartClientRemover(station);
        }
    }
    // Unlisted, and then cleaned up at once: a closed page's views must not keep their
    // objects and drawing surfaces (hundreds of megabytes for a large view) until the
    // engine goes.
    const std::shared_ptr<KRT_RenderWindow> removed = m_pEngine->GetRenderWindowByParentHandle(window);
    m_pEngine->RemoveRenderWindow(window);
    if (removed)
        m_pEngine->RemoveRenderWindow(removed.get());
    ClearCommandInWindow(window);
    m_pipesPerWindow.erase(window);
    // What the server kept of the window for the page goes with it: pages come and go for as
    // long as the process runs. (Its station list outlives it.)
    m_pendingRecords.erase(window);
    m_localStations.erase(window);
    m_windowsPastStations.erase(window);
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    engine_server_log::Submit(1, L"Unregister window[0x%X] in %f ms",
                              static_cast<unsigned>(window), elapsed);
    return 0;
}

void KRTEngineServer::StartClientRemover(krtStaId station) {
    // Each removal has its own copy of the station.
    m_removers.Run([station] {
        if (KRTController* const current = KRTController::getSingletonPtr())
            current->RemoveCmdClient(station);
    });
}

void KRTEngineServer::ClearCommandInWindow(krtHwnd window) {
    KRTController* const controller = KRTController::getSingletonPtr();
    const auto pipes = m_pipesPerWindow.find(window);
    if (controller == nullptr || pipes == m_pipesPerWindow.end())
        return;
    for (const uint32_t pipe : pipes->second.inOrder)
        controller->ExecuteClearCommand(ToEnginePipe(window, pipe));
}

bool KRTEngineServer::AddPipeNumberToWindow(krtHwnd window, uint32_t pipe) {
    WindowPipes& pipes = m_pipesPerWindow[window];
    if (pipes.known.count(pipe) != 0)
        return true;
    if (pipes.known.size() >= KRTCommandPipeStatus::kDefaultMaxPipes)
        return false;
    pipes.known.insert(pipe);
    pipes.inOrder.push_back(pipe);
    return true;
}

void KRTEngineServer::ClearPipeNumberInWindow(krtHwnd window) {
    m_pipesPerWindow.erase(window);
}

void KRTEngineServer::AddStationToWindow(krtHwnd window, krtStaId station) {
    std::vector<krtStaId>& stations = m_stationsPerWindow[window];
    if (std::find(stations.begin(), stations.end(), station) == stations.end())
        stations.push_back(station);
}

std::vector<uint32_t> KRTEngineServer::GetPipesOfWindow(krtHwnd window) const {
    const auto found = m_pipesPerWindow.find(window);
    return found == m_pipesPerWindow.end() ? std::vector<uint32_t>() : found->second.inOrder;
}

std::vector<krtStaId> KRTEngineServer::GetStationsOfWindow(krtHwnd window) const {
    const auto found = m_stationsPerWindow.find(window);
    return found == m_stationsPerWindow.end() ? std::vector<krtStaId>() : found->second;
}

// ---- ids ----

uint32_t KRTEngineServer::ToEnginePipe(krtHwnd window, uint32_t pipe) const {
    return KRT_IdGenerator::GenerateInternalId(window, pipe);
}

krtStaId KRTEngineServer::ToEngineStation(krtHwnd window, krtStaId station) {
    const krtStaId engineStation = KRT_IdGenerator::GenerateInternalId(window, station);
    std::map<krtStaId, krtStaId>& local = m_localStations[window];
    if (local.size() < MAX_STATIONS_PER_WINDOW || local.count(engineStation) != 0)
        local[engineStation] = station;
    else if (m_windowsPastStations.insert(window).second)
        engine_server_log::Submit(1, L"Window[0x%X] names more than %u stations: the page sees "
                                     L"the newer ones by their engine-wide numbers",
                                  static_cast<unsigned>(window),
                                  static_cast<unsigned>(MAX_STATIONS_PER_WINDOW));
    return engineStation;
}

bool KRTEngineServer::ToWindowStation(krtHwnd window, krtStaId engineStation,
                                      krtStaId& local) const {
    const auto byWindow = m_localStations.find(window);
    if (byWindow == m_localStations.end())
        return false;
    const auto found = byWindow->second.find(engineStation);
    if (found == byWindow->second.end())
        return false;
    local = found->second;
    return true;
}

// ---- the engine ----

KRT_Engine* KRTEngineServer::GetEngine() const {
    KRT_ASSERT(m_pEngine && "m_pEngine");
    return m_pEngine;
}

int KRTEngineServer::Run() {
    return GetEngine()->Run(0, 0);
}

void KRTEngineServer::StopEngine() {
    KRT_Engine* const engine = GetEngine();
    engine->ClearInitedFlag();
    engine->UnlockCallbackEvent();
    engine->UnlockVarchange();
}

void KRTEngineServer::ReleaseEngine() {
    GetEngine()->Release();
}

void KRTEngineServer::LogFunction(const std::wstring& module, const std::wstring& text) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(400, module.c_str(), L"%s", text.c_str());
}

// ---- texts ----

wchar_t* KRTEngineServer::KrtAllocString(const wchar_t* text) {
    const size_t length = text ? std::wcslen(text) : 0;
    wchar_t* const copy = new wchar_t[length + 1];
    if (length > 0)
        std::wmemcpy(copy, text, length);
    copy[length] = L'\0';
    return copy;
}

wchar_t* KRTEngineServer::KrtAllocString(const std::wstring& text) {
    return KrtAllocString(text.c_str());
}
