#include "HostSession.h"

#include "PngFile.h"
#include "SafariPlugin.h"
#include "WindowHandles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace quelm::host {

namespace {

using Duration = hostkit::RunLoopClock::Duration;

// Handles are drawn from a fixed seed on the virtual clock, so that two runs print the same.
constexpr uint64_t kHandleSeed = 15;
constexpr const char* kDefaultWidth = "640";
constexpr const char* kDefaultHeight = "360";
constexpr auto kFirstPictureWait = std::chrono::seconds(10);

// Whether a frame holds more than one colour (something drawn over the background).
bool ShowsSomething(const std::vector<uint8_t>& rgba) {
    for (size_t i = 4; i + 3 < rgba.size(); i += 4)
        if (rgba[i] != rgba[0] || rgba[i + 1] != rgba[1] || rgba[i + 2] != rgba[2])
            return true;
    return false;
}

std::string ValueText(const hostkit::WebScriptValue& value) {
    using Kind = hostkit::WebScriptValue::Kind;
    switch (value.kind()) {
    case Kind::Undefined: return "undefined";
    case Kind::Null: return "null";
    case Kind::Boolean: return value.AsBoolean() ? "true" : "false";
    case Kind::Number: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value.AsNumber());
        return text;
    }
    case Kind::Text: return "\"" + value.TextAsUtf8() + "\"";
    }
    return {};
}

} // namespace

HostSession::HostSession(const HostOptions& options, std::FILE* pageLines)
    : m_options(options), m_pageLines(pageLines) {
    std::unique_ptr<hostkit::UuidSource> uuids;
    if (options.realTime) {
        m_clock = std::make_unique<hostkit::RealClock>();
        uuids = std::make_unique<hostkit::SystemUuidSource>();
    } else {
        m_clock = std::make_unique<hostkit::VirtualClock>();
        uuids = std::make_unique<hostkit::SeededUuidSource>(kHandleSeed);
    }
    m_loop = std::make_unique<hostkit::RunLoop>(*m_clock);
    m_host = std::make_unique<hostkit::MacHostServices>(*m_loop, std::move(uuids));
    m_page = std::make_unique<hostkit::JsonLinesPage>(pageLines, m_clock.get());
    m_driver = std::make_unique<hostkit::PlugInLifeCycleDriver>(
        hostkit::MacPlugInFactory(*m_host, m_page.get()));
}

HostSession::~HostSession() {
    m_driver->RemoveAll();
    std::fflush(m_pageLines);
}

bool HostSession::Start(std::string& error) {
    for (size_t i = 0; i < m_options.views.size(); ++i) {
        hostkit::PlugInArguments arguments;
        for (const auto& [name, value] : m_options.views[i])
            arguments.SetAttribute(name, value);
        // A page's layout always gives an embedded view a size.
        if (!arguments.HasAttribute("width"))
            arguments.SetAttribute("width", kDefaultWidth);
        if (!arguments.HasAttribute("height"))
            arguments.SetAttribute("height", kDefaultHeight);
        if (!m_driver->Embed(arguments)) {
            error = "view " + std::to_string(i) + " could not be made (no OpenGL pixel format)";
            return false;
        }
    }
    return true;
}

hostkit::MacPlugInView* HostSession::View(const PageEvent& event) const {
    if (event.viewIndex) {
        if (*event.viewIndex >= static_cast<int64_t>(m_driver->Count()))
            return nullptr;
        return static_cast<hostkit::MacPlugInView*>(
            m_driver->View(static_cast<size_t>(*event.viewIndex)));
    }
    for (size_t i = 0; i < m_options.views.size(); ++i) {
        const auto id = m_options.views[i].find("id");
        if (id != m_options.views[i].end() && id->second == event.viewId)
            return static_cast<hostkit::MacPlugInView*>(m_driver->View(i));
    }
    return nullptr;
}

