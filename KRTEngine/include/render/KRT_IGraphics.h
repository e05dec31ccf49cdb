#pragma once
// The graphics device as the render engine, its passes, the particle system and the
// image resource see it. Device operations answer 1 when done and 0 when nothing was
// drawn or a resource could not be made.
#include "render/KRT_LightSturct.h"
#include "render/KRT_RenderMode.h"
#include "render/KRT_TextureName.h"
#include "render/KRT_TimeEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KRT_Camera;
class KRT_Color;
class KRT_ColorF;
class KRT_Container;
class KRT_DVEContainer;
struct KRT_DrawRecord;
class KRT_Expert;
class KRT_GeometryFGL;
class KRT_Image;
class KRT_ImagePlane;
class KRT_MaterialF;
class KRT_Matrix;
class KRT_Particle;
class KRT_RenderViewport;
class KRT_RenderWindow;
class KRT_TextureF;
class KRT_Vector3D;

class KRT_IGraphics {
public:
    virtual ~KRT_IGraphics() = default;

    // Set-up and window change.
    virtual int Init() = 0;
    virtual int Release() = 0;
    virtual int LocalReset() = 0;
    virtual int GlobalReset() = 0;

    // Frame.
    virtual int BeginScene() = 0;
    virtual int EndScene() = 0;
    virtual int Present(void* param) = 0;
    // Shows what was drawn into the window since its last presentation: it is the window's
    // picture (what a viewer sees and reads back) until the next presentation.
    virtual int PresentWindow(KRT_RenderWindow& window) = 0;

    // Windows.
    virtual int InitRenderWindow(KRT_RenderWindow& window) = 0;
    virtual int ReleaseRenderWindow(KRT_RenderWindow& window) = 0;
    virtual int ActiveRenderWindow(KRT_RenderWindow& current, KRT_RenderWindow& next) = 0;

