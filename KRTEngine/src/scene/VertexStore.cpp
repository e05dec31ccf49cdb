/*
 * Collects drawn vertices and turns them into indexed triangles, sharing vertices that agree after
 * rounding to one decimal. Add sends LINE_LOOP vertices unmerged to the outline arrays and others
 * through FindIndex, a hash lookup that stores new vertices, and AddIndex, which forms triangles.
 * BeginExport clears everything, BeginMesh sets the draw mode for the vertices that follow, and
 * EndMesh closes the mesh. The indexed data must be read before EndExport, which discards it; the
 * outlines stay until the next BeginExport.
 */
#include "scene/VertexStore.h"

#include "KRTAssert.h"
#include "math/Hash.h"
#include "math/KRT_HalfPrecision.h"

#include <bit>
#include <climits>
#include <cmath>

namespace {

// Must be a power of two, because probing uses size - 1 as a bit mask; GrowSlots keeps this by
// doubling.
constexpr size_t INITIAL_SLOTS = 256;

// These bits tell apart vertices with equally many words: position with normal has six, and so has
// position with texture coordinates and colour.
constexpr uint8_t LAYOUT_NORMAL = 1;
constexpr uint8_t LAYOUT_TEXCOORD = 2;
constexpr uint8_t LAYOUT_COLOR = 4;

int ToCount(size_t elements) {
    // The getters return int, so a size beyond INT_MAX is caught here instead of turning negative.
    KRT_ASSERT(elements <= static_cast<size_t>(INT_MAX));
    return static_cast<int>(elements);
}

// Fixes the byte order, so the hash input is the same on machines of either endianness.
void StoreLittleEndian32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t HashWords(const uint32_t* words, int count) {
    unsigned char bytes[64];
    // The buffer holds 16 words of 4 bytes.
    KRT_ASSERT(count >= 0 && count * 4 <= static_cast<int>(sizeof bytes));
    for (int i = 0; i < count; ++i)
        StoreLittleEndian32(bytes + 4 * i, words[i]);
    Hash hash;
    hash.Calculate(bytes, static_cast<unsigned int>(count * 4));
    return hash.GetFinalHashValue();
}

// The x and y of every three-float vertex.
template <typename T> std::vector<T> DropZ(const std::vector<T>& xyz) {
    std::vector<T> xy;
    xy.reserve(xyz.size() / 3 * 2);
    // Turns 1 2 3 4 5 6 into 1 2 4 5. The bound i + 2 skips an incomplete vertex at the end.
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        xy.push_back(xyz[i]);
        xy.push_back(xyz[i + 1]);
    }
    return xy;
}

std::vector<uint16_t> ToHalf(const std::vector<float>& values) {
    std::vector<uint16_t> halves(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        halves[i] = KRT_HalfPrecision::half_from_float(values[i]);
    return halves;
}

} // namespace

// Compares the rounded values bit by bit. RoundToOneDecimal does not produce a negative zero, so
// zeros from either side match.
bool VertexStore::Identity::operator==(const Identity& other) const {
    if (wordCount != other.wordCount || layout != other.layout)
        return false;
    for (int i = 0; i < wordCount; ++i) {
        if (words[i] != other.words[i])
            return false;
    }
    return true;
}

VertexStore::VertexStore() {
    ResetIndexed();
}

// Adds a half and rounds down, so halves go up: 1.26 becomes 1.3 and -0.25 becomes -0.2.
float VertexStore::RoundToOneDecimal(float value) {
    return std::floor(value * 10.0f + 0.5f) / 10.0f;
}

// Rounds and orders the words as FindIndex does, so the same attributes give the same key.
// Different vertices may share a key, and the layout is not part of it.
uint32_t VertexStore::CalculateKey(const float* floats, int floatCount, const uint32_t* color) {
    // Strictly less, which leaves one word free for the colour.
    KRT_ASSERT(floatCount >= 0 && floatCount < Identity::MAX_WORDS);
    uint32_t words[Identity::MAX_WORDS];
    int count = 0;
    for (int i = 0; i < floatCount; ++i)
        words[count++] = std::bit_cast<uint32_t>(RoundToOneDecimal(floats[i]));
    if (color)
        words[count++] = *color;
    return HashWords(words, count);
}

// Forgets the vertices of an unfinished triangle and returns a strip to its starting orientation.
void VertexStore::ResetPrimitive() {
    m_bFirstSet = false;
    m_bSecondSet = false;
    m_uiFirst = 0;
    m_uiSecond = 0;
    m_bParity = false;
}

