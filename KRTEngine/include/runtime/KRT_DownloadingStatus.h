#pragma once
// The status of a download report that drives the downloading indicators.
enum KRT_DOWNLOADING_STATUS {
    KRT_DOWNLOADING_FINISHED = 0, // a download ended
    KRT_DOWNLOADING_PROGRESS = 1, // a download started (done 0) or progressed
};