void HostSession::Deliver(const PageEvent& event) {
    hostkit::MacPlugInView* view = View(event);
    const std::string who =
        event.viewIndex ? std::to_string(*event.viewIndex) : "\"" + event.viewId + "\"";
    if (view == nullptr) {
        std::fprintf(stderr, "quelm_host: at %.3f s: no view %s\n", event.time, who.c_str());
        return;
    }
    if (event.mouse) {
        hostkit::DispatchMouseEvent(*view, *event.mouse);
        return;
    }
    const auto result = view->objectForWebScript().Invoke(event.method, event.arguments);
    if (!result)
        std::fprintf(stderr, "quelm_host: at %.3f s: view %s has no page method %s\n",
                     event.time, who.c_str(), event.method.c_str());
    else
        std::fprintf(stderr, "quelm_host: at %.3f s: view %s %s -> %s\n", event.time,
                     who.c_str(), event.method.c_str(), ValueText(*result).c_str());
}

void HostSession::WaitForFirstPictures() {
    // The clock stays where it is: the views are drawn by hand while the workers import, so
    // the run's times (and the callbacks' times) do not depend on how long that takes.
    const auto deadline = std::chrono::steady_clock::now() + kFirstPictureWait;
    std::vector<uint8_t> rgba;
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < m_driver->Count(); ++i) {
            if (m_options.views[i].count("file") == 0)
                continue;
            auto* view = static_cast<hostkit::MacPlugInView*>(m_driver->View(i));
            if (view == nullptr)
                continue;
            view->view().drawRect();
            int32_t width = 0, height = 0;
            all = all && view->view().ReadFrame(rgba, &width, &height) && ShowsSomething(rgba);
        }
        if (all)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "quelm_host: a view's file shows nothing after %lld s; "
                                 "running anyway\n",
                         static_cast<long long>(kFirstPictureWait.count()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool HostSession::WriteFrame(size_t index, const std::string& path, std::string& error) {
    auto* view = static_cast<hostkit::MacPlugInView*>(m_driver->View(index));
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    if (view == nullptr || !view->view().ReadFrame(rgba, &width, &height)) {
        error = "the frame of view " + std::to_string(index) + " could not be read";
        return false;
    }
    // A viewer sees the page opaque: what the surface keeps as alpha is not part of it.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return WritePngBottomUp(path, width, height, rgba, error);
}

bool HostSession::Run(const PageCallScript& script, std::string& error) {
    if (!m_options.realTime)
        WaitForFirstPictures();
    if (!m_options.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_options.outDir, ec);
        if (ec) {
            error = "cannot create " + m_options.outDir + ": " + ec.message();
            return false;
        }
    }
    const Duration start = m_clock->Now();
    auto at = [&](double seconds) { return start + hostkit::DurationFromSeconds(seconds); };
    const int64_t frames = m_options.FrameCount();
    const bool several = m_driver->Count() > 1;
    std::vector<bool> shot(m_options.snapshots.size(), false);
    size_t next = 0;
    for (int64_t frame = 1; frame <= frames; ++frame) {
        const double time = static_cast<double>(frame) / m_options.fps;
        for (; next < script.events.size() && script.events[next].time <= time; ++next) {
            m_loop->RunUntil(at(script.events[next].time));
            Deliver(script.events[next]);
        }
        m_loop->RunUntil(at(time));
        if (!m_options.outDir.empty()) {
            for (size_t v = 0; v < m_driver->Count(); ++v) {
                char name[64];
                if (several)
                    std::snprintf(name, sizeof name, "view%zu_frame_%05lld.png", v,
                                  static_cast<long long>(frame));
                else
                    std::snprintf(name, sizeof name, "frame_%05lld.png",
                                  static_cast<long long>(frame));
                if (!WriteFrame(v, (std::filesystem::path(m_options.outDir) / name).string(),
                                error))
                    return false;
            }
        }
        for (size_t s = 0; s < shot.size(); ++s) {
            if (shot[s] || (m_options.snapshots[s].time > time && frame < frames))
                continue;
            shot[s] = true;
            if (!WriteFrame(0, m_options.snapshots[s].path, error))
                return false;
        }
    }
    return true;
}

} // namespace quelm::host
