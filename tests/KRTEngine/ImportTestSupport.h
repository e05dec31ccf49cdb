#pragma once
// Shared by the import tests: little-endian byte building, package and index files whose
// trailer (and block stream) Python's zlib writes, a recording page poster, and an import
// environment with a scratch cache.
#include "KRTError.h"
#include "KRTZipData.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "runtime/KRT_ICallbackPoster.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

namespace quelm::test::import {

// Bytes appended little-endian.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        m_data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& raw(const std::string& bytes) {
        m_data += bytes;
        return *this;
    }
    Bytes& record(uint16_t kind, uint32_t id, uint32_t hash, const std::string& payload) {
        return u16(kind).u32(id).u32(hash).u32(static_cast<uint32_t>(payload.size())).raw(payload);
    }
    const std::string& str() const { return m_data; }
    size_t size() const { return m_data.size(); }

private:
    std::string m_data;
};

// zlib (not our CRC-32 and block code) writes the trailer and, for 'z', the block stream
// after the 24-byte header: blocks of 102400 bytes, compressed where that is shorter.
inline std::string WithTrailer(const std::string& body, char mode = 'p') {
    std::string data = body;
    if (mode == 'z') {
        data = body.substr(0, 24);
        for (size_t at = 24; at < body.size(); at += 102400) {
            const std::string piece = body.substr(at, 102400);
            uLongf packedLength = compressBound(piece.size());
            std::string packed(packedLength, '\0');
            compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                      reinterpret_cast<const Bytef*>(piece.data()), piece.size(), 1);
            packed.resize(packedLength);
            const std::string& payload = packed.size() < piece.size() ? packed : piece;
            Bytes head;
            head.u32(static_cast<uint32_t>(payload.size() + 8)).u32(static_cast<uint32_t>(piece.size()));
            data += head.str() + payload;
        }
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    Bytes trailer;
    trailer.u32(static_cast<uint32_t>(crc));
    return data + trailer.str();
}

constexpr uint32_t kPlayerVersion = 0x15080000;

inline Bytes PackageHead(uint32_t compression = 0, uint32_t required = kPlayerVersion) {
    Bytes header;
    header.raw("KRTV").u32(0x01020304).u32(0).u32(required).u32(compression).u32(0);
    return header;
}

// A package file of the records, plain or as a block stream, with its trailer.
inline std::string Package(const Bytes& records, bool compressed = false,
                           uint32_t required = kPlayerVersion) {
    return WithTrailer(PackageHead(compressed ? 1 : 0, required).str() + records.str(),
                       compressed ? 'z' : 'p');
}

struct IndexEntry {
    uint32_t id;
    uint32_t hash;
};

inline std::string KrtxIndex(uint32_t sceneId, uint32_t sceneHash, uint8_t width,
                             const std::vector<IndexEntry>& entries) {
    Bytes b;
    b.raw("KRTX").u32(0).u32(0).u32(0).u32(sceneId).u32(sceneHash).u8(width);
    b.u32(static_cast<uint32_t>(entries.size()));
    for (const IndexEntry& e : entries) {
        if (width == 2)
            b.u16(static_cast<uint16_t>(e.id));
        else
            b.u32(e.id);
        b.u32(e.hash);
    }
    return WithTrailer(b.str());
}

inline std::string KraxIndex(const std::vector<uint32_t>& hashes) {
    Bytes b;
    b.raw("KRAX").u32(0).u32(0).u32(0).u32(static_cast<uint32_t>(hashes.size()));
    for (uint32_t h : hashes)
        b.u32(h);
    return WithTrailer(b.str());
}

// The request texts Python computes for lists: "%x$" of zlib.crc32 of the list, then it.
inline std::vector<std::wstring> PythonRequests(const std::vector<std::string>& lists) {
    std::vector<std::wstring> requests;
    for (const std::string& line : RunPythonOverLines(
             "import sys, zlib\n"
             "for l in sys.stdin.read().split('\\n')[:-1]:\n"
             "    print('%x$' % zlib.crc32(l.encode()) + l)\n",
             lists))
        requests.emplace_back(line.begin(), line.end());
    return requests;
}

inline std::wstring PythonRequest(const std::string& list) {
    return PythonRequests({list}).at(0);
}

// A package the package writer (tools/krtpack) builds from a scene description in JSON, or
// from a Python expression over its ready-made descriptions (for example
// "samples.minimal_scene()").
inline std::string KrtPack(const std::string& description, bool compressed = false,
                           bool isExpression = false) {
    const std::string script =
        std::string("import json, sys\n"
                    "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                    "from kpack import samples\n"
                    "from kpack.package import build_package\n"
                    "text = sys.stdin.read()\n") +
        (isExpression ? "d = eval(text)\n" : "d = json.loads(text)\n") +
        "sys.stdout.write(build_package(d, " + (compressed ? "True" : "False") + ").hex())\n";
    return FromHex(RunPython(script, description));
}

inline std::wstring WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.wstring();
}

struct PostedRecord {
    uint32_t kind;
    int32_t code;
    std::wstring text;
};

// Installed while it lives.
class RecordingPoster : public KRT_ICallbackPoster {
public:
    RecordingPoster() { Set(this); }
    ~RecordingPoster() override { Set(nullptr); }
    void PostCBMessage(uint32_t kind, int32_t code, int32_t, const std::wstring& text) override {
        records.push_back(PostedRecord{kind, code, text});
    }
    std::vector<PostedRecord> records;
};

// A scratch cache folder with an open store, the block stream, the log service and the
// object manager.
class ImportEnvironment {
public:
    explicit ImportEnvironment(uint32_t cacheSize = 8u << 20) {
        m_store.OpenMemMappedFile((m_cache.path() / "quelm_cache.qmc").wstring(), cacheSize);
    }
    const std::filesystem::path& folder() const { return m_cache.path(); }
    std::wstring Write(const std::string& name, const std::string& bytes) const {
        return WriteFile(m_cache.path() / name, bytes);
    }
    MemMappedManager& store() { return m_store; }
    KrtObjectManager& manager() { return m_manager; }
    KRTError& log() { return m_log; }

private:
    ScopedCacheDir m_cache;
    KRTError m_log;
    KRTZipData m_zip;
    MemMappedManager m_store;
    KrtObjectManager m_manager;
};

} // namespace quelm::test::import
