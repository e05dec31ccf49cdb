#include "ViewStartUp.h"

#include "EngineWrapper.h"
#include "KRTEngineServer.h"
#include "KRTError.h"
#include "UtfConverter.h"
#include "runtime/KRT_Engine.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quelm::host {

namespace {

// The codes the player logs when a load or a take-in fails without an error record.
constexpr uint32_t kLoadingError = 102;
constexpr uint32_t kTakeInFailed = 501;

std::string CodeText(uint32_t code) {
    const KRTError* const log = KRTError::getSingletonPtr();
    return log ? UtfConverter::ToUtf8(log->GetErrorString(code)) : std::string();
}

// An error record of the engine's callback history: {"ErrorCode", "ErrorString",
// "AddString"}, the code written as a number or as its text. Status records and anything
// else give nothing.
std::optional<PlayerError> ReadErrorRecord(const std::wstring& record) {
    const nlohmann::json json = nlohmann::json::parse(UtfConverter::ToUtf8(record), nullptr, false);
    if (!json.is_object() || !json.contains("ErrorCode"))
        return std::nullopt;
    PlayerError error;
    const nlohmann::json& code = json["ErrorCode"];
    if (code.is_number_unsigned())
        error.code = code.get<uint32_t>();
    else if (code.is_string())
        error.code =
            static_cast<uint32_t>(std::strtoul(code.get<std::string>().c_str(), nullptr, 10));
    if (json.contains("ErrorString") && json["ErrorString"].is_string())
        error.text = json["ErrorString"].get<std::string>();
    if (json.contains("AddString") && json["AddString"].is_string())
        error.detail = json["AddString"].get<std::string>();
    return error;
}

} // namespace

ViewStartUp::ViewStartUp(SafariPlugin& view, StartUpRecords& shared)
    : m_view(view), m_state(view.fileStartUp() ? State::Loading : State::NoFile),
      m_shared(shared) {
    if (!file().empty())
        m_shared.files.push_back(file());
}

const std::string& ViewStartUp::file() const {
    static const std::string kNone;
    return m_view.fileStartUp() ? m_view.fileStartUp()->file : kNone;
}

ViewStartUp::State ViewStartUp::Update() {
    if (m_state != State::Loading)
        return m_state;
    EngineWrapper* const wrapper = m_view.engine();
    if (wrapper == nullptr || !wrapper->isEngineReady()) {
        m_state = State::Failed;
        m_error = {0, "the player's engine is not running", ""};
        return m_state;
    }
    KRTEngineServer& server = wrapper->engineServer();
    const SafariPlugin::FileStartUp& startUp = *m_view.fileStartUp();
    // Records first, then the pipe: a record posted by the last command is in before its
    // pipe is seen idle.
    TakeErrorRecords();
    if (!server.IsPipeIdle(m_view.handle(), startUp.pipe))
        return m_state;
    TakeErrorRecords();
    uint32_t shown = 0;
    server.GetInstanceIDByViewport(m_view.handle(), 0, 0, &shown);
    if (startUp.instance != 0 && shown == startUp.instance) {
        m_state = State::Shown;
    } else {
        m_state = State::Failed;
        m_error = ChooseError();
    }
    return m_state;
}

void ViewStartUp::TakeErrorRecords() {
    KRT_Engine* const engine = m_view.engine()->engineServer().GetEngine();
    if (engine == nullptr)
        return;
    // Nothing else in the host reads this group of the history.
    while (!engine->IsLastErrorHistoryEmpty()) {
        const std::wstring record = engine->GetLastErrorFront();
        engine->PopLastErrorHistory();
        if (auto error = ReadErrorRecord(record))
            m_shared.records.push_back(std::move(*error));
    }
}

PlayerError ViewStartUp::ChooseError() const {
    // The engine posts one copy of each record per window and does not say which view's
    // command made it: the first one that names this view's file, else the first one that
    // names no view's file (a failed connection names only its peer).
    const auto names = [](const PlayerError& record, const std::string& file) {
        return !file.empty() && record.detail.find(file) != std::string::npos;
    };
    for (const PlayerError& record : m_shared.records)
        if (names(record, file()))
            return record;
    for (const PlayerError& record : m_shared.records)
        if (std::none_of(m_shared.files.begin(), m_shared.files.end(),
                         [&](const std::string& other) { return names(record, other); }))
            return record;
    // No record: the player only logged the load or the take-in that failed.
    KRT_Engine* const engine = m_view.engine()->engineServer().GetEngine();
    const uint32_t instance = m_view.fileStartUp()->instance;
    const uint32_t code = engine != nullptr && instance != 0 && engine->GetPlayableObject(instance)
                              ? kTakeInFailed
                              : kLoadingError;
    return {code, CodeText(code), file()};
}

} // namespace quelm::host
