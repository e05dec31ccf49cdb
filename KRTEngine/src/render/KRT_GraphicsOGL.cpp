/*
 * Runs the OpenGL device: one context per render window, the state records that follow whichever
 * context is current, and the setup and teardown of shared resources. A frame starts in
 * ActiveRenderWindow, which creates or resizes the context, makes it current, resets the records
 * if it differs from the last one, frees queued names and clears the picture; PresentWindow ends
 * it. Device-wide setup waits for the first window, because it needs a current context.
 */
#include "render/KRT_GraphicsOGL.h"

#include "KRTAssert.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTGLContext.h"
#include "KRTGLExtensions.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"
#include "math/KRT_Vector3D.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_GLReleaseQueue.h"
#include "runtime/KRT_IMediaEngine.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr unsigned int kRenderInfo = 600;
constexpr const wchar_t* kModule = L"RenderEngine";

template <typename... Args> void LogRenderInfo(const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr()) {
        error->SubmitLog(kRenderInfo, kModule, format, args...);
    }
}
} // namespace

// The position is the key used by GetGLConst: 11 gives GL_SRC_ALPHA and 18 gives GL_LEQUAL.
// Inserting or reordering entries changes the meaning of every index after that point.
const uint32_t KRT_GraphicsOGL::GL_CONST_TABLE[GL_CONST_COUNT] = {
    GL_CCW,
    GL_CW,
    GL_CCW,
    GL_SMOOTH,
    GL_FLAT,
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    GL_NEVER,
    GL_LESS,
    GL_LEQUAL,
    GL_GREATER,
    GL_GEQUAL,
    GL_EQUAL,
    GL_NOTEQUAL,
    GL_ALWAYS,
};

uint32_t KRT_GraphicsOGL::GetGLConst(int index) {
    KRT_ASSERT(index >= 0 && index < GL_CONST_COUNT);
    return GL_CONST_TABLE[index];
}

KRT_GraphicsOGL::KRT_GraphicsOGL() : m_pGLCache(std::make_unique<KRT_GLCache>()) {
    // Scene resources destroyed anywhere hand their GL names to this device's queue.
    KRT_IGLNameRelease::Set(&KRT_GLReleaseQueue::Instance());
}

KRT_GraphicsOGL::~KRT_GraphicsOGL() {
    KRT_IGLNameRelease::Set(nullptr);
    // Contexts go before the cache: destroying a current context leaves none current.
    m_windowContexts.clear();
    m_pCacheContext = nullptr;
}

// Allocates ordinary memory and makes no OpenGL call, so it can run before any window has a
// context.
int KRT_GraphicsOGL::Init() {
    m_pBlackPixels = std::make_unique<uint8_t[]>(BLACK_PIXEL_BYTES);
    std::memset(m_pBlackPixels.get(), 0, BLACK_PIXEL_BYTES);
    return 1;
}

int KRT_GraphicsOGL::Release() {
    // Shared objects can be deleted from any window's context.
    if (!KRTGLContext::IsAnyContextCurrent() && !m_windowContexts.empty()) {
        // The map never keeps an entry without a context, since ActiveRenderWindow erases one
        // whose creation failed, so this needs no null check.
        KRTGLContext& context = *m_windowContexts.begin()->second;
        if (context.MakeCurrent()) {
            FollowCurrentContext(context.Handle());
        }
    }
    // Asked again because MakeCurrent can fail. Without a context the OpenGL deletions are
    // skipped, but the texture names are still set to 0.
    const bool haveContext = KRTGLContext::IsAnyContextCurrent();
    if (m_bDeviceInitialized && haveContext) {
        ReleaseShader();
    }
    if (m_uiFontTexture != 0) {
        if (haveContext) {
            glDeleteTextures(1, &m_uiFontTexture);
        }
        m_uiFontTexture = 0;
    }
    if (m_uiDummyTexture != 0) {
        if (haveContext) {
            glDeleteTextures(1, &m_uiDummyTexture);
        }
        m_uiDummyTexture = 0;
    }
    if (haveContext) {
        // Must come before Close() below, whose returned names are discarded.
        DrainReleaseQueue();
        m_drawStates.ForgetBuffers();
        // A deleted name may still be the recorded one; a new texture could reuse it.
        m_pGLCache->InvalidateBoundTexture();
    }
    // Without a device no context will be current to free names; they go with the contexts.
    KRT_GLReleaseQueue::Instance().Close();
    m_bufferSizes.Clear();
    m_prices.Clear();
    m_pBlackPixels.reset();
    return 1;
}

