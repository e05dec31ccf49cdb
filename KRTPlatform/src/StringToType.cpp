#include "KRTStrings.h"

#include <locale>
#include <sstream>

namespace KRTPlatform {

template <typename T> T StringToType(const std::wstring& text) {
    std::wistringstream stream(text);
    // Numbers in commands and files never carry a user's digit grouping.
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    return value;
}

template <typename T> T StringToType(const wchar_t* text) {
    return text == nullptr ? T{} : StringToType<T>(std::wstring(text));
}

template unsigned long StringToType<unsigned long>(const std::wstring&);
template unsigned int StringToType<unsigned int>(const std::wstring&);
template float StringToType<float>(const std::wstring&);
template double StringToType<double>(const std::wstring&);
template unsigned long StringToType<unsigned long>(const wchar_t*);
template unsigned int StringToType<unsigned int>(const wchar_t*);
template float StringToType<float>(const wchar_t*);
template double StringToType<double>(const wchar_t*);

} // namespace KRTPlatform
