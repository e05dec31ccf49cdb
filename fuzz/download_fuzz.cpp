// Feeds arbitrary bytes to what the file loader reads from outside: an address path to
// normalise (taken as UTF-8) and a package arriving in blocks whose records are counted.
// A normalised path holds only what may stand in a request and normalises to itself; the
// record count does not depend on where the blocks end.
#include "UtfConverter.h"
#include "import/KRT_ReadTokenCounter.h"
#include "net/KRT_UrlPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void CheckPath(const std::string& bytes) {
    const std::wstring path = UtfConverter::FromUtf8(bytes);
    const auto normalised = KRT_UrlPath::Normalise(path);
    if (!normalised)
        return;
    Check(normalised->size() < KRT_UrlPath::kMaxPathBytes);
    for (size_t i = 0; i < normalised->size(); ++i) {
        const char c = (*normalised)[i];
        Check(c > ' ' && c < 0x7F && c != '#' && c != '"' && c != '\\');
        if (c == '%')
            Check(i + 2 < normalised->size() && IsHex((*normalised)[i + 1]) &&
                  IsHex((*normalised)[i + 2]));
    }
    const std::wstring again(normalised->begin(), normalised->end());
    Check(KRT_UrlPath::Normalise(again) == normalised);
}

// Exactly sized copies of each block, so the sanitizer sees any read past one.
int CountInBlocks(const uint8_t* data, size_t size, size_t block) {
    KRT_ReadTokenCounter counter;
    int total = counter.Count(nullptr, 0, true);
    for (size_t at = 0; at < size; at += block) {
        const size_t n = block < size - at ? block : size - at;
        auto copy = std::make_unique<unsigned char[]>(n);
        std::memcpy(copy.get(), data + at, n);
        total += counter.Count(copy.get(), n, false);
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckPath(std::string(reinterpret_cast<const char*>(data), size));
    if (size == 0)
        return 0;
    const int whole = CountInBlocks(data, size, size);
    for (size_t block : {size_t{1}, size_t{13}, size_t{14}, size_t{15}, size_t{1} + data[0]})
        Check(CountInBlocks(data, size, block) == whole);
    return 0;
}
