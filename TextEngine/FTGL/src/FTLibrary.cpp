#include "FTLibrary.h"

const FTLibrary& FTLibrary::Instance() {
    // A function-local static: made once, even when several threads ask at the same time.
    static const FTLibrary library;
    return library;
}

FTLibrary::FTLibrary() {
    m_error = FT_Init_FreeType(&m_library);
    if (m_error)
        m_library = nullptr;
}

FTLibrary::~FTLibrary() {
    if (m_library)
        FT_Done_FreeType(m_library);
}
