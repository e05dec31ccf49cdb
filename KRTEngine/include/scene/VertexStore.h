#pragma once
// The working area behind the geometry builder. Triangle primitives are indexed: vertices
// whose attributes agree to one decimal share one 16-bit index, and strips and fans
// become a plain triangle list. Line loops are collected unindexed as outlines, with the
// number of vertices of each mesh.
#include <cstdint>
#include <optional>
#include <vector>

class VertexStore {
public:
    // Distinct indexed vertices one export can hold: the range of a 16-bit index.
    static constexpr uint32_t MAX_VERTICES = 65536;

    // OpenGL primitive numbers.
    enum DRAW_MODE : int {
        LINE_LOOP = 2,
        TRIANGLES = 4,
        TRIANGLE_STRIP = 5,
        TRIANGLE_FAN = 6,
    };

    VertexStore();

    // Starts an export with empty lists: indexed data, outlines and mesh counts.
    void BeginExport();
    // Empties the indexed data, which the caller copies first, and answers false. The
    // outlines and mesh counts stay readable until the next export.
    bool EndExport();

    void BeginMesh(int mode);
    void SetDrawMode(int mode) { m_iDrawMode = mode; }
    // Appends the current mesh's outline vertex count to the mesh counts when it is not
    // 0, and returns it.
    int EndMesh();
    void ClearIndexData(bool);

    // Each add answers false when the vertex was refused: the export already holds
    // MAX_VERTICES distinct vertices. From then on the export is broken and refuses every
    // indexed vertex (HasOverflowed); outlines are still collected.
    bool AddVertex(float x, float y, float z);
    bool AddVertexTexCoord(float x, float y, float z, float u, float v);
    bool AddVertexNormal(float x, float y, float z, float nx, float ny, float nz);
    bool AddVertexNormalTexCoord(float x, float y, float z, float nx, float ny, float nz, float u,
                                 float v);
    bool AddVertexColor(float x, float y, float z, uint32_t color);
    bool AddVertexNormalColor(float x, float y, float z, float nx, float ny, float nz,
                              uint32_t color);
    bool AddVertexTexcoordColor(float x, float y, float z, float u, float v, uint32_t color);
    bool AddVertexNormalTexcoordColor(float x, float y, float z, float nx, float ny, float nz,
                                      float u, float v, uint32_t color);

    // The index of the vertex, appending it when no vertex with the same rounded
    // attributes exists yet; nothing when the export is full.
    std::optional<uint16_t> FindIndexVextex(float x, float y, float z);
    std::optional<uint16_t> FindIndexVertexTexCoord(float x, float y, float z, float u, float v);
    std::optional<uint16_t> FindIndexVertexNormal(float x, float y, float z, float nx, float ny,
                                                  float nz);
    std::optional<uint16_t> FindIndexVertexNormalTexCoord(float x, float y, float z, float nx,
                                                          float ny, float nz, float u, float v);
    std::optional<uint16_t> FindIndexVertexColor(float x, float y, float z, uint32_t color);
    std::optional<uint16_t> FindIndexVertexNormalColor(float x, float y, float z, float nx,
                                                       float ny, float nz, uint32_t color);
    std::optional<uint16_t> FindIndexVertexTexcoordColor(float x, float y, float z, float u,
                                                         float v, uint32_t color);
    std::optional<uint16_t> FindIndexVertexNormalTexcoordColor(float x, float y, float z, float nx,
                                                               float ny, float nz, float u, float v,
                                                               uint32_t color);

    // Primitive assembly of the current mesh.
    void AddIndex(uint16_t index);

    bool HasOverflowed() const { return m_bOverflow; }

    // The hash key of a vertex: the running hash over its attributes, each float rounded
    // to one decimal, then the colour's raw bytes.
    static uint32_t CalculateKey(const float* floats, int floatCount, const uint32_t* color);
    // floor(v * 10 + 0.5) / 10 in single precision.
    static float RoundToOneDecimal(float value);

