#pragma once
// Engine paths are wide strings; the system takes UTF-8 bytes.
#include <string>

namespace KRTPlatform::SystemPath {

// The UTF-8 form of a wide path. Text that cannot be converted, a null pointer and a path
// holding a NUL character all give "", which the system refuses.
std::string FromWide(const wchar_t* path);
std::string FromWide(const std::wstring& path);

// True when the system returns status information for the path (files and folders).
bool Exists(const std::string& path);

} // namespace KRTPlatform::SystemPath
