// Parses arbitrary bytes as a JSON command record and reads every member, and a few
// fixed keys, with every typed lookup.
#include "JsonElement.h"
#include "UtfConverter.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void ReadAll(const std::wstring& key, const nlohmann::json& object) {
    std::wstring text;
    unsigned long longNumber = 0;
    unsigned int number = 0;
    float real = 0.0f;
    KRTPlatform::extractJsonElement(text, key, object);
    KRTPlatform::extractJsonElement(longNumber, key, object);
    KRTPlatform::extractJsonElement(number, key, object);
    KRTPlatform::extractJsonElement(real, key, object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json record =
        nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (record.is_discarded())
        return 0;
    for (const wchar_t* key : {L"PipeID", L"Ext", L"", L"Value"})
        ReadAll(key, record);
    if (record.is_object()) {
        for (const auto& member : record.items())
            ReadAll(UtfConverter::FromUtf8(member.key()), record);
    }
    return 0;
}
