#pragma once
// What the kernel knows of the bytes a TCP socket sent: how far the peer's side has taken
// them in. Once the peer's receive buffer is full, it takes more only as its program reads.
#include <cstdint>
#include <optional>

namespace hostkit {

// Bytes of the socket's outgoing stream the peer acknowledged so far, or nullopt when the
// kernel does not tell.
std::optional<uint64_t> TcpBytesAcknowledged(int socket);
// Bytes written to the socket and not yet acknowledged by the peer, or nullopt.
std::optional<uint64_t> TcpBytesUnacknowledged(int socket);

} // namespace hostkit
