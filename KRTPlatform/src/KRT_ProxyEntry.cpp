/*
 * Takes the first entry of a ";" separated list apart: "a:8080;b:81" gives host "a" and port
 * "8080", while "a" and "a:" get port "80".
 */
#include "KRT_ProxyEntry.h"

KRT_ProxyEntry KRT_ProxyEntry::FirstOf(const std::string& list) {
    const std::string first = list.substr(0, list.find(';'));
    KRT_ProxyEntry entry;
    if (first.empty())
        return entry;
    const size_t colon = first.find(':');
    entry.m_sHost = first.substr(0, colon);
    entry.m_sPort = colon == std::string::npos ? std::string() : first.substr(colon + 1);
    if (entry.m_sPort.empty())
        entry.m_sPort = "80";
    return entry;
}
