#pragma once
// What the collector's controller asks of a client: register with one of its collectors,
// and send a message to the collector it registered with.
#include <string>

class KRT_IKRTCollectorClientInterface {
public:
    virtual ~KRT_IKRTCollectorClientInterface() = default;

    // text: the blank-separated collectors (UTF-8); empty keeps those of the last call.
    virtual int Register(const std::string& text) = 0;
    // text: the message (UTF-8).
    virtual int SendMessage(const std::string& text) = 0;
};
