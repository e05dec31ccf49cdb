#pragma once
// A mirror of the OpenGL states the renderer switches most often, so that a state call
// reaches OpenGL only when the value really changes. One cache serves every context of
// the process: whoever makes another context current must ResetCache and FlushCache
// (the graphics device does this), and any code that changes one of these states
// without the cache must go through it instead or invalidate the record.
//
// OpenGL's types appear here as the fixed-width types they are (enums and names uint32_t,
// flags uint8_t, floats float), so that including the cache does not pull OpenGL into
// its users.
#include "KRTSingleton.h"

#include <cstdint>

class KRT_GLCache : public KRT_Singleton<KRT_GLCache> {
public:
    static constexpr unsigned int MAX_CLIP_PLANE = 6;
    static constexpr unsigned int MAX_LIGHT = 8;

    // Bit positions in the enable set.
    enum ENABLE_BIT : uint32_t {
        BIT_CLIP_PLANE0 = 0, // 0..5
        BIT_LIGHT0 = 6,      // 6..13
        BIT_LIGHTING = 14,
        BIT_COLOR_ARRAY = 15,
        BIT_VERTEX_ARRAY = 16,
        BIT_COLOR_MATERIAL = 17,
        BIT_TEXTURE_COORD_ARRAY = 18,
        BIT_NORMAL_ARRAY = 19,
        BIT_TEXTURE_2D = 20,
        BIT_TEXTURE_GEN_S = 21,
        BIT_TEXTURE_GEN_T = 22,
        BIT_CULL_FACE = 23,
        BIT_SCISSOR_TEST = 24,
        BIT_ALPHA_TEST = 25,
        BIT_STENCIL_TEST = 26,
        BIT_BLEND = 27,
        BIT_COUNT = 28,
    };

    // The recorded texture after ResetCache: no name can equal it, so the next bind
    // always reaches OpenGL.
    static constexpr uint32_t NO_TEXTURE = 0xFFFFFFFFu;

    KRT_GLCache();
    ~KRT_GLCache();
    KRT_GLCache(const KRT_GLCache&) = delete;
    KRT_GLCache& operator=(const KRT_GLCache&) = delete;

    // index 0..5; outside is a programming error.
    void EnableClipPlane(unsigned int index);
    void DisableClipPlane(unsigned int index);
    void DisableAllClipPlane();
    // index 0..7; outside is a programming error.
    void EnableLight(unsigned int index);
    void DisableLight(unsigned int index);
    void DisableAllLight();

    void EnableLighting();
    void DisableLighting();
    void EnableColorArray();
    void DisableColorArray();
    void EnableVertexArray();
    void DisableVertexArray();
    void EnableColorMaterial();
    void DisableColorMaterial();
    void EnableTextureCoordArray();
    void DisableTextureCoordArray();
    void EnableNormalArray();
    void DisableNormalArray();
    void EnableTexture2d();
    void DisableTexture2d();
    void EnableTextureGenS();
    void DisableTextureGenS();
    void EnableTextureGenT();
    void DisableTextureGenT();
    void EnableCullFace();
    void DisableCullFace();
    void EnableScissorTest();
    void DisableScissorTest();
    void EnableAlphaTest();
    void DisableAlphaTest();
    void EnableStencilTest();
    void DisableStencilTest();
    void EnableBlending();
    void DisableBlending();

    // Not cached: OpenGL is called every time.
    void EnableDepthTest();
    void DisableDepthTest();

    void CACHEglDepthMask(uint8_t flag);
    void CACHEglFrontFace(uint32_t mode);
    void CACHEglShadeModel(uint32_t mode);
    void CACHEglMatrixMode(uint32_t mode);
    void CACHEglFrontPolygonMode(uint32_t mode);
    void CACHEglFrontBackPolygonMode(uint32_t mode);
    void CACHEglLightModelf(uint32_t parameter, float value);
    void BindTexture(uint32_t name);

    // Switches the set flags off (blending only in the record), then returns every
    // record to its default.
    void ResetCache();
    // Writes every record into the current context.
    void FlushCache();

    // For code that bound a texture behind the cache: the next BindTexture calls OpenGL.
    void InvalidateBoundTexture() { m_uiBoundTexture = NO_TEXTURE; }

    // The records, for checks.
    uint32_t GetEnableFlags() const { return m_uiEnableFlags; }
    bool IsFlagSet(unsigned int bit) const { return (m_uiEnableFlags >> bit) & 1u; }
    uint32_t GetFrontFace() const { return m_eFrontFace; }
    uint32_t GetShadeModel() const { return m_eShadeModel; }
    uint32_t GetLightModelParameter() const { return m_eLightModelParameter; }
    uint32_t GetMatrixMode() const { return m_eMatrixMode; }
    uint32_t GetFrontPolygonMode() const { return m_eFrontPolygonMode; }
    // The mode of the back faces; front and back both have it after
    // CACHEglFrontBackPolygonMode.
    uint32_t GetFrontBackPolygonMode() const { return m_eFrontBackPolygonMode; }
    uint32_t GetBoundTexture() const { return m_uiBoundTexture; }
    float GetLightModelValue() const { return m_fLightModelValue; }
    uint8_t GetDepthMask() const { return m_ucDepthMask; }

private:
    bool SetFlag(unsigned int bit);   // true when the flag was clear
    bool ClearFlag(unsigned int bit); // true when the flag was set
    void EnableServer(unsigned int bit, uint32_t capability);
    void DisableServer(unsigned int bit, uint32_t capability);
    void EnableClient(unsigned int bit, uint32_t array);
    void DisableClient(unsigned int bit, uint32_t array);
    void WriteServer(unsigned int bit, uint32_t capability) const;
    void WriteClient(unsigned int bit, uint32_t array) const;

    // The constructor gives every record its default (ResetCache).
    uint32_t m_uiEnableFlags = 0;
    uint32_t m_eFrontFace = 0;
    uint32_t m_eShadeModel = 0;
    uint32_t m_eLightModelParameter = 0;
    uint32_t m_eMatrixMode = 0;
    uint32_t m_eFrontPolygonMode = 0;
    uint32_t m_eFrontBackPolygonMode = 0;
    uint32_t m_uiBoundTexture = NO_TEXTURE;
    float m_fLightModelValue = 1.0f;
    uint8_t m_ucDepthMask = 1;
};
