#pragma once
// The graphics device on fixed-function OpenGL. One class; its operations are spread
// over files by concern: set-up (KRT_GraphicsOGL.cpp), render states
// (KRT_GraphicsOGLStates.cpp), resources (KRT_GraphicsOGLResources.cpp), drawing
// (KRT_GraphicsOGLDrawing.cpp), debug text, meter and border
// (KRT_GraphicsOGLDebugText.cpp). Every state switch goes through the GL state cache.
#include "render/KRT_DrawPriceCache.h"
#include "render/KRT_DrawSlices.h"
#include "render/KRT_GLBufferSizes.h"
#include "render/KRT_GLCache.h"
#include "render/KRT_GLDrawStateCache.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_RasteriserClock.h"
#include "render/KRT_RenderTextEntry.h"

#include "KRT_DeviceCapData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KRTGLContext;
namespace slicing {
struct Raster;
struct Shape;
} // namespace slicing

class KRT_GraphicsOGL : public KRT_IGraphics {
public:
    static constexpr int MAX_RENDER_TEXT = 32;
    static constexpr int GL_CONST_COUNT = 24;
    // Engine render constants (front face, shade model, blend factors, compare
    // functions) to OpenGL enums.
    static const uint32_t GL_CONST_TABLE[GL_CONST_COUNT];
    // GL_CONST_TABLE[index]; an index outside 0..23 is a programming error.
    static uint32_t GetGLConst(int index);

    static constexpr int BLACK_PIXEL_BYTES = 48; // 4 x 4 RGB

    // Creates the GL state cache; a second live device (hence cache) is a programming error.
    KRT_GraphicsOGL();
    ~KRT_GraphicsOGL() override;
    KRT_GraphicsOGL(const KRT_GraphicsOGL&) = delete;
    KRT_GraphicsOGL& operator=(const KRT_GraphicsOGL&) = delete;

    // --- set-up and frame (KRT_GraphicsOGL.cpp) ---
    int Init() override;
    int Release() override;
    int LocalReset() override;
    int GlobalReset() override;
    int BeginScene() override { return 1; }
    int EndScene() override { return 1; }
    int Present(void*) override { return 1; }
    int PresentWindow(KRT_RenderWindow& window) override;
    int InitRenderWindow(KRT_RenderWindow& window) override;
    // Gives back the window's context.
    int ReleaseRenderWindow(KRT_RenderWindow& window) override;
    // Makes the next window's context current (creating it on first use) and prepares
    // the window; 0 when no context could be made current for it.
    int ActiveRenderWindow(KRT_RenderWindow& current, KRT_RenderWindow& next) override;
    int SetVerticalSync(bool on) override;
    int ClearScreen(const KRT_Vector3D& color) override;
    int Flush() override;
    int RenderDebug(const KRT_TimeEntry&) override { return 0; }
    void SetViewMatrix(const KRT_Matrix& matrix, bool flag) override;
    void SetWorldMatrix(const KRT_Matrix& matrix) override;
    int PopViewMatrix() override { return 0; }

