#pragma once
// The proxy a connection goes through: the first entry of the platform's proxy list
// ("host:port", several separated by ";").
#include <string>

struct KRT_ProxyEntry {
    std::string m_sHost; // empty: connect directly
    std::string m_sPort; // "80" when the entry names no port

    bool IsEmpty() const { return m_sHost.empty(); }

    static KRT_ProxyEntry FirstOf(const std::string& list);
};
