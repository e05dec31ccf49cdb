#pragma once
// The check that opens every fixed-size record reader.
#include <cstdint>

class BinReader;

// Whether reader still holds fieldBytes, the fixed fields of the record about to be read;
// otherwise a load error (102) under module, and the record is not read.
bool HoldsFields(BinReader* reader, uint32_t fieldBytes, const wchar_t* module);