void VertexStore::ResetIndexed() {
    m_indices.clear();
    m_vertices.clear();
    m_normals.clear();
    m_texCoords.clear();
    m_colors.clear();
    m_keys.clear();
    m_identities.clear();
    // 0 marks an empty slot, so entries are stored as vertex index + 1. The table also returns to
    // its first size.
    m_slots.assign(INITIAL_SLOTS, 0);
    // This is the one place that lifts the overflow state, so a full store takes vertices again
    // only after a reset.
    m_bOverflow = false;
    ResetPrimitive();
}

// Clears the outlines and mesh counts too, which ResetIndexed leaves alone.
void VertexStore::BeginExport() {
    ResetIndexed();
    m_outlineVertices.clear();
    m_outlineNormals.clear();
    m_outlineTexCoords.clear();
    m_outlineColors.clear();
    m_meshCounts.clear();
    m_iMeshOutlineCount = 0;
}

// Outlines and mesh counts survive for reading. The result is false in every case and carries no
// information.
bool VertexStore::EndExport() {
    ResetIndexed();
    return false;
}

// Vertices and indices of earlier meshes stay, so meshes of one export share vertices. Only the
// open primitive and the outline count start afresh.
void VertexStore::BeginMesh(int mode) {
    m_iDrawMode = mode;
    ResetPrimitive();
    m_iMeshOutlineCount = 0;
}

int VertexStore::EndMesh() {
    ResetPrimitive();
    // Only meshes with outline vertices get an entry, so positions in m_meshCounts can differ from
    // the order of all meshes.
    if (m_iMeshOutlineCount != 0)
        m_meshCounts.push_back(m_iMeshOutlineCount);
    return m_iMeshOutlineCount;
}

// The argument is ignored. Vertices and the lookup table remain, so later triangles can still
// refer to vertices stored before.
void VertexStore::ClearIndexData(bool) {
    m_indices.clear();
}

// Doubles the table and places each entry anew, since the wider mask changes its home slot. The
// stored keys save hashing again, and the entries are known to differ, so no comparison is needed.
void VertexStore::GrowSlots() {
    std::vector<uint32_t> slots(m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t entry : m_slots) {
        if (entry == 0)
            continue;
        size_t slot = m_keys[entry - 1] & mask;
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = entry;
    }
    m_slots = std::move(slots);
}

// Returns the index of a matching vertex or stores a new one, so a lookup can change the store.
// The arrays line up by index only while all vertices of an export carry the same attributes.
std::optional<uint16_t> VertexStore::FindIndex(const Attributes& vertex) {
    // After one refused vertex everything is refused, even vertices already stored, until
    // ResetIndexed.
    if (m_bOverflow)
        return std::nullopt;

    // Room for position, normal and texture coordinates: 3 + 3 + 2.
    float floats[8];
    int floatCount = 0;
    uint8_t layout = 0;
    for (int i = 0; i < 3; ++i)
        floats[floatCount++] = vertex.position[i];
    if (vertex.normal) {
        layout |= LAYOUT_NORMAL;
        for (int i = 0; i < 3; ++i)
            floats[floatCount++] = vertex.normal[i];
    }
    if (vertex.texCoord) {
        layout |= LAYOUT_TEXCOORD;
        for (int i = 0; i < 2; ++i)
            floats[floatCount++] = vertex.texCoord[i];
    }
    if (vertex.color)
        layout |= LAYOUT_COLOR;

    Identity identity{};
    identity.layout = layout;
    for (int i = 0; i < floatCount; ++i)
        identity.words[identity.wordCount++] =
            std::bit_cast<uint32_t>(RoundToOneDecimal(floats[i]));
    // The colour enters unrounded, so any difference in it makes another vertex.
    if (vertex.color)
        identity.words[identity.wordCount++] = *vertex.color;
    const uint32_t key = HashWords(identity.words, identity.wordCount);

    const size_t mask = m_slots.size() - 1;
    size_t slot = key & mask;
    // Walks on from the home slot until a match or an empty slot, which exists because the table
    // is at most half full. After the loop, slot is where a new vertex goes.
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const uint32_t index = m_slots[slot] - 1;
        // The key is a cheap first test; the identity decides, since different vertices can hash
        // alike.
        if (m_keys[index] == key && m_identities[index] == identity)
            return static_cast<uint16_t>(index);
    }

    // Tested after the search, so a full store still answers for known vertices until the first
    // new one arrives.
    if (m_keys.size() >= MAX_VERTICES) {
        m_bOverflow = true;
        return std::nullopt;
    }
    const uint32_t index = static_cast<uint32_t>(m_keys.size());
    // The original values are stored, not the rounded ones, so the first of several matching
    // vertices sets the position: 1.26 and 1.31 both round to 1.3, and 1.26 is kept if it came
    // first.
    m_vertices.insert(m_vertices.end(), vertex.position, vertex.position + 3);
    if (vertex.normal)
        m_normals.insert(m_normals.end(), vertex.normal, vertex.normal + 3);
    if (vertex.texCoord)
        m_texCoords.insert(m_texCoords.end(), vertex.texCoord, vertex.texCoord + 2);
    if (vertex.color)
        m_colors.push_back(*vertex.color);
    m_keys.push_back(key);
    m_identities.push_back(identity);
    m_slots[slot] = index + 1;
    // Keep the table at most half full so that probe runs stay short.
    if (m_keys.size() * 2 > m_slots.size())
        GrowSlots();
    // With 256 slots the 129th vertex causes the first growth, as 258 exceeds 256.
    return static_cast<uint16_t>(index);
}