    // Resources.
    virtual int CreateGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) = 0;
    virtual int CreateImage(std::shared_ptr<KRT_Image> image) = 0;
    virtual int CreateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap, int kind,
                                   int pixelFormat) = 0;
    // data holds dataSize readable bytes; the upload never reads beyond them.
    virtual int UpdateVideoTexture(std::shared_ptr<KRT_Image> image, bool mipmap,
                                   const uint8_t* data, int x, int y, int width, int height,
                                   size_t dataSize) = 0;
    virtual int ReleaseGeometry(std::shared_ptr<KRT_GeometryFGL> geometry) = 0;
    virtual int ReleaseImage(std::shared_ptr<KRT_Image> image) = 0;
    virtual int ReleaseImage(KRT_Image* image) = 0;

    // Drawing and texture binding.
    virtual int RenderGeometry(const std::shared_ptr<KRT_GeometryFGL>& geometry, float alpha,
                               const std::shared_ptr<KRT_Container>& container,
                               KRT_RENDER_MODE mode) = 0;
    // Draws the mesh RenderGeometry drew last once more per record, in order: the record's
    // world matrix as model-view matrix, its material (sent unless lastMaterial is already
    // its own, which is then updated), the mesh. Answers how many records were drawn: 0
    // when the mesh cannot be drawn again as it stands (the caller draws the full way).
    virtual unsigned int DrawMeshAgain(KRT_GeometryFGL& mesh, const KRT_DrawRecord* records,
                                       unsigned int count, const KRT_Color*& lastMaterial) = 0;
    // The end of a scene's drawing: waits for the rasteriser to finish what the drawing left
    // unmeasured, when that is worth a wait, so that its time is the scene's.
    virtual void MeasureDrawing() {}
    // Whether a draw since the last call was cut short because the scene's share ran out
    // (and forgets it): what it drew in part is left out of picking.
    virtual bool TakeCut() { return false; }
    virtual int RenderImage(std::shared_ptr<KRT_Image> image) = 0;
    virtual int RenderTexture(std::shared_ptr<KRT_TextureF> texture) = 0;
    virtual int RenderTexts(int width, int height) = 0;
    virtual int RenderPlaneImage(KRT_ImagePlane& plane, float scaleX, float scaleY, bool blend) = 0;
    virtual int RenderDVEContainer(std::shared_ptr<KRT_DVEContainer> dve,
                                   KRT_RenderViewport* viewport) = 0;
    virtual int RenderParticleNoArray(std::shared_ptr<KRT_Particle> particle, bool colorFlag,
                                      float alpha) = 0;
    virtual int RenderParticleWithArray(std::shared_ptr<KRT_Particle> particle) = 0;

    // Render states.
    virtual int RenderColor(const std::shared_ptr<KRT_ColorF>& color, float alpha, bool flag) = 0;
    virtual int RenderMaterial(std::shared_ptr<KRT_MaterialF> material, float alpha) = 0;
    virtual int RenderExpert(std::shared_ptr<KRT_Expert> expert) = 0;
    // background may be empty.
    virtual int PrepareViewport(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                                std::shared_ptr<KRT_ColorF> background) = 0;
    virtual int SetProjectionMatrix(const KRT_Matrix& matrix, bool push) = 0;
    virtual int SetModelViewMatrix(const KRT_Matrix& matrix, bool push) = 0;
    virtual int SetTextureMatrix(const KRT_Matrix& matrix, bool push) = 0;
    virtual void SetViewMatrix(const KRT_Matrix& matrix, bool flag) = 0;
    virtual void SetWorldMatrix(const KRT_Matrix& matrix) = 0;
    virtual int SetCamera(std::shared_ptr<KRT_Camera> camera) = 0;
    virtual int PopProjectionMatrix() = 0;
    virtual int PopModelViewMatrix() = 0;
    virtual int PopTextureMatrix() = 0;
    virtual int PopViewMatrix() = 0;
    virtual int DisableAllLight() = 0;
    virtual int EnableLight(int index, bool on) = 0;
    virtual int EnableLighting(bool on) = 0;
    virtual int EnableTexture(bool on) = 0;
    virtual int SetDefaultWhiteColor() = 0;
    virtual int EnableClipPlane(int index, bool on) = 0;
    virtual int SetClipPlane(int index, float a, float b, float c, float d) = 0;
    virtual int EnableBlending(bool on) = 0;
    virtual int SetBlendFactor(int sourceIndex, int destinationIndex) = 0;
    virtual int EnableCullFace(bool on) = 0;
    virtual int EnableDepthMask(bool on) = 0;
    virtual int EnableAlphaTest(bool on) = 0;
    virtual int EnableScissorTest(bool on) = 0;
    virtual int SetScissor(int x, int y, int width, int height) = 0;
    virtual int SetTwoSideLightingValue(float value) = 0;
    virtual int SetFrontFace(int index) = 0;
    virtual int SetShadeModel(int index) = 0;
    virtual int SetDefaultExpert() = 0;
    virtual int SetDefaultColorMaterial(float red, float green, float blue, float alpha) = 0;
    virtual int BeginStencilRendering() = 0;
    virtual int EndStencilRendering() = 0;
    virtual int SetStencilWriteMask(unsigned int mask) = 0;
    virtual int SetStencilFunction(int functionIndex, int reference, unsigned int mask) = 0;
    virtual int GetCurrentViewport(int& x, int& y, int& width, int& height) = 0;
    virtual int SetLight(int index, const KRT_LightSturct& light) = 0;
    virtual int SetCurrentTexture(const KRT_TextureName& texture) = 0;
    virtual int EnableColorArray(bool on) = 0;
    virtual int EnableTextureCoordArray(bool on) = 0;
    virtual int EnableVertexArray(bool on) = 0;
    virtual int EnableNormalArray(bool on) = 0;

    // Overlays and frame-level calls.
    virtual int RenderPerformanceMeter(unsigned int width, unsigned int height, float t1, float t2,
                                       float t3) = 0;
    virtual int RenderViewportBorder(const KRT_RenderViewport& viewport) = 0;
    virtual int InitSimpleTextRenderer() = 0;
    virtual int SetVerticalSync(bool on) = 0;
    virtual int AddRenderText(const std::wstring& text, float x, float y, int tag) = 0;
    virtual int ClearAllRenderTexts() = 0;
    virtual int ClearScreen(const KRT_Vector3D& color) = 0;
    virtual int Flush() = 0;
    virtual int RenderDebug(const KRT_TimeEntry& times) = 0;
    // 1 when a snapshot of the viewport was written to path.
    virtual int TakeSnapshot(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                             const std::wstring& path) {
        (void)window;
        (void)viewport;
        (void)path;
        return 0;
    }
};
