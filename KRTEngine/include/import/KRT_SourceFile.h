#pragma once
// A file handed to its readers already open: a local source as it was opened and judged, or
// a download as its loader wrote it. Readers read only through the descriptor, never by the
// name again, so that a name changed after the check (a folder exchanged for a link, a link
// planted over a download, another process's file renamed into place) changes nothing that
// is read. The path is only shown, in log lines and error records.
#include "KRTCacheFile.h"

#include <string>

struct KRT_SourceFile {
    KRTCacheFile::Descriptor file;
    std::wstring shownPath;

    explicit operator bool() const { return static_cast<bool>(file); }

    // A descriptor of its own onto the same open file (closed by its taker), above the
    // standard streams; 0 when there is none, as KRTPlatform::OpenFile answers.
    int Duplicate() const;

    // The file at path, opened as KRTPlatform::OpenFile opens it: for readers whose own
    // caller names the file (tools, tests), not for sources that reach the loader.
    static KRT_SourceFile OpenPath(const std::wstring& path);
};
