/*
 * Reads length-prefixed blocks and texts of a payload through one shared reader, turning a bad
 * length into a logged refusal and an empty optional. A length is checked against the bytes left
 * before a buffer is sized or data read by it. Block hands its length on to Bytes, and both text
 * methods start with TextLength, so each pair shares its checks. A refusal does not move the
 * reader back: the length stays consumed, so the caller has to give up the record.
 */
#include "KRT_PayloadReader.h"

#include "KRTStrings.h"
#include "import/MemMappedManager.h"

bool KRT_PayloadReader::Intact(const wchar_t* what) const {
    if (!m_reader.HasFailed())
        return true;
    return Refuse(L"The record ends before its %s", what);
}

void KRT_PayloadReader::PurgeStore() {
    // With no store registered there is nothing to empty, and the refusal still stands.
    if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
        store->PurgeMemMappedFile();
}

std::optional<std::vector<uint8_t>> KRT_PayloadReader::Block(const wchar_t* what,
                                                             uint32_t elementSize) {
    const int32_t length = m_reader.ReadInt32();
    if (!Intact(what))
        return std::nullopt;
    // Only a length that fits is judged here; a negative or overlong one falls through to Bytes,
    // which words the refusal and decides on the purge. With elementSize 4, a length of 10 is
    // refused here if 12 bytes are left, but empties the cache if 8 are. elementSize must not be
    // 0.
    if (length > 0 && static_cast<uint64_t>(length) <= BytesLeft() &&
        static_cast<uint32_t>(length) % elementSize != 0) {
        Refuse(L"%s of %d bytes is no whole number of %u-byte values", what, length, elementSize);
        return std::nullopt;
    }
    return Bytes(length, what);
}

std::optional<std::vector<uint8_t>> KRT_PayloadReader::Bytes(int32_t length, const wchar_t* what) {
    if (length < 0) {
        Refuse(L"%s has a negative length (%d)", what, length);
        return std::nullopt;
    }
    // The sign test above has to come first: cast to unsigned, -1 would look like a huge length
    // and empty the cache.
    if (static_cast<uint64_t>(length) > BytesLeft()) {
        PurgeCache(L"%s of %d bytes is longer than the %llu bytes left", what, length,
                   static_cast<unsigned long long>(BytesLeft()));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0 && !m_reader.ReadData(bytes.data(), static_cast<uint32_t>(length))) {
        // Called for its log line alone; the block fails whatever it answers.
        Intact(what);
        return std::nullopt;
    }
    return bytes;
}

std::optional<int32_t> KRT_PayloadReader::TextLength(const wchar_t* what, bool* present,
                                                     int32_t maxLength) {
    const int32_t length = m_reader.ReadInt32();
    if (!Intact(what))
        return std::nullopt;
    if (length < 0) {
        Refuse(L"%s has a negative length (%d)", what, length);
        return std::nullopt;
    }
    if (length > maxLength) {
        Refuse(L"%s of %d bytes is longer than %d bytes", what, length, maxLength);
        return std::nullopt;
    }
    // Unlike an overlong block in Bytes, an overlong text leaves the cache store as it is.
    if (static_cast<uint64_t>(length) > BytesLeft()) {
        Refuse(L"%s of %d bytes is longer than the %llu bytes left", what, length,
               static_cast<unsigned long long>(BytesLeft()));
        return std::nullopt;
    }
    // Set before the text itself is read, so it can be true although the text then fails; after a
    // refused length it keeps the caller's value.
    if (present)
        *present = length > 0;
    return length;
}

std::optional<std::wstring> KRT_PayloadReader::WideText(const wchar_t* what, bool* present,
                                                        int32_t maxLength) {
    const std::optional<int32_t> length = TextLength(what, present, maxLength);
    if (!length)
        return std::nullopt;
    if (*length == 0)
        return std::wstring();
    std::wstring text = m_reader.ReadWString(static_cast<uint32_t>(*length));
    if (!Intact(what))
        return std::nullopt;
    return text;
}

std::optional<std::wstring> KRT_PayloadReader::NarrowText(const wchar_t* what, bool* present,
                                                          int32_t maxLength) {
    const std::optional<int32_t> length = TextLength(what, present, maxLength);
    if (!length)
        return std::nullopt;
    if (*length == 0)
        return std::wstring();
    // The length counts bytes, so the text is read whole before it is converted to wide
    // characters.
    const std::string bytes = m_reader.ReadString(static_cast<uint32_t>(*length));
    if (!Intact(what))
        return std::nullopt;
    return KRTPlatform::ForceToWideChar(bytes);
}