    // --- resources (KRT_GraphicsOGLResources.cpp) ---
    int CreateGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) override;
    int CreateImage(std::shared_ptr<KRT_Image> image) override;
    int CreateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap, int kind,
                           int pixelFormat) override;
    int UpdateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap, const uint8_t* data,
                           int x, int y, int width, int height, size_t dataSize) override;
    int ReleaseGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) override;
    int ReleaseImage(std::shared_ptr<KRT_Image> image) override;
    int ReleaseImage(KRT_Image* image) override;
    int RenderImage(std::shared_ptr<KRT_Image> image) override;

    // --- drawing (KRT_GraphicsOGLDrawing.cpp) ---
    int RenderGeometry(const std::shared_ptr<KRT_GeometryFGL>& geometry, float alpha,
                       const std::shared_ptr<KRT_Container>& container,
                       KRT_RENDER_MODE mode) override;
    unsigned int DrawMeshAgain(KRT_GeometryFGL& mesh, const KRT_DrawRecord* records,
                               unsigned int count, const KRT_Color*& lastMaterial) override;
    int RenderPlaneImage(KRT_ImagePlane& plane, float scaleX, float scaleY, bool blend) override;
    int RenderDVEContainer(std::shared_ptr<KRT_DVEContainer> dve,
                           KRT_RenderViewport* viewport) override;
    int RenderParticleNoArray(std::shared_ptr<KRT_Particle> particle, bool colorFlag,
                              float alpha) override;
    int RenderParticleWithArray(std::shared_ptr<KRT_Particle> particle) override;

    // --- render states (KRT_GraphicsOGLStates.cpp) ---
    int RenderTexture(std::shared_ptr<KRT_TextureF> texture) override;
    int RenderColor(const std::shared_ptr<KRT_ColorF>& color, float alpha, bool flag) override;
    int RenderMaterial(std::shared_ptr<KRT_MaterialF> material, float alpha) override;
    int RenderExpert(std::shared_ptr<KRT_Expert> expert) override;
    int PrepareViewport(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                        std::shared_ptr<KRT_ColorF> background) override;
    int SetProjectionMatrix(const KRT_Matrix& matrix, bool push) override;
    int SetModelViewMatrix(const KRT_Matrix& matrix, bool push) override;
    int SetTextureMatrix(const KRT_Matrix& matrix, bool push) override;
    int SetCamera(std::shared_ptr<KRT_Camera> camera) override;
    int PopProjectionMatrix() override;
    int PopModelViewMatrix() override;
    int PopTextureMatrix() override;
    int DisableAllLight() override;
    int EnableLight(int index, bool on) override;
    int EnableLighting(bool on) override;
    int EnableTexture(bool on) override;
    int SetDefaultWhiteColor() override;
    int EnableClipPlane(int index, bool on) override;
    int SetClipPlane(int index, float a, float b, float c, float d) override;
    int EnableBlending(bool on) override;
    int SetBlendFactor(int sourceIndex, int destinationIndex) override;
    int EnableCullFace(bool on) override;
    int EnableDepthMask(bool on) override;
    int EnableAlphaTest(bool on) override;
    int EnableScissorTest(bool on) override;
    int SetScissor(int x, int y, int width, int height) override;
    int SetTwoSideLightingValue(float value) override;
    int SetFrontFace(int index) override;
    int SetShadeModel(int index) override;
    int SetDefaultExpert() override;
    int SetDefaultColorMaterial(float red, float green, float blue, float alpha) override;
    int BeginStencilRendering() override;
    int EndStencilRendering() override;
    int SetStencilWriteMask(unsigned int mask) override;
    int SetStencilFunction(int functionIndex, int reference, unsigned int mask) override;
    int GetCurrentViewport(int& x, int& y, int& width, int& height) override;
    int SetLight(int index, const KRT_LightSturct& light) override;
    int SetCurrentTexture(const KRT_TextureName& texture) override;
    int EnableColorArray(bool on) override;
    int EnableTextureCoordArray(bool on) override;
    int EnableVertexArray(bool on) override;
    int EnableNormalArray(bool on) override;

    // --- debug text, meter, border (KRT_GraphicsOGLDebugText.cpp) ---
    int RenderTexts(int width, int height) override;
    int RenderPerformanceMeter(unsigned int width, unsigned int height, float t1, float t2,
                               float t3) override;
    int RenderViewportBorder(const KRT_RenderViewport& viewport) override;
    int InitSimpleTextRenderer() override;
    int AddRenderText(const std::wstring& text, float x, float y, int tag) override;
    int ClearAllRenderTexts() override;

    // --- colour record (KRT_GraphicsOGLStates.cpp) ---
    // Drawing with vertex colours overwrites the current colour and, through colour
    // material, the material; the drawing code calls this afterwards so that the next
    // EnableLighting puts the recorded colour or material back before anything is drawn.
    void InvalidateColorRecord() { m_bColorRecordValid = false; }
    bool IsColorRecordValid() const { return m_bColorRecordValid; }

    // For the host (snapshots, read-back) and for checks.
    KRT_GLCache& GetGLCache() { return *m_pGLCache; }
    const KRT_GLDrawStateCache& GetDrawStateCache() const { return m_drawStates; }
    // The window's context, or null before its first activation.
    KRTGLContext* GetWindowContext(const KRT_RenderWindow& window) const;
    const KRT_RenderTextEntry& GetRenderText(int slot) const;
    uint32_t GetFontTexture() const { return m_uiFontTexture; }
    uint32_t GetDummyTexture() const { return m_uiDummyTexture; }
    bool IsDeviceInitialized() const { return m_bDeviceInitialized; }
    bool HasPixelBuffer() const { return m_bPixelBuffer; }
    bool IsShaderReady() const { return m_bShaderReady; }

    // --- drawing: where a video layer finds the picture of a live input ---
    // The picture (shared image, possibly empty) of the media record playing the clip
    // name, as the engine keeps it; without a lookup no live input has a picture.
    using MediaImageLookup = std::function<std::shared_ptr<KRT_Image>(const std::wstring&)>;
    void SetMediaImageLookup(MediaImageLookup lookup) { m_mediaImageLookup = std::move(lookup); }

