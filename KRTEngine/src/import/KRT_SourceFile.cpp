/*
 * Opens a file by path into a descriptor holder and hands out duplicates of it.
 */
#include "import/KRT_SourceFile.h"

#include "KRTPlatform.h"

#include <fcntl.h>
#include <unistd.h>

int KRT_SourceFile::Duplicate() const {
    if (!file)
        return 0;
    // The copy is numbered above standard error, so 0 is free to mean failure.
    const int fd = ::fcntl(file.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return fd < 0 ? 0 : fd;
}

KRT_SourceFile KRT_SourceFile::OpenPath(const std::wstring& path) {
    const int fd = KRTPlatform::OpenFile(path.c_str(), KRTPlatform::FILE_READ);
    return KRT_SourceFile{KRTCacheFile::Descriptor(fd > 0 ? fd : -1), path};
}
