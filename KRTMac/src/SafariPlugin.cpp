/*
 * Runs one plug-in view from creation to teardown. The factory joins the shared engine wrapper,
 * makes the OpenGL view and takes a window handle. The first start registers that handle with the
 * engine, queues the station or file named by the tag, and only then schedules the callback and
 * drawing timers. A drawing tick renders through the wrapper and notes whether a picture was
 * shown. Stopping only sets flags, while destroying cancels the timers and gives back the window
 * and handle. The wrapper lives by a total the views share, so each view must count itself in once
 * and out once.
 */
#include "SafariPlugin.h"

#include "EngineWrapper.h"
#include "KRTError.h"
#include "UtfConverter.h"

#include <algorithm>
#include <cmath>

namespace {

// A margin of the visible rectangle, truncated; a rectangle beyond the view gives 0.
uint32_t Margin(double value) {
    // Written as a negated test so that NaN also gives 0. The upper cap keeps the cast defined,
    // since converting a double beyond the 32-bit range is not. So 12.7 gives 12 and -5 gives 0.
    if (!(value > 0))
        return 0;
    return static_cast<uint32_t>(std::min(std::trunc(value), 4294967295.0));
}

} // namespace

std::unique_ptr<SafariPlugin> SafariPlugin::plugInViewWithArguments(
    std::unique_ptr<KRTMacTagAttributes> arguments, KRTMacHost& host, KRTMacPage* page) {
    std::unique_ptr<SafariPlugin> view(new SafariPlugin(std::move(arguments), host, page));
    // The failed view is deleted on return; its destructor skips webPlugInDestroy because
    // initWithArguments has already marked it destroyed.
    if (!view->initWithArguments())
        return nullptr;
    return view;
}

SafariPlugin::SafariPlugin(std::unique_ptr<KRTMacTagAttributes> arguments, KRTMacHost& host,
                           KRTMacPage* page)
    : m_host(host), m_page(page), m_arguments(std::move(arguments)) {}

SafariPlugin::~SafariPlugin() {
    if (!m_bDestroyed)
        webPlugInDestroy();
}

bool SafariPlugin::initWithArguments() {
    m_frameRate = 0.015;
    m_bPluginAwakeFromTab = false;
    m_pEngine = EngineWrapper::getInstancePtr(m_host);
    // Counted in before anything can fail, so the failure branch below has to take one off again.
    m_pEngine->setTotalRenderWindows(m_pEngine->totalRenderWindows() + 1);

    const KRTMacBundleSettings settings = m_host.BundleSettings();
    m_frameRate = settings.frameInterval;
    m_iSampleCount = settings.sampleCount;
    if (settings.automaticUpdateChecks)
        m_host.CheckForUpdates();

    std::string error;
    m_glView = m_host.CreateGLView(m_iSampleCount, &error);
    if (!m_glView) {
        if (KRTError* log = KRTError::getSingletonPtr())
            log->SubmitLog(601, L"RenderEngine", L"Cannot find suitable pixel format");
        // A view that never came up must not keep the wrapper alive.
        m_bDestroyed = true;
        // Does by hand the part of webPlugInDestroy that applies here. There is no window handle
        // to release, as it is acquired only after this branch.
        m_pEngine->setTotalRenderWindows(m_pEngine->totalRenderWindows() - 1);
        if (m_pEngine->totalRenderWindows() == 0)
            EngineWrapper::releaseInstance();
        m_pEngine = nullptr;
        return false;
    }
    // The handler holds a plain pointer to this object, which also owns the OpenGL view.
    m_glView->SetReshapeHandler([this] { reshape(); });

    m_hPluginHandle = static_cast<int32_t>(m_host.AcquireWindowHandle());
    m_uiPipeNumber = 0;
    m_iLastViewportSelect = 0;
    m_viewPort = 0;
    m_needStopEngine = false;
    m_bReadyToDraw = false;
    m_viewPortArray.clear();
    return true;
}

void SafariPlugin::webPlugInStart() {
    // A view whose window the engine refused stays stopped: it has nothing to draw.
    m_needStopEngine = m_bStartFailed;
    // After a stop, a start ends here: clearing the stop flag above is enough, because the timers
    // were left scheduled. The window and the tag's commands are set up only once.
    if (m_bPluginAwakeFromTab || m_bStarted || m_bDestroyed || m_pEngine == nullptr)
        return;
    m_bStarted = true;

    // Negative values become 0 before the cast, which would turn -1 into 4294967295.
    m_width = static_cast<uint32_t>(std::max(m_arguments->IntegerValue("width"), 0));
    m_height = static_cast<uint32_t>(std::max(m_arguments->IntegerValue("height"), 0));
    m_szPluginName = m_arguments->Attribute("id").value_or(std::string());

    if (!m_pEngine->prepareEngine(m_hPluginHandle, m_width, m_height, m_glView->Samples())) {
        // Without a window in the engine nothing can be drawn or set up for the page.
        m_host.SystemLog("Cannot register the plug-in window with the engine.");
        m_bStartFailed = true;
        m_needStopEngine = true;
        return;
    }
    m_pEngine->RegisterWindow(m_hPluginHandle, this);

    // Both numbers are drawn even if the tag makes one needless. The integer division below drops
    // the last three digits, so 1234567 gives 1234.
    const uint32_t a = m_pEngine->generateID();
    const uint32_t b = m_pEngine->generateID();
    const uint32_t channel = m_arguments->Attribute("channel")
                                 ? static_cast<uint32_t>(m_arguments->IntegerValue("channel"))
                                 : b / 1000;
    // A server attribute wins over a file attribute. With neither, no viewport is created here,
    // but the timers still start.
    if (const auto server = m_arguments->Attribute("server")) {
        const uint32_t station = Login(UtfConverter::FromUtf8(*server));
        CreateViewport(1);
        SetViewportStationAndChannelID(0, station, channel);
        CommitAllViewportStationAndChannelChanges();
    } else if (const auto file = m_arguments->Attribute("file")) {
        const uint32_t station = a / 1000;
        // Each result feeds a later step: the scene from Import goes to Load, and the instance
        // from Load goes to TakeIn, on layer 0 of the same station and channel that viewport 0 was
        // just committed to.
        const uint32_t scene = Import(station, UtfConverter::FromUtf8(*file));
        CreateViewport(1);
        SetViewportStationAndChannelID(0, station, channel);
        CommitAllViewportStationAndChannelChanges();
        const uint32_t instance = Load(station, scene);
        TakeIn(station, channel, 0, instance);
        m_fileStartUp = FileStartUp{*file, m_uiPipeNumber, instance};
    }

    // Called before either timer exists, so no polled callback can reach the page ahead of
    // MacInit.
    if (m_arguments->HasPlugInContainer())
        CallPage("MacInit", {m_szPluginName});

    // Both timers call into this object through a plain pointer, so webPlugInDestroy must reset
    // them before the view goes.
    m_callbackTimer =
        m_host.ScheduleRepeating(kCallbackInterval, [this] { checkingCallBackToBrowser(); });
    m_drawTimer = m_host.ScheduleRepeating(m_frameRate, [this] { drawRect(); });
}

