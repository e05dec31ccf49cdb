// Arbitrary bytes as a block-stream file, read back in portions of changing sizes until
// the reader refuses.
#include "KRTZipData.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KRTZipData* zip = new KRTZipData;
    static const int fd = memfd_create("zipdata_fuzz", 0);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
        lseek(fd, 0, SEEK_SET) != 0)
        return 0;

    constexpr unsigned int kLargest = 300000;
    static constexpr unsigned int portions[] = {1, 7, 64, 4096, 65536, kLargest};
    // One destination for every input, made once: clearing a fresh one per input cost a
    // third of the run. Each portion ends where the allocation ends, so a write past the
    // portion meets the sanitizer's guard zone.
    static unsigned char* const dst = new unsigned char[kLargest];
    zip->Clear();
    for (size_t i = 0;; ++i) {
        const unsigned int count = portions[i % std::size(portions)];
        if (!zip->GetUnzipData(fd, dst + (kLargest - count), count))
            break;
    }
    zip->Clear();
    return 0;
}