    int GetIndicesCount() const;
    int GetVerticesCount() const;
    int GetNormalCount() const;
    int GetTexCoordCount() const;
    int GetColorCount() const;
    int GetOutlineVerticesCount() const;
    int GetOutlineNormalCount() const;
    int GetOutlineTexCoordCount() const;
    int GetOutlineColorCount() const;
    int GetMeshCount() const;

    // Copies for the caller; empty when the list is.
    std::vector<uint16_t> GetIndices() const { return m_indices; }
    std::vector<float> GetVertices() const { return m_vertices; }
    std::vector<float> GetVertices2D() const;
    std::vector<float> GetNormals() const { return m_normals; }
    std::vector<float> GetTexCoords() const { return m_texCoords; }
    std::vector<uint32_t> GetColors() const { return m_colors; }
    std::vector<float> GetOutlineVertices() const { return m_outlineVertices; }
    std::vector<float> GetOutlineVertices2D() const;
    std::vector<float> GetOutlineNormals() const { return m_outlineNormals; }
    std::vector<float> GetOutlineTexCoords() const { return m_outlineTexCoords; }
    std::vector<uint32_t> GetOutlineColors() const { return m_outlineColors; }
    std::vector<int> GetMeshCountPointer() const { return m_meshCounts; }

    // The same values as IEEE binary16 bit patterns.
    std::vector<uint16_t> GetHalfPrecisionVertices() const;
    std::vector<uint16_t> GetHalfPrecisionVertices2D() const;
    std::vector<uint16_t> GetHalfPrecisionNormals() const;
    std::vector<uint16_t> GetHalfPrecisionTexCoords() const;
    std::vector<uint16_t> GetHalfPrecisionOutlineVertices() const;
    std::vector<uint16_t> GetHalfPrecisionOutlineVertices2D() const;
    std::vector<uint16_t> GetHalfPrecisionOutlineNormals() const;
    std::vector<uint16_t> GetHalfPrecisionOutlineTexCoords() const;

private:
    // One vertex as an add operation carries it; absent attributes are null.
    struct Attributes {
        const float* position;
        const float* normal;
        const float* texCoord;
        const uint32_t* color;
    };

    // What two vertices must share to be merged: the rounded attributes and which
    // attributes they carry.
    struct Identity {
        static constexpr int MAX_WORDS = 9;
        uint32_t words[MAX_WORDS];
        uint8_t wordCount;
        uint8_t layout;

        bool operator==(const Identity& other) const;
    };

    bool Add(const Attributes& vertex);
    std::optional<uint16_t> FindIndex(const Attributes& vertex);
    void AppendOutline(const Attributes& vertex);
    void ResetIndexed();
    void ResetPrimitive();
    void GrowSlots();

    std::vector<uint16_t> m_indices;
    std::vector<float> m_vertices;
    std::vector<float> m_normals;
    std::vector<float> m_texCoords;
    std::vector<uint32_t> m_colors;

    // De-duplication: an open-addressing table keyed by the hash key; a slot holds the
    // vertex's index + 1, 0 when empty. Vertices with equal keys but different rounded
    // attributes take separate slots.
    std::vector<uint32_t> m_slots;
    std::vector<uint32_t> m_keys;
    std::vector<Identity> m_identities;
    bool m_bOverflow = false;

    std::vector<float> m_outlineVertices;
    std::vector<float> m_outlineNormals;
    std::vector<float> m_outlineTexCoords;
    std::vector<uint32_t> m_outlineColors;
    std::vector<int> m_meshCounts;

    int m_iDrawMode = TRIANGLES;
    uint16_t m_uiFirst = 0;
    uint16_t m_uiSecond = 0;
    bool m_bFirstSet = false;
    bool m_bSecondSet = false;
    bool m_bParity = false;
    int m_iMeshOutlineCount = 0;
};