void SafariPlugin::webPlugInStop() {
    // The timers keep firing after a stop; drawRect returns at once on this flag.
    m_needStopEngine = true;
    m_bPluginAwakeFromTab = true;
}

void SafariPlugin::webPlugInDestroy() {
    if (m_bDestroyed)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bDestroyed = true;
    m_needStopEngine = true;
    // Timers of a destroyed view never fire.
    m_callbackTimer.reset();
    m_drawTimer.reset();
    if (m_pEngine != nullptr) {
        // m_bStarted is set before prepareEngine is tried, so this also unregisters a window whose
        // start timed out.
        if (m_bStarted)
            m_pEngine->prepareStopEngine(m_hPluginHandle);
        m_pEngine->ForgetWindow(this);
        // Released only after the engine has dropped the window; otherwise the host could give the
        // same number to a new view while the old window still held it.
        m_host.ReleaseWindowHandle(static_cast<uint32_t>(m_hPluginHandle));
        m_pEngine->setTotalRenderWindows(m_pEngine->totalRenderWindows() - 1);
        // The last view out deletes the wrapper and the engine with it, so the pointer is cleared
        // right after and must not be used again.
        if (m_pEngine->totalRenderWindows() <= 0)
            EngineWrapper::releaseInstance();
        m_pEngine = nullptr;
    }
    m_szPluginName.clear();
}

void SafariPlugin::drawRect() {
    if (m_needStopEngine)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The tick after a reshape draws nothing: it asks for a redisplay and leaves the picture to a
    // later call. Several reshapes between two ticks cost only one such tick.
    if (m_bResize) {
        m_bResize = false;
        m_glView->SetNeedsDisplay();
        return;
    }
    m_glView->MakeCurrentContext();
    const bool presented = m_pEngine->render(m_hPluginHandle);
    // Updated by each tick that renders, shown or not, unlike the drawn time below.
    m_bHeld = m_pEngine->frameHeld(m_hPluginHandle);
    // The engine draws each window into the surface its device keeps for it.
    m_pEngine->flushWindow(m_hPluginHandle);
    // The view's picture is of the time it was drawn for; a frame not shown leaves it.
    if (presented) {
        m_drawnTime = m_pEngine->playedTime();
        m_bPresented = true;
    }
}

void SafariPlugin::reshape() {
    if (m_needStopEngine || !m_bReadyToDraw || m_pEngine == nullptr)
        return;
    const KRTMacGLView::Rect visible = m_glView->VisibleRect();
    m_glView->UpdateContext();
    const uint32_t top = Margin(visible.y);
    // What remains of the tag's height under the visible part. With a height of 600 and 400
    // visible from y = 50, top is 50 and bottom is 600 - 400 - 50 = 150. The right margin works
    // the same way with the width.
    const uint32_t bottom = Margin((static_cast<double>(m_height) - visible.height) - visible.y);
    const uint32_t left = Margin(visible.x);
    const uint32_t right = Margin((static_cast<double>(m_width) - visible.width) - visible.x);
    // Viewport ids run from 0 to m_viewPort - 1, and each gets the same margins.
    for (int32_t id = 0; id < m_viewPort; ++id) {
        m_pEngine->ClampViewPort(m_hPluginHandle, static_cast<uint32_t>(id), top, bottom, left,
                                 right, Margin(visible.width), Margin(visible.height));
    }
    m_glView->SetNeedsDisplay();
    m_glView->BaseReshape();
    m_bResize = true;
}

bool SafariPlugin::ReadFrame(std::vector<uint8_t>& rgba, int32_t* width, int32_t* height) {
    // After webPlugInDestroy this gives false and leaves the outputs untouched.
    return m_pEngine != nullptr && m_pEngine->readWindowPixels(m_hPluginHandle, rgba, width, height);
}

void SafariPlugin::CallPage(const std::string& function,
                            const std::vector<KRTMacPageValue>& arguments) {
    if (m_page != nullptr)
        m_page->CallFunction(function, arguments);
}

bool SafariPlugin::EngineReady() const {
    return m_pEngine != nullptr && m_pEngine->isEngineReady();
}
