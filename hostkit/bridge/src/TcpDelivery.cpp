/*
 * Asks the kernel how many bytes sent on a TCP socket the peer has acknowledged, and how many
 * still wait.
 */
#include "TcpDelivery.h"

// The kernel's own tcp_info: the C library's copy lacks the byte counts.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace hostkit {

std::optional<uint64_t> TcpBytesAcknowledged(int socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // A kernel with a shorter tcp_info reports a smaller length; the field counts only if it was
    // written whole.
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return std::nullopt;
    return info.tcpi_bytes_acked;
}

std::optional<uint64_t> TcpBytesUnacknowledged(int socket) {
    int bytes = 0;
    if (ioctl(socket, SIOCOUTQ, &bytes) != 0 || bytes < 0)
        return std::nullopt;
    return static_cast<uint64_t>(bytes);
}

} // namespace hostkit
