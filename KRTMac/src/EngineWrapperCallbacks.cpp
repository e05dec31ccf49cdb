// The wrapper's side of the callbacks into the page: one engine message event per poll with
// its record, and the mouse events passed through the engine.
#include "EngineWrapper.h"

#include "KRTEngineServer.h"
#include "UtfConverter.h"
#include "runtime/EngineHistory.h"
#include "runtime/KRT_Engine.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <optional>

namespace {

// What a message event takes from which history group, and the record keys handed on.
struct CallbackKind {
    const wchar_t* event;
    EngineHistory::HistoryGroup group;
    std::array<const char*, 4> keys; // null-terminated when shorter
    bool named;                      // the message name goes last in the list
};

constexpr std::array<CallbackKind, 3> kCallbackKinds{{
    {L"WM_KRT_VARCHANGE", EngineHistory::HISTORY_VARIABLE,
     {"StationID", "ChannelID", "VarName", "VarValue"}, true},
    {L"WM_KRT_USER_SCRIPT", EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA,
     {"FunctionName", "Param", nullptr, nullptr}, false},
    {L"WM_KRT_TIMELINE", EngineHistory::HISTORY_TIMELINE,
     {"PlayableID", "DirectorName", "TagName", "Param"}, true},
}};

std::optional<KRTMacPageValue> PageValue(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return KRTMacPageValue{};
    return std::nullopt;
}

// The window-local station of an engine-wide one written as decimal text; the text as it
// is when no conversion of this window made it.
std::string LocalStation(const std::string& text, KRTEngineServer& server, int32_t handle) {
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || number > 0xFFFFFFFFull)
            return text;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    krtStaId local = 0;
    if (text.empty() || number > 0xFFFFFFFFull ||
        !server.ToWindowStation(handle, static_cast<krtStaId>(number), local))
        return text;
    return std::to_string(local);
}

// The record's values in key order; nothing when it cannot be parsed or lacks a key.
std::vector<KRTMacPageValue> RecordValues(const std::wstring& record, const CallbackKind& kind,
                                          KRTEngineServer& server, int32_t handle) {
    const nlohmann::json parsed =
        nlohmann::json::parse(UtfConverter::ToUtf8Lenient(record), nullptr, false);
    if (!parsed.is_object())
        return {};
    std::vector<KRTMacPageValue> values;
    for (const char* key : kind.keys) {
        if (key == nullptr)
            break;
        const auto it = parsed.find(key);
        if (it == parsed.end())
            return {};
        std::optional<KRTMacPageValue> value = PageValue(*it);
        if (!value)
            return {};
        // The page knows its stations by the ids it chose, not by the engine-wide hash (the
        // record holds the number as its text).
        if (std::string_view(key) == "StationID") {
            if (const std::string* text = std::get_if<std::string>(&*value))
                *value = LocalStation(*text, server, handle);
        }
        values.push_back(std::move(*value));
    }
    return values;
}

} // namespace

std::vector<KRTMacPageValue> EngineWrapper::getCallbackMessage(int32_t handle) {
    KRT_Engine* engine = isEngineReady() ? m_engineServer->GetEngine() : nullptr;
    if (engine == nullptr)
        return {};
    const std::wstring event = engine->GetNextMessageEvent(handle);
    for (const CallbackKind& kind : kCallbackKinds) {
        if (event != kind.event)
            continue;
        // Each window's event is paired with a record made for that window.
        const std::optional<std::wstring> record =
            engine->GetHistory().take_window_log(kind.group, handle);
        std::vector<KRTMacPageValue> values;
        if (record)
            values = RecordValues(*record, kind, *m_engineServer, handle);
        if (kind.group == EngineHistory::HISTORY_VARIABLE)
            m_engineServer->UnlockVarChange(handle);
        if (!values.empty() && kind.named)
            values.emplace_back(UtfConverter::ToUtf8(kind.event));
        return values;
    }
    return {};
}

std::string EngineWrapper::MacProc(int32_t handle, const std::string& event, double x, double y) {
    static constexpr std::array<const char*, 6> kButtons{
        "WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK",
        "WM_RBUTTONDOWN", "WM_RBUTTONUP", "WM_RBUTTONDBLCLK"};
    const auto truncated = [](double v) {
        if (std::isnan(v))
            return int32_t{0};
        return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    };
    std::wstring answer;
    if (event == "WM_MOUSEMOVE") {
        const uint32_t now = m_host.TimeSnapshot();
        if (now - m_mouseLastTime > 50) {
            answer = m_engineServer->MacProc(handle, L"WM_MOUSEMOVE", truncated(x), truncated(y));
            m_mouseLastTime = now;
        }
    } else if (std::find(kButtons.begin(), kButtons.end(), event) != kButtons.end()) {
        answer = m_engineServer->MacProc(handle, UtfConverter::FromUtf8(event), truncated(x),
                                         truncated(y));
    }
    return UtfConverter::ToUtf8Lenient(answer);
}

void EngineWrapper::unlockCallbackEvent(int32_t handle) {
    m_engineServer->UnlockCallbackEvent(handle);
}

int32_t EngineWrapper::SelectViewportByMousePosition(int32_t handle, int32_t x, int32_t y) {
    int32_t viewport = 0;
    if (!isEngineReady() || m_engineServer->GetViewportId(handle, x, y, &viewport) != 0)
        return 0;
    return viewport;
}
