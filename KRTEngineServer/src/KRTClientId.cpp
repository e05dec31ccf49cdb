/*
 * Makes a client id from a random or time-based UUID and keeps it as plain text in a file. The
 * functions return 1 for success and 0 for failure.
 */
#include "KRTClientId.h"

#include "KRTStrings.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace KRTClientId {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::wstring& path, const char* mode) {
    return File(std::fopen(KRTPlatform::GetMultipleByteFromWideChar(path).c_str(), mode));
}

} // namespace

// Appends to text, unlike ReadClientIDFromFile, which replaces it: pass an empty string to get the
// id alone.
int GenerateClientID(std::wstring& text) {
    uuid_t id;
    uuid_generate(id);
    // The extra element holds the terminating zero that uuid_unparse_lower writes.
    char form[CLIENT_ID_LENGTH + 1];
    uuid_unparse_lower(id, form);
    text.append(form, form + CLIENT_ID_LENGTH);
    return 1;
}

int ReadClientIDFromFile(const std::wstring& path, std::wstring& text) {
    const File file = Open(path, "r");
    if (!file)
        return 0;
    char form[CLIENT_ID_LENGTH];
    // A file that is too short fails before text is touched.
    if (std::fread(form, 1, CLIENT_ID_LENGTH, file.get()) != CLIENT_ID_LENGTH)
        return 0;
    text.assign(form, form + CLIENT_ID_LENGTH);
    return 1;
}

int WriteClientIDtoFile(const std::wstring& path, const std::wstring& text, size_t length) {
    const File file = Open(path, "w");
    if (!file)
        return 0;
    const std::string bytes =
        KRTPlatform::GetMultipleByteFromWideChar(text.substr(0, std::min(length, text.size())));
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() ? 1 : 0;
}

} // namespace KRTClientId
