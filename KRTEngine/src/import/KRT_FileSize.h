#pragma once
#include <cstdint>
#include <sys/stat.h>

namespace KRT_FileSize {

// The size of an open file in 64 bits (the platform's file size is 32-bit); -1 when it
// cannot be asked.
inline int64_t Of(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

} // namespace KRT_FileSize
