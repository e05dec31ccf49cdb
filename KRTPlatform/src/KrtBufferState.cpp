/*
 * Cuts frames of the form "[5]hello" out of a byte stream that arrives in pieces. Bytes wait in
 * m_sPending between calls, so a caller repeats CutFrame until it stops returning Frame.
 */
#include "KrtBufferState.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

KrtBufferState::Cut KrtBufferState::CutFrame(std::string& command) {
    command.clear();
    for (;;) {
        const size_t open = m_sPending.find('[');
        if (open == std::string::npos) {
            m_sPending.clear();
            return Cut::Incomplete;
        }
        m_sPending.erase(0, open);

        size_t end = 1;
        size_t length = 0;
        while (end < m_sPending.size() && IsDigit(m_sPending[end])) {
            // end is one more than the digits taken so far, so this refuses the digit after the
            // last permitted one. The pending bytes stay as they are.
            if (end > kMaxLengthDigits)
                return Cut::TooLong;
            length = length * 10 + static_cast<size_t>(m_sPending[end] - '0');
            if (length > kMaxFrameLength)
                return Cut::TooLong;
            ++end;
        }
        if (end == m_sPending.size())
            return Cut::Incomplete; // the length field goes on in a later read
        if (m_sPending[end] != ']') {
            // Dropping one character lets "[12[3]abc" still yield "abc".
            m_sPending.erase(0, 1); // not a frame after all: look for the next "["
            continue;
        }
        const size_t payload = end + 1;
        if (m_sPending.size() - payload < length)
            return Cut::Incomplete;
        command.assign(m_sPending, payload, length);
        m_sPending.erase(0, payload + length);
        return Cut::Frame;
    }
}
