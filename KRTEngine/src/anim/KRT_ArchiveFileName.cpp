#include "anim/KRT_ArchiveFileName.h"

namespace KRT_ArchiveFileName {

bool IsPlain(const std::wstring& name) {
    return !name.empty() && name.front() != L'.' &&
           name.find_first_of(L"/\\") == std::wstring::npos &&
           name.find(L"..") == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

} // namespace KRT_ArchiveFileName
