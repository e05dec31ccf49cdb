/*
 * Supplies BinReader with bytes from a file descriptor and counts the consumed bytes in
 * m_uiTotalRead. Load() has to succeed before anything is read; it closes a file that is still
 * open and clears the failed mark.
 */
#include "import/BinReaderFile.h"

#include "KRTPlatform.h"

#include <unistd.h>

BinReaderFile::~BinReaderFile() {
    Close();
}

bool BinReaderFile::Load(const wchar_t* path) {
    Close();
    ClearFailed();
    const int fd = KRTPlatform::OpenFile(path, KRTPlatform::FILE_READ);
    // A descriptor of 0 also counts as a failure; m_fd then stays negative, which marks the reader
    // as closed.
    if (fd <= 0)
        return false;
    m_fd = fd;
    return true;
}

void BinReaderFile::Close() {
    if (m_fd < 0)
        return;
    KRTPlatform::CloseFile(m_fd);
    m_fd = -1;
    m_uiTotalRead = 0;
}

bool BinReaderFile::ReadData(void* buffer, uint32_t length) {
    if (m_fd < 0 || !buffer) {
        MarkFailed();
        return false;
    }
    // A short read leaves the position where the file ended; the read has failed.
    uint32_t done = 0;
    // One call may deliver fewer bytes than requested, so reading goes on until the buffer is full
    // or a call returns 0.
    while (done < length) {
        const unsigned int got =
            KRTPlatform::ReadFile(m_fd, static_cast<uint8_t*>(buffer) + done, length - done);
        if (got == 0)
            break;
        done += got;
    }
    m_uiTotalRead += done;
    if (done != length) {
        MarkFailed();
        return false;
    }
    return true;
}

bool BinReaderFile::ReadObject(void* buffer, uint32_t size, uint32_t count) {
    const uint64_t length = static_cast<uint64_t>(size) * count;
    if (length > 0xFFFFFFFFu) {
        MarkFailed();
        return false;
    }
    return ReadData(buffer, static_cast<uint32_t>(length));
}

int BinReaderFile::Skip(int n) {
    if (m_fd < 0) {
        MarkFailed();
        return 0;
    }
    // Both the counted position and the real file offset must stay valid. After 10 bytes,
    // Skip(-12) would lead to -2, so it fails and returns 0.
    const int64_t target = static_cast<int64_t>(m_uiTotalRead) + n;
    const off_t position = lseek(m_fd, 0, SEEK_CUR);
    if (target < 0 || target > 0xFFFFFFFFll || position < 0 || position + n < 0 ||
        !KRTPlatform::SeekFile(m_fd, KRTPlatform::FILE_CURRENT, n)) {
        MarkFailed();
        return 0;
    }
    m_uiTotalRead = static_cast<uint32_t>(target);
    return n;
}

int64_t BinReaderFile::GetBinPosition() const {
    if (m_fd < 0)
        return 0;
    return lseek(m_fd, 0, SEEK_CUR);
}
