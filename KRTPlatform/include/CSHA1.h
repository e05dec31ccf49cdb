#pragma once
// SHA-1 (FIPS 180-1), for the director service's login and command-channel hashes.
#include <cstddef>
#include <cstdint>
#include <string>

class CSHA1 {
public:
    static constexpr unsigned char REPORT_HEX = 0;    // "%02X" per byte
    static constexpr unsigned char REPORT_DIGITS = 1; // "%u" per byte, no separators
    static constexpr size_t DIGEST_SIZE = 20;
    // Room a report needs on top of the text already in the buffer (terminator included).
    static constexpr size_t REPORT_BUFFER_SIZE = 61;

    CSHA1();
    ~CSHA1();

    void Reset();
    void Update(const unsigned char* data, size_t length);
    // Pads, stores the digest and wipes the working state; Reset before hashing again.
    void Final();

    // Type 0 and 1 append to the text in out; any other type overwrites out with
    // "Error: Unknown report type!". out needs REPORT_BUFFER_SIZE bytes beyond its text.
    void ReportHash(char* out, unsigned char type = REPORT_HEX) const;
    void ReportHash(std::string& out, unsigned char type = REPORT_HEX) const;
    void GetHash(unsigned char* out) const;

    // Feeds a whole file to Update (without Final). False for a null path, a file that
    // cannot be opened or a read error.
    bool HashFile(const char* path);

private:
    void Transform(const unsigned char* block);
    void Wipe();

    uint32_t m_state[5];
    uint32_t m_count[2]; // bit count: low word, high word
    unsigned char m_buffer[64];
    unsigned char m_digest[DIGEST_SIZE];
    bool m_finalized;
};
