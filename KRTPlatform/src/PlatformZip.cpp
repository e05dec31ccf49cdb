/*
 * Reads unpacked zip data through the one KRTZipData object.
 */
#include "KRTAssert.h"
#include "KRTPlatform.h"
#include "KRTZipData.h"

namespace KRTPlatform {

unsigned int ReadZipFile(int fileHandle, void* buffer, unsigned int uiNumToRead) {
    KRT_ASSERT(fileHandle != -1);
    KRT_ASSERT(uiNumToRead != 0);
    // The result is all or nothing: the full uiNumToRead or 0, unlike ReadFile, which can return a
    // short count.
    return KRTZipData::getSingleton().GetUnzipData(fileHandle, buffer, uiNumToRead) ? uiNumToRead
                                                                                    : 0;
}

unsigned int GetUnzipBufferLeft() {
    return KRTZipData::getSingleton().GetLeft();
}

} // namespace KRTPlatform
