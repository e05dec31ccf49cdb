// JSON command texts: one command record, or an object whose "Commands" array lists them.
#include "KRTController.h"

#include "JsonElement.h"
#include "KRT_CommandCodes.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <string>

int KRTController::ExecuteJsonText(const std::wstring& text, bool fromNetwork,
                                   unsigned long station) {
    nlohmann::json record;
    bool tooDeep = false;
    try {
        record = KRTPlatform::ParseJson(text, tooDeep);
    } catch (const std::exception&) {
        return 0; // the text came from outside: nothing it holds may end the reader
    }
    if (tooDeep) {
        // Unlike a record that is merely malformed, this one was refused by our own bound: the
        // sender is told why in the log.
        const std::wstring kind = L"JSON command refused: nested deeper than " +
                                  std::to_wstring(KRTPlatform::kMaxJsonNesting) + L" levels";
        LogRefusal(301, L"ExecCmd", static_cast<uint32_t>(station), kind,
                   L"<" + std::to_wstring(station) + L">" + kind);
    }
    if (!record.is_object())
        return 0;
    const auto commands = record.find("Commands");
    if (commands == record.end()) {
        ParseJsonCommand(record, fromNetwork, station);
        return 1;
    }
    // A "Commands" that is no array lists nothing; an element that is no record is refused
    // like any other, and the rest still run.
    if (commands->is_array())
        for (const nlohmann::json& element : *commands)
            ParseJsonCommand(element, fromNetwork, station);
    return 1;
}

void KRTController::ParseJsonCommand(const nlohmann::json& object, bool fromNetwork,
                                     unsigned long station) {
    try {
        auto entry = std::make_unique<KRT_CommandEntry>();
        if (!entry->Parse(object, fromNetwork, station))
            return;
        const bool countsDownload = KRT_CommandCodes::RaisesDownloadCount(entry->m_eCommand);
        Queue(std::move(entry), countsDownload);
    } catch (const std::exception&) {
        // Out of memory for one record: it is dropped, as a refused one is.
    }
}