private:
    // Resources (KRT_GraphicsOGLResources.cpp): made once, at the first window set-up.
    void CreateDummyTexture();
    // Uploads the pixels of an image whose texture exists again, after they changed.
    int UploadChangedPixels(KRT_Image& image);
    void InitShader();
    void ReleaseShader();
    // The video pixel format remembered for the image; 0 when none is.
    int VideoPixelFormat(const std::shared_ptr<KRT_Image>& image) const;

    // Set-up (KRT_GraphicsOGL.cpp).
    // The settings' capability record, or the device's own while no settings exist.
    KRT_DeviceCapData& DeviceCapability();
    void FillDeviceCapability();
    void LogDeviceCapability();
    void WriteDeviceCapabilityFile();
    // After a change of the current context the cache describes the old one.
    void FollowCurrentContext(const void* contextHandle);

    std::unique_ptr<KRT_GLCache> m_pGLCache;
    KRT_GLDrawStateCache m_drawStates; // array sources, material, stencil function
    KRT_GLBufferSizes m_bufferSizes; // array buffers this device uploaded
    std::array<KRT_RenderTextEntry, MAX_RENDER_TEXT> m_renderTexts;
    uint32_t m_uiFontTexture = 0;
    std::unique_ptr<uint8_t[]> m_pBlackPixels; // BLACK_PIXEL_BYTES, made by Init
    uint32_t m_uiDummyTexture = 0;
    bool m_bDeviceInitialized = false; // the first InitRenderWindow has run
    bool m_bPixelBuffer = false;       // "GL_ARB_pixel_buffer_object"
    bool m_bShaderReady = false;       // the YUV fragment shader compiled
    bool m_bStencilPass = false;       // between Begin- and EndStencilRendering
    bool m_bShaderTried = false;       // the shader set-up has run
    unsigned int m_uiStencilWriteMask = 0;
    // The video pixel format CreateVideoTexture made each image's texture for, which its
    // frames arrive in; an image's entry goes when its names are given back. The weak
    // reference tells a live image from a dead one that left its address to a new image.
    struct VideoFormatEntry {
        std::weak_ptr<KRT_Image> image;
        int pixelFormat = 0;
    };
    std::map<const KRT_Image*, VideoFormatEntry> m_videoPixelFormats;
    uint32_t m_uiFragmentShader = 0;
    uint32_t m_uiProgram = 0;

    // Render states (KRT_GraphicsOGLStates.cpp): the colour or material last applied, as
    // sent (only one of the two is set), sent again when the record is invalid.
    void SendColor();
    void SendMaterial();
    // Applies a lit material: sent where it differs from what was sent, lighting on.
    void ApplyMaterial(const KRT_GLDrawStateCache::Material& material);
    void ForgetColorRecord();
    enum class LastColor : uint8_t { NONE, COLOR, MATERIAL };
    LastColor m_eLastColor = LastColor::NONE;
    std::array<float, 4> m_afLastColor{};
    KRT_GLDrawStateCache::Material m_lastMaterial{};
    bool m_bColorRecordValid = true;

    // One context per render window, all sharing objects; and the context the cache
    // currently describes (null: none yet).
    std::map<const KRT_RenderWindow*, std::unique_ptr<KRTGLContext>> m_windowContexts;
    const void* m_pCacheContext = nullptr;

    // Drawing (KRT_GraphicsOGLDrawing.cpp).
    MediaImageLookup m_mediaImageLookup;
    KRT_DeviceCapData m_deviceCapFallback;

    // Slices (KRT_GraphicsOGLSlicing.cpp): what the rasteriser may still owe, and what the
    // bounds of a primitive need. Waits for the rasteriser and refreshes the slices from the
    // scene's time; answers false once the scene's share is spent.
    bool MeasureRasteriser();
    // The rest of a draw whose crude bound does not fit, in slices (see KRT_DrawSlices.h):
    // primitives of corners corners (3 triangles, 2 lines), the corner's vertex through
    // vertexOf, drawn by draw(first, count) in primitives; false once the share is spent.
    struct SlicedDraw;
    bool DrawInSlices(const SlicedDraw& draw);
    // The price of count primitives of corners corners (from vertices vertices) each
    // filling the whole view.
    int64_t CrudePrice(uint64_t count, int corners, uint64_t vertices) const;
    // How a draw of that price (of that crude price: every primitive filling the view) is
    // submitted: whole when it fits what may be left unmeasured, or once the rasteriser is
    // measured when it is at most a slice (a small draw is never split) or, priced closer than
    // crude, fits what the wait left; in slices otherwise; not at all once the share is spent.
    enum class Submission { WHOLE, SLICES, NONE };
    Submission Submit(int64_t price, int64_t crude);
    // The price of one draw of the mesh with every primitive filling the mesh's box on the
    // screen through clip (column-major, to clip space); at most crude.
    int64_t MeshBoxPrice(const KRT_GeometryFGL& mesh, const slicing::Shape& shape, int64_t crude,
                         const float clip[16]) const;
    // The price of one draw of the mesh with each primitive filling its own box on the
    // screen through clip; box (its box price) when that is no dearer.
    int64_t MeshPrimitivesPrice(const KRT_GeometryFGL& mesh, const slicing::Shape& shape,
                                int64_t box, const float clip[16]);
    std::vector<draw_slices::ScreenCorner> m_screenCorners; // its vertices on the screen
    // The price of one draw of the mesh, as crude as still fits what may be left unmeasured:
    // crude (every primitive filling the view); the box price when that is past BOX_WORTH or
    // does not fit; each primitive's own box when the box price is past a slice or above
    // CLOSE_WORTH a primitive, or does not fit either, and from then on for every draw of the
    // drawing priced by its box (KRT_DrawSlices::Close). Through the tracked matrices (world:
    // the model-view matrix instead of the tracked one), read back from OpenGL where they
    // are not known. The prices worked out are kept (m_prices) under everything they depend
    // on.
    int64_t MeshPrice(const KRT_GeometryFGL& mesh, int64_t crude, const float* world);
    // What a draw of the mesh through modelView and projection is priced from now.
    KRT_DrawPriceCache::Key PriceKey(const KRT_GeometryFGL& mesh, const float* modelView,
                                     const float* projection) const;
    KRT_DrawPriceCache m_prices; // given back by Release

    // The matrices last loaded through this device, while nothing else changed them.
    void ForgetMatrices() { m_bModelViewKnown = m_bProjectionKnown = false; }
    float m_afModelView[16] = {};
    float m_afProjection[16] = {};
    bool m_bModelViewKnown = false;
    bool m_bProjectionKnown = false;
    // CrudePrice of one draw of the mesh.
    int64_t MeshCrudePrice(const KRT_GeometryFGL& mesh) const;
    // A mesh's draw in slices (false once the share is spent).
    bool DrawMeshInSlices(KRT_GeometryFGL& mesh);
    // The model-view then projection matrix in force, for QuadPrice.
    static void ReadClipMatrix(float out[16]);
    // The price of a quad of corners xyz (two triangles 0 1 2 and 0 2 3) through clip.
    int64_t QuadPrice(const float clip[16], const float* const xyz[4]) const;
    // A particle system's array in slices.
    bool DrawParticleArrayInSlices(const float* vertices, uint64_t particles);
    KRT_DrawSlices m_slices;
    KRT_RasteriserClock m_rasteriserClock;
    int m_iViewWidth = 0;      // the viewport PrepareViewport set
    int m_iViewHeight = 0;
    int m_iSamples = 0;        // a pixel of the surface drawn into, as PrepareViewport found it
    float m_fLineWidth = 1.0f; // as the expert set it, clamped
    // Whether polygons are drawn as their edges.
    bool LineMode() const;
    // What the rasteriser makes of primitives of that many corners now (lines, their width,
    // the view, face culling, what a pixel costs).
    slicing::Raster RasterFor(int corners) const;
    // What a pixel of primitives drawn as lines or filled costs at most now.
    int64_t PixelPicoseconds(bool lines) const;
    bool m_bCut = false;       // a draw stopped at the scene's share
public:
    void MeasureDrawing() override;
    bool TakeCut() override { return std::exchange(m_bCut, false); }

    // --- added for the resources (KRT_GraphicsOGLResources.cpp) ---
public:
    // Deletes the OpenGL names that resources destroyed away from the render thread left
    // in KRT_GLReleaseQueue. Call on the render thread with a context current (without one
    // nothing happens); answers the number of names deleted.
    int DrainReleaseQueue();

private:
    // The same where a context is known to be current (asking costs a system call).
    int ReleaseQueuedNames();
    // Uniforms of the YUV program, looked up by name after a successful link (-1: none).
    int m_iUniformYUVTex = -1;
    int m_iUniformLumHeight = -1;
    int m_iUniformTextureWidth = -1;
    int m_iUniformContentHeight = -1;
    int m_iUniformContentWidth = -1;
};
