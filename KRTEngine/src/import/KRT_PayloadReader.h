#pragma once
// The field reading shared by the channel, control, container and director readers, with
// the rules every record of those families follows:
// - a fixed field that is not there (a payload cut short) fails the record;
// - a block (int32 byte length, then the bytes) longer than what is left of the payload
//   empties the whole cache store and fails the record;
// - a negative length, and any other refusal these readers add, fails the record with a
//   log line and leaves the cache alone.
// Every refusal is logged with code 102 ("Loading Error") under the reader's name.
#include "KRT_ImportLog.h"
#include "import/BinReader.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KRT_PayloadReader {
public:
    static constexpr unsigned int kLogLoading = 102;

    KRT_PayloadReader(BinReader& reader, const wchar_t* module)
        : m_reader(reader), m_pModule(module) {}

    BinReader& Fields() { return m_reader; }
    uint64_t BytesLeft() const { return m_reader.GetBytesLeft(); }

    // Logs a refusal; answers false so that a reader can return it.
    template <typename... Args> bool Refuse(const wchar_t* format, Args... args) const {
        Log(kLogLoading, format, args...);
        return false;
    }
    template <typename... Args>
    void Log(unsigned int code, const wchar_t* format, Args... args) const;

    // True while every fixed field so far was there; otherwise logs that the record ends
    // before what (a field name) and answers false.
    bool Intact(const wchar_t* what) const;

    // A block of whole elements of elementSize bytes. None (the record fails) when the
    // length is negative, not a multiple of elementSize, or crosses the payload end (which
    // also empties the cache).
    std::optional<std::vector<uint8_t>> Block(const wchar_t* what, uint32_t elementSize = 1);
    // length bytes whose length was read apart (a packed block after its own count); a
    // length of 0 or below reads nothing. A negative length or one that crosses the payload
    // end fails as Block does.
    std::optional<std::vector<uint8_t>> Bytes(int32_t length, const wchar_t* what);

    // A text: int32 byte length, then UTF-16LE (wide) or UTF-8 (narrow) bytes. None when the
    // length is negative, above maxLength, or crosses the payload end (the fields after the
    // text could not be told apart from its bytes). A length of 0 gives an empty text;
    // present tells whether the length was above 0.
    std::optional<std::wstring> WideText(const wchar_t* what, bool* present = nullptr,
                                         int32_t maxLength = INT32_MAX);
    std::optional<std::wstring> NarrowText(const wchar_t* what, bool* present = nullptr,
                                           int32_t maxLength = INT32_MAX);

    // Empties the whole cache store, with a log line: why, then "the cache is emptied".
    template <typename... Args> void PurgeCache(const wchar_t* why, Args... args) const;

private:
    static void PurgeStore();
    std::optional<int32_t> TextLength(const wchar_t* what, bool* present, int32_t maxLength);

    BinReader& m_reader;
    const wchar_t* m_pModule;
};

template <typename... Args>
void KRT_PayloadReader::Log(unsigned int code, const wchar_t* format, Args... args) const {
    KRT_ImportLog{m_pModule}(code, format, args...);
}

template <typename... Args>
void KRT_PayloadReader::PurgeCache(const wchar_t* why, Args... args) const {
    const std::wstring format = std::wstring(why) + L": the cache is emptied";
    Log(kLogLoading, format.c_str(), args...);
    PurgeStore();
}
