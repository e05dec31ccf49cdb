#pragma once
// The drawing states that the GL state cache does not hold, mirrored so that drawing many
// containers alike reaches OpenGL only for what differs between them: the buffer each
// vertex array reads from, the element buffer bound, the material last sent for both faces
// and the stencil function. Like the state cache it describes whichever context is current:
// a change of context, and any code that sets one of these states past it, must make it
// forget the state concerned.
#include <array>
#include <cstdint>

class KRT_GLDrawStateCache {
public:
    enum ARRAY : unsigned int {
        VERTEX_ARRAY,        // 3 components of the given type
        NORMAL_ARRAY,        // 3 floats
        TEXTURE_COORD_ARRAY, // 2 components of the given type
        COLOR_ARRAY,         // 4 unsigned bytes
        ARRAY_COUNT,
    };

    // A name no buffer has: the state is not known and the next request reaches OpenGL.
    static constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;

    struct Material {
        std::array<float, 4> ambient;
        std::array<float, 4> diffuse;
        std::array<float, 4> specular;
        std::array<float, 4> emission;
        float shininess;
    };

    // Points the array at the start of the buffer, unless it reads from there already. The
    // buffer is bound to GL_ARRAY_BUFFER for it and stays bound: code that points an array
    // at client memory binds 0 first.
    void PointArray(ARRAY array, uint32_t buffer, uint32_t type) {
        if (m_arrayBuffer[array] != buffer || m_arrayType[array] != type)
            PointArrayAnew(array, buffer, type);
    }
    // Binds the buffer to GL_ELEMENT_ARRAY_BUFFER unless it is bound already.
    void BindElementBuffer(uint32_t buffer) {
        if (m_elementBuffer != buffer)
            BindElementBufferAnew(buffer);
    }
    // Someone else pointed the arrays (client memory, other buffers).
    void ForgetArrays();
    // Buffers were deleted: OpenGL unbinds them, and a new buffer may take a deleted name.
    void ForgetBuffers();

    // Sends, for GL_FRONT_AND_BACK, each of the five values that differs from what was sent.
    void SendMaterial(const Material& material);
    // The material changed behind the record (colour material, another caller).
    void ForgetMaterial();

    // glStencilFunc unless the function, reference and mask are those in force.
    void StencilFunction(uint32_t function, int reference, uint32_t mask) {
        if (!m_stencilKnown || m_stencilFunction != function || m_stencilReference != reference ||
            m_stencilMask != mask)
            StencilFunctionAnew(function, reference, mask);
    }
    // For callers that set the stencil function themselves.
    void NoteStencilFunction(uint32_t function, int reference, uint32_t mask);

    // Another context became current, or its state is not known.
    void ForgetAll();

    // The records, for checks.
    uint32_t GetArrayBuffer(ARRAY array) const { return m_arrayBuffer[array]; }
    uint32_t GetElementBuffer() const { return m_elementBuffer; }

private:
    void PointArrayAnew(ARRAY array, uint32_t buffer, uint32_t type);
    void BindElementBufferAnew(uint32_t buffer);
    void StencilFunctionAnew(uint32_t function, int reference, uint32_t mask);

    std::array<uint32_t, ARRAY_COUNT> m_arrayBuffer{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};
    std::array<uint32_t, ARRAY_COUNT> m_arrayType{};
    uint32_t m_elementBuffer = UNKNOWN;

    Material m_material{};
    // Which of ambient, diffuse, specular, emission and shininess m_material holds truly.
    std::array<bool, 5> m_materialKnown{};

    bool m_stencilKnown = false;
    uint32_t m_stencilFunction = 0;
    int m_stencilReference = 0;
    uint32_t m_stencilMask = 0;
};
