/*
 * Lets a record reader stop before its fixed fields run past the data; exactly enough bytes is
 * accepted.
 */
#include "KRT_RecordFields.h"

#include "KRTError.h"
#include "import/BinReader.h"

bool HoldsFields(BinReader* reader, uint32_t fieldBytes, const wchar_t* module) {
    if (reader->GetBytesLeft() >= fieldBytes)
        return true;
    KrtLog(102, module, L"The record holds %llu bytes, its fields need %u",
           static_cast<unsigned long long>(reader->GetBytesLeft()), fieldBytes);
    return false;
}
