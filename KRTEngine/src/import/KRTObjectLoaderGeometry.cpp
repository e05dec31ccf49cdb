#include "import/KRTObjectLoader.h"

#include "KRTError.h"
#include "KRT_ImportLog.h"
#include "import/BinReader.h"
#include "import/MemMappedManager.h"
#include "math/KRT_HalfPrecision.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_GeometryFGL.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// The four geometry kinds share one payload layout; they differ in whether vertices carry a
// z coordinate and whether the float arrays are stored as 32-bit floats or as halves. In
// memory every vertex and normal is three floats and every texture coordinate two.
//
// A block's byte length must be exactly its count times the stored element size. A block
// longer than what is left of the payload means the cache itself is damaged: the whole
// cache is emptied. Every other lie (a negative count or length, a length that does not
// match its count, an index count that is not whole triangles, an index past the vertices,
// a payload that ends inside a count) fails only this record, with a log line.

static_assert(std::endian::native == std::endian::little, "stored arrays are copied as they are");

namespace {

struct RawBlock {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

struct GeometryKind {
    const wchar_t* reader; // the module name of log lines
    bool is2d;
    bool half;
};

constexpr GeometryKind kGeometry{L"LoadGeometry", false, false};
constexpr GeometryKind kGeometry2D{L"LoadGeometry2D", true, false};
constexpr GeometryKind kGeometryHalf{L"LoadGeometryHalf", false, true};
constexpr GeometryKind kGeometry2DHalf{L"LoadGeometry2DHalf", true, true};

void Log(const GeometryKind& kind, const wchar_t* format, const wchar_t* field, long long a = 0,
         long long b = 0) {
    KRT_ImportLog{kind.reader}(102, format, field, a, b);
}

// Reads the fields of one record in order and remembers why it stopped.
class GeometryRecordReader {
public:
    GeometryRecordReader(BinReader& reader, const GeometryKind& kind)
        : m_reader(reader), m_kind(kind) {}

    bool Failed() const { return m_failed; }

    std::optional<bool> Flag(const wchar_t* field) {
        if (m_failed)
            return std::nullopt;
        if (m_reader.GetBytesLeft() < 1) {
            Refuse(L"The record ends inside the %s flag", field);
            return std::nullopt;
        }
        return m_reader.ReadBool();
    }

    // A count: present, not negative.
    std::optional<int32_t> Count(const wchar_t* field) {
        const std::optional<int32_t> count = Int32(field);
        if (count && *count < 0) {
            Refuse(L"Negative %s count %lld", field, *count);
            return std::nullopt;
        }
        return count;
    }

    // The block that follows a non-zero count: its length, then its bytes, which must be
    // exactly count elements of elementSize bytes as stored.
    std::optional<RawBlock> Block(const wchar_t* field, int32_t count, uint32_t elementSize) {
        const std::optional<int32_t> length = Int32(field);
        if (!length)
            return std::nullopt;
        if (*length < 0) {
            Refuse(L"Negative %s block length %lld", field, *length);
            return std::nullopt;
        }
        if (static_cast<uint64_t>(*length) > m_reader.GetBytesLeft()) {
            Log(m_kind,
                L"The %s block of %lld bytes crosses the end of the record (%lld left): the "
                L"cache is emptied",
                field, *length, static_cast<long long>(m_reader.GetBytesLeft()));
            m_failed = true;
            if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
                store->PurgeMemMappedFile();
            return std::nullopt;
        }
        const uint64_t expected = static_cast<uint64_t>(count) * elementSize;
        if (static_cast<uint64_t>(*length) != expected) {
            Log(m_kind, L"The %s block holds %lld bytes, its count needs %lld", field, *length,
                static_cast<long long>(expected));
            m_failed = true;
            return std::nullopt;
        }
        const uint32_t bytes = static_cast<uint32_t>(*length);
        RawBlock block{m_reader.ReadRawData(RAW_SIZE_BYTE, bytes, false), bytes};
        if (!block.bytes) {
            Refuse(L"The %s block cannot be read", field);
            return std::nullopt;
        }
        return block;
    }

