// Hooks that other platforms fill and this one leaves empty.
#include "KRTPlatform.h"

namespace KRTPlatform {

std::wstring SetDefaultWorkingDirectory(const std::wstring&) {
    return std::wstring();
}

std::wstring GetFileNameFromHandle(int) {
    return std::wstring();
}

std::string GetProxyServer(const std::string&) {
    return std::string();
}

void KrtErrorMessageBox(const wchar_t*) {}

} // namespace KRTPlatform