// Keeps each vertex in drawing order, repeats included, without rounding or an index.
void VertexStore::AppendOutline(const Attributes& vertex) {
    m_outlineVertices.insert(m_outlineVertices.end(), vertex.position, vertex.position + 3);
    if (vertex.normal)
        m_outlineNormals.insert(m_outlineNormals.end(), vertex.normal, vertex.normal + 3);
    if (vertex.texCoord)
        m_outlineTexCoords.insert(m_outlineTexCoords.end(), vertex.texCoord, vertex.texCoord + 2);
    if (vertex.color)
        m_outlineColors.push_back(*vertex.color);
    ++m_iMeshOutlineCount;
}

bool VertexStore::Add(const Attributes& vertex) {
    if (m_iDrawMode == LINE_LOOP) {
        AppendOutline(vertex);
        return true;
    }
    // On overflow no index is added and false goes back to the caller; triangles formed earlier
    // remain.
    const std::optional<uint16_t> index = FindIndex(vertex);
    if (!index)
        return false;
    AddIndex(*index);
    return true;
}

// Turns strips, fans and separate triangles into one plain triangle list. The first two indices
// are just remembered; from the third on, each call may complete a triangle. In a mode outside the
// three cases nothing is written.
void VertexStore::AddIndex(uint16_t index) {
    if (!m_bFirstSet) {
        m_uiFirst = index;
        m_bFirstSet = true;
        return;
    }
    if (!m_bSecondSet) {
        m_uiSecond = index;
        m_bSecondSet = true;
        return;
    }
    const uint16_t a = m_uiFirst;
    const uint16_t b = m_uiSecond;
    switch (m_iDrawMode) {
    case TRIANGLE_STRIP:
        // A triangle whose middle index equals either neighbour has no area and is left out; this
        // happens when close vertices were merged.
        if (b != a && b != index) {
            // Every second triangle of a strip swaps its first two corners to keep the same
            // winding: 0 1 2 3 gives 0 1 2 and then 2 1 3.
            if (m_bParity)
                m_indices.insert(m_indices.end(), {b, a, index});
            else
                m_indices.insert(m_indices.end(), {a, b, index});
        }
        // Flips even when the triangle was left out, because the orientation depends on the
        // position in the strip.
        m_bParity = !m_bParity;
        m_uiFirst = b;
        m_uiSecond = index;
        break;
    case TRIANGLE_FAN:
        if (b != a && b != index)
            m_indices.insert(m_indices.end(), {a, b, index});
        // The first index stays as the hub: 0 1 2 3 gives 0 1 2 and 0 2 3.
        m_uiSecond = index;
        break;
    case TRIANGLES:
        if (b != a && b != index)
            m_indices.insert(m_indices.end(), {a, b, index});
        // The next three vertices form a triangle of their own.
        ResetPrimitive();
        break;
    default:
        break;
    }
}

// This and the variants below differ only in the attributes they pass; null marks an absent one.
// The pointers refer to locals, which is enough because Add copies the values before it returns.
bool VertexStore::AddVertex(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return Add({p, nullptr, nullptr, nullptr});
}

bool VertexStore::AddVertexTexCoord(float x, float y, float z, float u, float v) {
    const float p[3] = {x, y, z}, t[2] = {u, v};
    return Add({p, nullptr, t, nullptr});
}

bool VertexStore::AddVertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
    return Add({p, n, nullptr, nullptr});
}

bool VertexStore::AddVertexNormalTexCoord(float x, float y, float z, float nx, float ny, float nz,
                                          float u, float v) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, t[2] = {u, v};
    return Add({p, n, t, nullptr});
}

bool VertexStore::AddVertexColor(float x, float y, float z, uint32_t color) {
    const float p[3] = {x, y, z};
    // The colour is passed by address so that a colour of 0 still counts as present.
    return Add({p, nullptr, nullptr, &color});
}

bool VertexStore::AddVertexNormalColor(float x, float y, float z, float nx, float ny, float nz,
                                       uint32_t color) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
    return Add({p, n, nullptr, &color});
}

bool VertexStore::AddVertexTexcoordColor(float x, float y, float z, float u, float v,
                                         uint32_t color) {
    const float p[3] = {x, y, z}, t[2] = {u, v};
    return Add({p, nullptr, t, &color});
}

