#pragma once
// One logged-in station as the command server keeps it: its director-service client, the
// lock that serialises the client's calls and its removal, and the count of the windows
// that use the station.
//
// Records are shared: a network entry that looked a record up keeps it alive after the map
// lock is gone, and learns under the record's lock whether the record was removed meanwhile
// (the client is gone then).
#include "KRT_IServerInterface.h"

#include <memory>
#include <mutex>

struct StationConnection {
    explicit StationConnection(std::unique_ptr<KRT_IServerInterface> client)
        : server(std::move(client)) {}

    // Null once the record was removed; read and reset only under lock.
    std::unique_ptr<KRT_IServerInterface> server;
    std::mutex lock;
    // Guarded by the session map's lock; never below 0.
    int referenceCount = 0;
};
