// A window's login to a station's director service and its logout, the device-capability
// text sent with each login, and the high-resolution snapshot.
#include "KRTEngineServer.h"

#include "KRTCacheFile.h"
#include "KRTController.h"
#include "KRTEngineServerCalls.h"
#include "KRTEngineServerLog.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRTServerInterface.h"
#include "output/KRT_IdGenerator.h"
#include "runtime/KRT_Engine.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>

using engine_server_calls::Put;
using engine_server_calls::PutText;
using engine_server_calls::Text;

namespace {

constexpr const wchar_t* kProfile = L"<Profile/>";
constexpr const wchar_t* kDeviceCapFile = L"devicecap.xml";
// The device writes a few hundred bytes: a longer file is none it wrote.
constexpr size_t kDeviceCapLimit = 8192;

} // namespace

std::unique_ptr<KRT_IServerInterface> KRTEngineServer::MakeServerInterface(ICmdObserver* observer,
                                                                          const std::wstring& servers) {
    return std::make_unique<KRTServerInterface>(observer, servers);
}

void KRTEngineServer::SetServerInterfaceMaker(ServerInterfaceMaker maker) {
    m_makeServerInterface = maker ? std::move(maker) : &KRTEngineServer::MakeServerInterface;
}

int KRTEngineServer::Login(krtHwnd window, uint32_t pipe, const wchar_t* server, krtStaId* out) {
    const std::wstring servers = Text(server);
    const uint32_t enginePipe = ToEnginePipe(window, pipe);
    engine_server_log::Submit(300, L"Login to %s ", servers.c_str());
    const krtStaId local = KRT_IdGenerator::GenerateStationIDbyStationName(servers);
    Put(out, local);
    const krtStaId station = ToEngineStation(window, local);
    AddStationToWindow(window, station);

    KRTController* const controller = KRTController::getSingletonPtr();
    if (controller == nullptr)
        return 0;
    if (!controller->GetServerSession(station)) {
        if (std::unique_ptr<KRT_IServerInterface> client = m_makeServerInterface(controller, servers);
            client && controller->AddCmdClient(station, std::move(client)))
            controller->IncreaseStationRef(station);
    }
    // The device writes its record at the window's first frame, which may come after this:
    // it is set up now, so that even the first login on a fresh cache folder sends it.
    if (KRT_Engine* const engine = ReadyEngine())
        engine->PrepareDevice(window);
    controller->ExecuteLoginCommand(enginePipe, station, kProfile, DeviceCapabilityText());
    return 0;
}

int KRTEngineServer::Logout(krtHwnd window, krtStaId station) {
    KRTController* const controller = KRTController::getSingletonPtr();
    if (controller == nullptr)
        return 0;
    const krtStaId engineStation = ToEngineStation(window, station);
    controller->ClearStationRef(engineStation);
    // The page must not wait while a login attempt gives up: the session leaves the
    // controller here, and is stopped and deleted on a remover's thread.
    if (KRTStationSession::Record record = controller->TakeCmdClient(engineStation))
        m_removers.Run([engineStation, record = std::move(record)] {
            KRTController::DisposeCmdClient(engineStation, record);
        });
    return 0;
}

std::wstring KRTEngineServer::DeviceCapabilityText() {
    std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    const std::wstring widePath = folder + kDeviceCapFile;
    const std::string path = KRTPlatform::GetMultipleByteFromWideChar(widePath);
    // The renderer may not have written the file yet: a few short waits before giving up.
    KRTCacheFile::Descriptor file;
    for (unsigned attempt = 0; attempt < DEVICE_CAP_TRIES && !file; ++attempt) {
        if (attempt > 0)
            KRTPlatform::KrtSleep(1000);
        file = KRTCacheFile::Open(path, O_RDONLY);
    }
    std::wstring text;
    if (!file)
        return text;
    const std::optional<std::string> bytes = KRTCacheFile::ReadBounded(file.Get(), kDeviceCapLimit);
    if (!bytes) {
        engine_server_log::Submit(107, L"%s is longer than %u bytes: not read", widePath.c_str(),
                                  static_cast<unsigned>(kDeviceCapLimit));
        return text;
    }
    std::istringstream words(*bytes);
    std::string word;
    while (words >> word)
        text += KRTPlatform::ForceToWideChar(word);
    return text;
}

int KRTEngineServer::GetDeviceCap(wchar_t** out) {
    m_deviceCapText = DeviceCapabilityText();
    PutText(out, m_deviceCapText);
    return 0;
}

int KRTEngineServer::TakeHiresSnapshot(krtHwnd, uint32_t, uint32_t, uint32_t, wchar_t** out) {
    PutText(out, std::wstring());
    // The off-screen copy is made only for the DirectX renderer (KRTConfig::UseDirectX),
    // which this build has not: once ready there is nothing to do.
    return ReadyEngine() == nullptr ? 1 : 0;
}