bool VertexStore::AddVertexNormalTexcoordColor(float x, float y, float z, float nx, float ny,
                                               float nz, float u, float v, uint32_t color) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, t[2] = {u, v};
    return Add({p, n, t, &color});
}

// The FindIndex variants skip the draw mode and form no triangle: they store a missing vertex and
// return its index, leaving the index list to the caller.
std::optional<uint16_t> VertexStore::FindIndexVextex(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return FindIndex({p, nullptr, nullptr, nullptr});
}

std::optional<uint16_t> VertexStore::FindIndexVertexTexCoord(float x, float y, float z, float u,
                                                             float v) {
    const float p[3] = {x, y, z}, t[2] = {u, v};
    return FindIndex({p, nullptr, t, nullptr});
}

std::optional<uint16_t> VertexStore::FindIndexVertexNormal(float x, float y, float z, float nx,
                                                           float ny, float nz) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
    return FindIndex({p, n, nullptr, nullptr});
}

std::optional<uint16_t> VertexStore::FindIndexVertexNormalTexCoord(float x, float y, float z,
                                                                   float nx, float ny, float nz,
                                                                   float u, float v) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, t[2] = {u, v};
    return FindIndex({p, n, t, nullptr});
}

std::optional<uint16_t> VertexStore::FindIndexVertexColor(float x, float y, float z,
                                                          uint32_t color) {
    const float p[3] = {x, y, z};
    return FindIndex({p, nullptr, nullptr, &color});
}

std::optional<uint16_t> VertexStore::FindIndexVertexNormalColor(float x, float y, float z, float nx,
                                                                float ny, float nz,
                                                                uint32_t color) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
    return FindIndex({p, n, nullptr, &color});
}

std::optional<uint16_t> VertexStore::FindIndexVertexTexcoordColor(float x, float y, float z,
                                                                  float u, float v,
                                                                  uint32_t color) {
    const float p[3] = {x, y, z}, t[2] = {u, v};
    return FindIndex({p, nullptr, t, &color});
}

std::optional<uint16_t> VertexStore::FindIndexVertexNormalTexcoordColor(float x, float y, float z,
                                                                        float nx, float ny,
                                                                        float nz, float u, float v,
                                                                        uint32_t color) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, t[2] = {u, v};
    return FindIndex({p, n, t, &color});
}

// Counts single indices, three for each triangle.
int VertexStore::GetIndicesCount() const {
    return ToCount(m_indices.size());
}
int VertexStore::GetVerticesCount() const {
    // Counts vertices, not floats; the other divisions below do the same for their component
    // counts.
    return ToCount(m_vertices.size() / 3);
}
int VertexStore::GetNormalCount() const {
    return ToCount(m_normals.size() / 3);
}
int VertexStore::GetTexCoordCount() const {
    return ToCount(m_texCoords.size() / 2);
}
int VertexStore::GetColorCount() const {
    return ToCount(m_colors.size());
}
int VertexStore::GetOutlineVerticesCount() const {
    return ToCount(m_outlineVertices.size() / 3);
}
int VertexStore::GetOutlineNormalCount() const {
    return ToCount(m_outlineNormals.size() / 3);
}
int VertexStore::GetOutlineTexCoordCount() const {
    return ToCount(m_outlineTexCoords.size() / 2);
}
int VertexStore::GetOutlineColorCount() const {
    return ToCount(m_outlineColors.size());
}
// Counts the meshes that had outline vertices, which may be fewer than the meshes begun.
int VertexStore::GetMeshCount() const {
    return ToCount(m_meshCounts.size());
}

// Builds a new vector on each call, as the other converting getters do, so callers should keep the
// result instead of asking repeatedly.
std::vector<float> VertexStore::GetVertices2D() const {
    return DropZ(m_vertices);
}
std::vector<float> VertexStore::GetOutlineVertices2D() const {
    return DropZ(m_outlineVertices);
}

std::vector<uint16_t> VertexStore::GetHalfPrecisionVertices() const {
    return ToHalf(m_vertices);
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionVertices2D() const {
    // Drops z before converting, so no half is computed only to be thrown away.
    return ToHalf(DropZ(m_vertices));
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionNormals() const {
    return ToHalf(m_normals);
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionTexCoords() const {
    return ToHalf(m_texCoords);
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionOutlineVertices() const {
    return ToHalf(m_outlineVertices);
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionOutlineVertices2D() const {
    // Holds two halves per outline vertex, in the order in which the vertices were added.
    return ToHalf(DropZ(m_outlineVertices));
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionOutlineNormals() const {
    return ToHalf(m_outlineNormals);
}
std::vector<uint16_t> VertexStore::GetHalfPrecisionOutlineTexCoords() const {
    return ToHalf(m_outlineTexCoords);
}
