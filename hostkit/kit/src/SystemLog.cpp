/*
 * Writes cleaned lines to a replaceable sink, or to stderr while none is set; one mutex guards
 * both the sink and the writing.
 */
#include "SystemLog.h"

#include <cstdio>
#include <mutex>

namespace hostkit::SystemLog {

namespace {

std::mutex g_mutex;
Sink g_sink;

std::string LineOf(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string line(text);
    // A break inside the text becomes a space too: "a\nb\n" is written as "a b".
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return line;
}

} // namespace

void Write(std::string_view text) {
    const std::string line = LineOf(text);
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_sink) {
        // The sink runs under the lock, so it must not call Write or SetSink itself.
        g_sink(line);
        return;
    }
    std::fprintf(stderr, "quelm: %s\n", line.c_str());
}

Sink SetSink(Sink sink) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Sink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

} // namespace hostkit::SystemLog
