#pragma once
// What each command code means to the queues: where every source puts it, whether queueing
// it raised a download count, its name in a queue listing and how its failure is logged.
#include "KRT_CommandEntry.h"

#include <string>

enum KRT_COMMAND_QUEUE : int {
    KRT_QUEUE_IMPORT = 0,
    KRT_QUEUE_GENERAL = 1,
    KRT_QUEUE_NETWORK = 2,
    // The import-queue entries that need no network: loads from the cache and imports of
    // local files, served by a worker of their own so that no download holds them up.
    KRT_QUEUE_LOCAL_IMPORT = 3,
    KRT_QUEUE_COUNT = 4,
    KRT_QUEUE_NONE = -1, // code 0 and codes outside the table are dropped
};

namespace KRT_CommandCodes {

// The queue every source puts the code on.
KRT_COMMAND_QUEUE QueueOf(KRT_COMMAND code);
// The queue the entry goes on: the queue of its code, except that an import-queue entry
// whose source is not fetched over the network (a load from the cache, an import, image,
// playlist scene or video from a local file) goes on the local import queue. A playlist
// load stays on the import queue: the items it names may be anywhere.
KRT_COMMAND_QUEUE QueueOf(const KRT_CommandEntry& entry);
// Whether the file loader fetches address over the network (an "http://" address).
bool IsNetworkSource(const std::wstring& address);

// Import, image and playlist loads raise the download count of their station's windows when
// queued; it is given back when the entry has run or is cancelled.
bool RaisesDownloadCount(KRT_COMMAND code);

// The enumerator for the codes a listing names, else "Unknown(<code>)".
std::wstring ListingName(KRT_COMMAND code);

// The log code and module a command reports its failure with (an import 101 "Import", a
// take-in 501 "TakeIn", a login 304 "Login", ...); 500 "ExecCmd" for those without one.
struct FailureLog {
    unsigned int code;
    const wchar_t* module;
};
FailureLog FailureLogOf(KRT_COMMAND code);

// "import", "general", "network" or "local import".
const wchar_t* QueueName(KRT_COMMAND_QUEUE queue);

} // namespace KRT_CommandCodes