    void Refuse(const wchar_t* format, const wchar_t* field, long long a = 0, long long b = 0) {
        Log(m_kind, format, field, a, b);
        m_failed = true;
    }

private:
    std::optional<int32_t> Int32(const wchar_t* field) {
        if (m_failed)
            return std::nullopt;
        if (m_reader.GetBytesLeft() < 4) {
            Refuse(L"The record ends inside the %s field", field);
            return std::nullopt;
        }
        return m_reader.ReadInt32();
    }

    BinReader& m_reader;
    const GeometryKind& m_kind;
    bool m_failed = false;
};

// Stored floats (32-bit or half) to 32-bit floats, components per element as stored; a 2D
// vertex (x, y) becomes (x, y, 0).
std::vector<float> DecodeFloats(const RawBlock& block, bool half, uint32_t storedComponents,
                                bool expandTo3D) {
    const size_t values = block.size / (half ? 2 : 4);
    const uint8_t* bytes = block.bytes.get();
    std::vector<float> stored(values);
    if (half) {
        for (size_t i = 0; i < values; ++i) {
            const uint16_t bits = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            stored[i] = KRT_HalfPrecision::half_to_float(bits);
        }
    } else if (values != 0) {
        std::memcpy(stored.data(), bytes, values * sizeof(float));
    }
    if (!expandTo3D)
        return stored;
    const size_t elements = values / storedComponents;
    std::vector<float> expanded(elements * 3);
    for (size_t i = 0; i < elements; ++i) {
        expanded[3 * i] = stored[2 * i];
        expanded[3 * i + 1] = stored[2 * i + 1];
        expanded[3 * i + 2] = 0.0f;
    }
    return expanded;
}

template <typename T> std::vector<T> CopyElements(const RawBlock& block) {
    std::vector<T> elements(block.size / sizeof(T));
    if (!elements.empty())
        std::memcpy(elements.data(), block.bytes.get(), elements.size() * sizeof(T));
    return elements;
}

// One array of float elements: count, then the block when the count is not zero.
std::optional<std::vector<float>> ReadFloatArray(GeometryRecordReader& record,
                                                 const GeometryKind& kind, const wchar_t* field,
                                                 uint32_t storedComponents, bool expandTo3D,
                                                 int32_t& count) {
    const std::optional<int32_t> read = record.Count(field);
    if (!read)
        return std::nullopt;
    count = *read;
    if (count == 0)
        return std::vector<float>();
    const uint32_t elementSize = storedComponents * (kind.half ? RAW_SIZE_HALF : RAW_SIZE_FLOAT);
    const std::optional<RawBlock> block = record.Block(field, count, elementSize);
    if (!block)
        return std::nullopt;
    return DecodeFloats(*block, kind.half, storedComponents, expandTo3D);
}

std::shared_ptr<KRT_Geometry> ReadGeometry(BinReader* reader, const GeometryKind& kind) {
    auto geometry = std::make_shared<KRT_GeometryFGL>();
    geometry->SetIs2d(kind.is2d);
    GeometryRecordReader record(*reader, kind);
    const uint32_t vertexComponents = kind.is2d ? 2 : 3;

    const std::optional<bool> animated = record.Flag(L"animated");
    const std::optional<bool> transparent = record.Flag(L"transparent");
    if (!animated || !transparent)
        return nullptr;
    geometry->SetAnimated(*animated);
    geometry->SetTransparent(*transparent);

    // Indices come before the vertices they name: they are checked once the vertex count
    // is known.
    const std::optional<int32_t> indexCount = record.Count(L"index");
    if (!indexCount)
        return nullptr;
    std::vector<uint16_t> indices;
    if (*indexCount != 0) {
        if (*indexCount % 3 != 0) {
            record.Refuse(L"The %s count %lld is not whole triangles", L"index", *indexCount);
            return nullptr;
        }
        const auto block = record.Block(L"index", *indexCount, sizeof(uint16_t));
        if (!block)
            return nullptr;
        indices = CopyElements<uint16_t>(*block);
        KRTObjectLoader::_SwapFaceIndex(static_cast<uint32_t>(block->size), indices.data());
    }

    int32_t vertexCount = 0;
    auto vertices = ReadFloatArray(record, kind, L"vertex", vertexComponents, kind.is2d,
                                   vertexCount);
    if (!vertices)
        return nullptr;
    for (const uint16_t index : indices) {
        if (index >= vertexCount) {
            record.Refuse(L"The %s %lld names no vertex of %lld", L"index", index, vertexCount);
            return nullptr;
        }
    }
    if (!indices.empty())
        geometry->SetIndexPointer(std::move(indices));
    if (vertexCount != 0) {
        std::vector<KRT_Vector3D> points;
        points.reserve(static_cast<size_t>(vertexCount));
        for (size_t i = 0; i < static_cast<size_t>(vertexCount); ++i)
            points.emplace_back((*vertices)[3 * i], (*vertices)[3 * i + 1], (*vertices)[3 * i + 2]);
        geometry->SetBoundingBoxPointer(CreateBoundingBox(points.data(), vertexCount));
        geometry->SetVertexPointer(std::move(*vertices));
    }

    int32_t count = 0;
    auto texCoords = ReadFloatArray(record, kind, L"texture-coordinate", 2, false, count);
    if (!texCoords)
        return nullptr;
    if (count != 0)
        geometry->SetTexCoordPointer(std::move(*texCoords));

    auto normals = ReadFloatArray(record, kind, L"normal", 3, false, count);
    if (!normals)
        return nullptr;
    if (count != 0)
        geometry->SetNormalPointer(std::move(*normals));

    const std::optional<int32_t> colorCount = record.Count(L"colour");
    if (!colorCount)
        return nullptr;
    if (*colorCount != 0) {
        const auto block = record.Block(L"colour", *colorCount, 4);
        if (!block)
            return nullptr;
        geometry->SetColorPointer(CopyElements<uint32_t>(*block));
    }

    auto outlineVertices = ReadFloatArray(record, kind, L"outline vertex", vertexComponents,
                                          kind.is2d, count);
    if (!outlineVertices)
        return nullptr;
    if (count != 0)
        geometry->SetOutlineVertexPointer(std::move(*outlineVertices), 3);

    auto outlineTexCoords =
        ReadFloatArray(record, kind, L"outline texture-coordinate", 2, false, count);
    if (!outlineTexCoords)
        return nullptr;
    if (count != 0)
        geometry->SetOutlineTexCoordPointer(std::move(*outlineTexCoords));

    auto outlineNormals = ReadFloatArray(record, kind, L"outline normal", 3, false, count);
    if (!outlineNormals)
        return nullptr;
    if (count != 0)
        geometry->SetOutlineNormalPointer(std::move(*outlineNormals));

    const std::optional<int32_t> outlineColorCount = record.Count(L"outline colour");
    if (!outlineColorCount)
        return nullptr;
    if (*outlineColorCount != 0) {
        const auto block = record.Block(L"outline colour", *outlineColorCount, 4);
        if (!block)
            return nullptr;
        geometry->SetOutlineColorPointer(CopyElements<uint32_t>(*block));
    }

    const std::optional<int32_t> meshCount = record.Count(L"mesh");
    if (!meshCount)
        return nullptr;
    if (*meshCount != 0) {
        const auto block = record.Block(L"mesh", *meshCount, sizeof(int32_t));
        if (!block)
            return nullptr;
        geometry->SetMeshCountPointer(CopyElements<int>(*block));
    }
    return geometry;
}

} // namespace

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry(BinReader* reader) {
    return ReadGeometry(reader, kGeometry);
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry2D(BinReader* reader) {
    return ReadGeometry(reader, kGeometry2D);
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometryHalf(BinReader* reader) {
    return ReadGeometry(reader, kGeometryHalf);
}

std::shared_ptr<KRT_Geometry> KRTObjectLoader::LoadGeometry2DHalf(BinReader* reader) {
    return ReadGeometry(reader, kGeometry2DHalf);
}
