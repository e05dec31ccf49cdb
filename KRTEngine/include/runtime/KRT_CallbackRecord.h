#pragma once
// One callback record: a JSON object of string members, in the order they are added, written
// without white space: {"Name":"value",...}. Numbers are written in decimal inside the quotes.
//
// Every value is written by the JSON library, so no text (a variable value, a file name, a log
// text from a package or a page) can end its string early or add members. Values added with
// AddSlashEscaped also carry "\/" for every "/": the form the page has always received for
// those members; both forms read back as the same text.
//
// A value longer than MAX_TEXT_LENGTH characters keeps only its first MAX_TEXT_LENGTH (an
// address, a variable value or a parameter may be as long as a pushed frame or a script's
// memory allows): no record, escaped, comes near the callback history's bound in bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KRT_CallbackRecord {
public:
    static constexpr size_t MAX_TEXT_LENGTH = 16384;

    // The first MAX_TEXT_LENGTH characters of a text: for texts that go into the callback
    // history without a record around them.
    static std::wstring_view Cut(std::wstring_view text);

    KRT_CallbackRecord& Add(std::string_view name, const std::wstring& value);
    KRT_CallbackRecord& AddSlashEscaped(std::string_view name, const std::wstring& value);
    KRT_CallbackRecord& Add(std::string_view name, uint32_t value);
    KRT_CallbackRecord& Add(std::string_view name, int32_t value);

    std::wstring Text() const;

private:
    KRT_CallbackRecord& AddLiteral(std::string_view name, std::string literal);

    std::string m_utf8;
};
