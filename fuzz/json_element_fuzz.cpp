// Parses arbitrary bytes as a JSON command record, as the command parser does, and reads
// every member, and a few fixed keys, with every typed lookup.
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
    bool flag = false;
    nlohmann::json::array_t values;
    KRTPlatform::extractJsonElement(flag, key, object);
    KRTPlatform::extractJsonElement(values, key, object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const nlohmann::json record = KRTPlatform::ParseJson(UtfConverter::FromUtf8(bytes));
    for (const wchar_t* key : {L"PipeID", L"Ext", L"", L"Value"})
        ReadAll(key, record);
    if (record.is_object()) {
        for (const auto& member : record.items())
            ReadAll(UtfConverter::FromUtf8(member.key()), record);
    }
    return 0;
}
