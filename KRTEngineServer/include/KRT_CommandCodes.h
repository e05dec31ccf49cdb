#pragma once
// What each command code means to the queues: where every source puts it, whether queueing
// it raised a download count, and its name in a queue listing.
#include "KRT_CommandEntry.h"

#include <string>

enum KRT_COMMAND_QUEUE : int {
    KRT_QUEUE_IMPORT = 0,
    KRT_QUEUE_GENERAL = 1,
    KRT_QUEUE_NETWORK = 2,
    KRT_QUEUE_COUNT = 3,
    KRT_QUEUE_NONE = -1, // code 0 and codes outside the table are dropped
};

namespace KRT_CommandCodes {

// The queue every source puts the code on.
KRT_COMMAND_QUEUE QueueOf(KRT_COMMAND code);

// Import, image and playlist loads raise the download count of their station's windows when
// queued; it is given back when the entry has run or is cancelled.
bool RaisesDownloadCount(KRT_COMMAND code);

// The enumerator for the codes a listing names, else "Unknown(<code>)".
std::wstring ListingName(KRT_COMMAND code);

} // namespace KRT_CommandCodes
