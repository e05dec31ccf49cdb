#pragma once
// The collector service's messages as the client holds them. A response whose "return"
// element was missing leaves its result empty; the client counts that as a failed call.
#include <cstdint>
#include <optional>
#include <string>

struct KRTCollector__Result {
    int32_t error_code = 0;
    std::string description;
};

struct KRTCollector__RegisterResult {
    int32_t seq_no = 0;
    int32_t error_code = 0;
    std::string description;
};

struct KRTCollector2__Register {};

struct KRTCollector2__RegisterResponse {
    std::optional<KRTCollector__RegisterResult> result;
};

struct KRTCollector2__SendMessage {
    std::string message;
};

struct KRTCollector2__SendMessageResponse {
    std::optional<KRTCollector__Result> result;
};