int KRT_GraphicsOGL::LocalReset() {
    // The cache never disagrees with the context, so the record decides whether
    // depth writes must be switched back on.
    m_pGLCache->CACHEglDepthMask(GL_TRUE);
    // The write mask also limits glClear, so a narrower mask left over from earlier drawing would
    // keep a stencil clear from reaching all of the low eight bits.
    SetStencilWriteMask(255);
    glClearStencil(0);
    m_pGLCache->DisableStencilTest();
    m_pGLCache->DisableScissorTest();
    m_pGLCache->DisableAllClipPlane();
    m_pGLCache->CACHEglFrontPolygonMode(GL_FILL);
    return 1;
}

// The order matters: ResetCache sets the record to defaults and FlushCache then forces them on the
// context. It needs the new context to be current already.
int KRT_GraphicsOGL::GlobalReset() {
    m_pGLCache->ResetCache();
    m_pGLCache->FlushCache();
    // The current colour and material are per context as well, and so are the array
    // pointers, the element buffer and the stencil function.
    ForgetColorRecord();
    m_drawStates.ForgetAll();
    return 1;
}

void KRT_GraphicsOGL::FollowCurrentContext(const void* contextHandle) {
    if (contextHandle != m_pCacheContext) {
        m_pCacheContext = contextHandle;
        GlobalReset();
    }
}

int KRT_GraphicsOGL::PresentWindow(KRT_RenderWindow& window) {
    KRTGLContext* const context = GetWindowContext(window);
    return context && context->Present() ? 1 : 0;
}

KRTGLContext* KRT_GraphicsOGL::GetWindowContext(const KRT_RenderWindow& window) const {
    const auto it = m_windowContexts.find(&window);
    return it == m_windowContexts.end() ? nullptr : it->second.get();
}

const KRT_RenderTextEntry& KRT_GraphicsOGL::GetRenderText(int slot) const {
    KRT_ASSERT(slot >= 0 && slot < MAX_RENDER_TEXT);
    return m_renderTexts[static_cast<size_t>(slot)];
}

int KRT_GraphicsOGL::ReleaseRenderWindow(KRT_RenderWindow& window) {
    const auto it = m_windowContexts.find(&window);
    if (it != m_windowContexts.end()) {
        // A context created later could get the same handle value. FollowCurrentContext would then
        // take it for the old one and skip the reset, leaving records that are untrue for it.
        if (it->second->Handle() == m_pCacheContext) {
            m_pCacheContext = nullptr;
        }
        m_windowContexts.erase(it);
        // With the last context its buffer names are gone; new ones may reuse them.
        if (m_windowContexts.empty())
            m_bufferSizes.Clear();
    }
    return 1;
}

