#pragma once
// The bytes of a picture file the picture library writes of a bitmap: fixtures made by an
// encoder nobody here wrote. The bitmap stays the caller's.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quelm::test {

inline std::vector<uint8_t> SaveWithFreeImage(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, int flags) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(format, bitmap, memory, flags));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::vector<uint8_t> bytes(data, data + size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

} // namespace quelm::test