int KRT_GraphicsOGL::ActiveRenderWindow(KRT_RenderWindow&, KRT_RenderWindow& next) {
    const int32_t width = static_cast<int32_t>(next.GetWindowWidth());
    const int32_t height = static_cast<int32_t>(next.GetWindowHeight());
    // Windows are keyed by address, so a window has to go through ReleaseRenderWindow before it is
    // destroyed, or another at the same address would inherit its context. The lookup inserts an
    // empty entry for a new window.
    std::unique_ptr<KRTGLContext>& context = m_windowContexts[&next];
    std::string error;
    if (!context) {
        KRTGLSurfaceFormat format;
        format.width = width;
        format.height = height;
        format.samples = next.GetSurfaceSamples();
        context = KRTGLContext::Create(format, &error);
        if (!context) {
            // Removes the empty entry just inserted; Release and GetWindowContext's callers count
            // on an entry having a context. The reference held in context is dead after this.
            m_windowContexts.erase(&next);
            LogRenderInfo(L"Cannot create the OpenGL context of a render window: %s",
                          UtfConverter::FromUtf8(error).c_str());
            return 0;
        }
    } else if ((context->Width() != width || context->Height() != height) &&
               !context->Resize(width, height, &error)) {
        // A failed resize is only logged, and the frame goes on with the context as it is.
        LogRenderInfo(L"Cannot resize the OpenGL surface of a render window: %s",
                      UtfConverter::FromUtf8(error).c_str());
    }
    // The frame draws beside the window's presented picture, which stays to be shown
    // should this frame not be presented.
    if (!context->BeginFrame()) {
        LogRenderInfo(L"Cannot make the OpenGL context of a render window current.");
        return 0;
    }
    FollowCurrentContext(context->Handle());
    // GL names of resources destroyed since the last frame are freed here, on the render
    // thread with a context current.
    KRT_GLReleaseQueue::Instance().Open();
    ReleaseQueuedNames();

    if (!next.GetReady()) {
        if (!next.GetInited()) {
            InitRenderWindow(next);
        }
        next.SetReady(true);
    }

    const KRT_Vector3D color = next.GetWindowColor();
    // glClear obeys the scissor box, so the box is set to the whole window first and the test
    // switched off afterwards. Only colour is cleared here, not depth or stencil.
    m_pGLCache->EnableScissorTest();
    glScissor(0, 0, width, height);
    glClearColor(color.x, color.y, color.z, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_pGLCache->DisableScissorTest();
    return 1;
}

// Needs the window's context to be current. The first block runs once per device, while the OpenGL
// state below it is set for each window, since every context has its own.
int KRT_GraphicsOGL::InitRenderWindow(KRT_RenderWindow& window) {
    ForgetMatrices();
    if (!m_bDeviceInitialized) {
        m_bDeviceInitialized = true;
        FillDeviceCapability();
        m_bPixelBuffer = KRTGLExtensions::IsSupported("GL_ARB_pixel_buffer_object");
        LogDeviceCapability();
        InitSimpleTextRenderer();
        CreateDummyTexture();
    }
    WriteDeviceCapabilityFile();

    glClearDepth(1.0);
    m_pGLCache->EnableDepthTest();
    // Rescales normals to unit length after the model-view transform, so that scaled models are
    // still lit correctly.
    glEnable(GL_NORMALIZE);
    m_pGLCache->EnableCullFace();
    m_pGLCache->EnableAlphaTest();
    // Fully transparent pixels are discarded and so leave no depth behind that would hide what is
    // drawn later.
    glAlphaFunc(GL_GREATER, 0.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Pixels at equal depth pass, which lets a further pass over the same geometry draw on top of
    // the first.
    glDepthFunc(GL_LEQUAL);

    // GL_MODELVIEW comes last so that it stays the current matrix mode, which is also what
    // ResetCache records.
    for (const GLenum mode : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
        m_pGLCache->CACHEglMatrixMode(mode);
        glLoadIdentity();
    }

    window.SetReady(true);
    if (!m_bShaderTried) {
        InitShader();
    }
    glEnable(GL_MULTISAMPLE);

    // Buffer swaps wait for the vertical retrace, on every window.
    if (KRTGLContext* context = GetWindowContext(window)) {
        context->SetSwapInterval(1);
    }
    return 1;
}

// The argument is ignored and success reported: InitRenderWindow sets a swap interval of 1 on each
// window.
int KRT_GraphicsOGL::SetVerticalSync(bool) {
    return 1;
}

// Clears colour only, and only inside the scissor box if the scissor test is on.
int KRT_GraphicsOGL::ClearScreen(const KRT_Vector3D& color) {
    glClearColor(color.x, color.y, color.z, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return 1;
}

int KRT_GraphicsOGL::Flush() {
    // Waits until the commands have been completed, whereas glFlush would merely send them off.
    glFinish();
    return 1;
}

void KRT_GraphicsOGL::SetViewMatrix(const KRT_Matrix&, bool) {
    KRT_ASSERT(!"SetViewMatrix is not supported by the OpenGL device");
}

void KRT_GraphicsOGL::SetWorldMatrix(const KRT_Matrix&) {
    KRT_ASSERT(!"SetWorldMatrix is not supported by the OpenGL device");
}

// Chosen anew on each call: the record held by the configuration if there is one, otherwise the
// device's own. Filling, logging and writing the file all go through here and so work on the same
// record while the configuration stays the same.
KRT_DeviceCapData& KRT_GraphicsOGL::DeviceCapability() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    if (config && config->m_pDeviceCapData) {
        return *config->m_pDeviceCapData;
    }
    return m_deviceCapFallback;
}

// Needs a current context for the queries. Only the texture size, audio and compressed textures
// are found out at run time; the other entries are fixed for this device.
void KRT_GraphicsOGL::FillDeviceCapability() {
    KRT_DeviceCapData& cap = DeviceCapability();
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const KRT_IMediaEngine* media = KRT_IMediaEngine::Get();

    cap.m_iColorDepth = 32;
    cap.m_iTimeStep = 2;
    cap.m_iTextureSize = std::min<int>(maxTextureSize, KRT_DeviceCapData::kKeptPictureSide);
    cap.m_iOnlySnap = 0;
    cap.m_iImageCompress = 1;
    cap.m_iPVR = 0;
    cap.m_iMipmap = 1;
    cap.m_iShader = 0;
    cap.m_iAddRender = 1;
    cap.m_iStencil = 1;
    cap.m_iScissor = 1;
    cap.m_iLinearMap = 1;
    cap.m_iSphereMap = 1;
    cap.m_iVideo = 1;
    cap.m_iAudio = (media && media->IsAudioAvailable()) ? 1 : 0;
    // Both are required: one extension supplies the S3TC formats, the other the calls that upload
    // compressed data.
    cap.m_iCompressedTexture = (KRTGLExtensions::IsSupported("GL_EXT_texture_compression_s3tc") &&
                                KRTGLExtensions::IsSupported("GL_ARB_texture_compression"))
                                   ? 1
                                   : 0;
}

void KRT_GraphicsOGL::LogDeviceCapability() {
    const KRT_DeviceCapData& cap = DeviceCapability();
    LogRenderInfo(cap.m_iMipmap ? L"Mipmap is supported." : L"Mipmap is not supported.");
    LogRenderInfo(cap.m_iAddRender ? L"Additive rendering is supported."
                                   : L"Additive rendering is not supported.");
    LogRenderInfo(cap.m_iSphereMap ? L"Sphere mapping is supported."
                                   : L"Sphere mapping  is not supported.");
    LogRenderInfo(cap.m_iLinearMap ? L"Linear mapping is supported."
                                   : L"Linear mapping  is not supported.");
    // load() hands over a plain number, as LogRenderInfo takes its arguments by value and passes
    // them on to a format string.
    LogRenderInfo(L"Maximum texture size %d.", cap.m_iTextureSize.load());
    LogRenderInfo(L"VideoMemory Size %d MB.", cap.m_iVideoMemory);
}

void KRT_GraphicsOGL::WriteDeviceCapabilityFile() {
    const std::wstring folder = KRTPlatform::GetDefaultWorkingDirectory();
    // With an empty folder the name alone would put the file in the process's current directory,
    // so nothing is written.
    if (folder.empty()) {
        return;
    }
    // No separator is added, so the folder has to end with one already.
    DeviceCapability().WriteToFile((folder + L"devicecap.xml").c_str(), true);
}
