#include "HostSession.h"

#include "EngineWrapper.h"
#include "FrameWriter.h"
#include "SafariPlugin.h"
#include "WindowHandles.h"
#include "scene/KRT_FrameTime.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>

namespace quelm::host {

namespace {

using Duration = hostkit::RunLoopClock::Duration;

// Handles are drawn from a fixed seed on the virtual clock, so that two runs print the same.
constexpr uint64_t kHandleSeed = 15;
// The player's code for an address the loader refuses, a local file outside the allowed
// folders among them.
constexpr uint32_t kInvalidUrl = 201;
// The PNG text chunk of a written frame that holds the run time its picture was drawn at.
constexpr const char* kPlayedKeyword = "Played";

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
    case Kind::Text: {
        std::string quoted(1, '"');
        quoted += value.TextAsUtf8();
        quoted += '"';
        return quoted;
    }
    }
    return {};
}

// A path, or a file address: what the loader reads from the local disk.
bool NamesLocalFile(const std::string& file) {
    return IsLocalFile(file) || file.rfind("file://", 0) == 0;
}

std::string FrameName(bool several, size_t view, int64_t frame) {
    char name[64];
    if (several)
        std::snprintf(name, sizeof name, "view%zu_frame_%05lld.png", view,
                      static_cast<long long>(frame));
    else
        std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(frame));
    return name;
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
    // Scenes share the page on the virtual clock as on the real one: the frames written are
    // what a user sees.
    KRT_FrameTime::SetVirtualClock(!options.realTime);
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
        if (!m_driver->Embed(arguments)) {
            error = "view " + std::to_string(i) + " could not be made (no OpenGL pixel format)";
            return false;
        }
        m_startUps.push_back(std::make_unique<ViewStartUp>(View(i)->view(), m_startUpRecords));
    }
    WaitForStartUps();
    WaitForFirstPictures();
    return true;
}

void HostSession::WaitForFirstPictures() {
    // Each view draws before the run's time starts until it shows its first whole picture:
    // the first draw pays for what the device makes on first use (shaders, glyph textures),
    // which on the real clock would otherwise cost the run its first frames, and a scene
    // whose pictures are still uploading (a few milliseconds of them a frame) shows none
    // until they are in. The clock stays where it is meanwhile, and so do the scenes: each of
    // these draws plays none of their time, however long the one before it took on the real
    // clock, so that the run's pictures are of its own times. A show's frames before its
    // first picture owe nothing (what they take past their shares comes out of the page's
    // allowance), so a heavy show is built here rather than in the run. A view whose scene sits
    // out (a frame of it was cut, and it owes) gets no picture by drawing again: the run starts
    // without it.
    const auto deadline = std::chrono::steady_clock::now() + kStartUpWait;
    for (bool first = true;; first = false) {
        bool waiting = false;
        for (size_t i = 0; i < m_driver->Count(); ++i) {
            hostkit::MacPlugInView* const view = View(i);
            if (view == nullptr || (!first && view->view().presented()))
                continue;
            if (EngineWrapper* const engine = view->view().engine())
                engine->restartFrameTiming();
            view->view().drawRect();
            waiting |= !view->view().presented() && !view->view().held();
        }
        if (!waiting || StopSignal() != 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    for (size_t i = 0; i < m_driver->Count(); ++i)
        if (hostkit::MacPlugInView* const view = View(i); view && !view->view().presented())
            std::fprintf(stderr,
                         "quelm_host: %s has shown no whole picture after %lld s; the run "
                         "starts without it\n",
                         ViewName(i).c_str(), static_cast<long long>(kStartUpWait.count()));
}

void HostSession::ReadEachPictureOnce() {
    // As the first draw does, the first read of each view's picture pays for what the device
    // makes on first use (the buffer a multisampled picture is resolved into, the resolve's
    // shader): tens of milliseconds a view, which in the run's first frame cost a page of many
    // views its first frames on the real clock, more with every view.
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    for (size_t i = 0; i < m_driver->Count(); ++i)
        if (hostkit::MacPlugInView* const view = View(i))
            view->view().ReadFrame(rgba, &width, &height);
}

hostkit::MacPlugInView* HostSession::View(size_t index) const {
    return static_cast<hostkit::MacPlugInView*>(m_driver->View(index));
}

std::string HostSession::ViewName(size_t index) const {
    std::string name = "view " + std::to_string(index);
    const auto id = m_options.views[index].find("id");
    if (id != m_options.views[index].end() && !id->second.empty())
        name += " (\"" + id->second + "\")";
    return name;
}

hostkit::MacPlugInView* HostSession::View(const PageEvent& event) const {
    if (event.viewIndex)
        return View(static_cast<size_t>(*event.viewIndex));
    for (size_t i = 0; i < m_options.views.size(); ++i) {
        const auto id = m_options.views[i].find("id");
        if (id != m_options.views[i].end() && id->second == event.viewId)
            return View(i);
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

void HostSession::WaitForStartUps() {
    // The clock stays where it is: the workers import on their own threads, and the run's
    // times (and the callbacks' times) do not depend on how long that takes.
    const auto deadline = std::chrono::steady_clock::now() + kStartUpWait;
    for (;;) {
        bool loading = false;
        for (const auto& startUp : m_startUps)
            loading |= startUp->Update() == ViewStartUp::State::Loading;
        if (!loading || StopSignal() != 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (size_t i = 0; i < m_startUps.size(); ++i)
        if (m_startUps[i]->state() == ViewStartUp::State::Loading)
            std::fprintf(stderr,
                         "quelm_host: %s: %s is still loading after %lld s; the run starts "
                         "without it\n",
                         ViewName(i).c_str(), m_startUps[i]->file().c_str(),
                         static_cast<long long>(kStartUpWait.count()));
}

size_t HostSession::ReportFilesNotShown() {
    size_t count = 0;
    for (size_t i = 0; i < m_startUps.size(); ++i) {
        ViewStartUp& startUp = *m_startUps[i];
        const ViewStartUp::State state = startUp.Update();
        if (state == ViewStartUp::State::Loading) {
            std::fprintf(stderr, "quelm_host: %s: %s was still loading when the run ended\n",
                         ViewName(i).c_str(), startUp.file().c_str());
            ++count;
        } else if (state == ViewStartUp::State::Failed) {
            const PlayerError& failure = startUp.error();
            std::string line = ViewName(i) + ": " + startUp.file() + " did not load: error " +
                               std::to_string(failure.code) + " " + failure.text;
            if (!failure.detail.empty() && failure.detail != startUp.file())
                line += " [" + failure.detail + "]";
            if (failure.code == kInvalidUrl && NamesLocalFile(startUp.file()))
                line += "; local files are read from their own folder and from folders given "
                        "with --allow-folder DIR";
            std::fprintf(stderr, "quelm_host: %s\n", line.c_str());
            ++count;
        }
    }
    return count;
}

bool HostSession::WriteFrame(FrameWriter& writer, size_t index, double playedAtStart,
                             const std::string& path, bool mayDrop, bool& dropped,
                             std::string& error) {
    FrameWriter::Frame frame;
    frame.path = path;
    hostkit::MacPlugInView* const view = View(index);
    if (view == nullptr || !view->view().ReadFrame(frame.rgba, &frame.width, &frame.height)) {
        error = "the frame of view " + std::to_string(index) + " could not be read";
        return false;
    }
    // A view whose frames were not shown holds a picture older than the frame: the file says
    // which run time it shows.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", view->view().drawnTime() - playedAtStart);
    frame.texts.emplace_back(kPlayedKeyword, seconds);
    dropped = !writer.Queue(std::move(frame), !mayDrop);
    error = writer.Failure();
    return error.empty();
}

bool HostSession::Run(const PageCallScript& script, std::string& error) {
    if (!m_options.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_options.outDir, ec);
        if (ec) {
            error = "cannot create " + m_options.outDir + ": " + ec.message();
            return false;
        }
    }
    uint64_t largestFrame = 1;
    for (size_t v = 0; v < m_driver->Count(); ++v)
        if (hostkit::MacPlugInView* const view = View(v))
            largestFrame = std::max<uint64_t>(largestFrame, uint64_t{view->view().width()} *
                                                                view->view().height() * 4u);
    FrameWriter writer(FrameWriter::ShapeFor(largestFrame));
    if (!m_options.outDir.empty())
        ReadEachPictureOnce();

    const Duration start = m_clock->Now();
    // The pictures of the run play from its start: the first draws before it (Start) are no
    // time played, however long the device took to make its resources on the real clock. A
    // view's picture is then of run time drawnTime() - playedAtStart, which the engine's
    // update makes a frame behind the frame it is drawn for.
    double playedAtStart = 0.0;
    for (size_t v = 0; v < m_driver->Count(); ++v) {
        hostkit::MacPlugInView* const view = View(v);
        if (view != nullptr && view->view().engine() != nullptr) {
            view->view().engine()->restartFrameTiming(); // one engine serves every view
            playedAtStart = view->view().engine()->playedTime();
            break;
        }
    }
    auto at = [&](double seconds) { return start + hostkit::DurationFromSeconds(seconds); };
    const Duration frameLength = hostkit::DurationFromSeconds(1.0 / m_options.fps);
    const int64_t frames = m_options.FrameCount();
    const bool several = m_driver->Count() > 1;
    std::vector<bool> shot(m_options.snapshots.size(), false);
    size_t next = 0;
    uint64_t tooLate = 0, writersBusy = 0;
    // The picture time of each view's last written frame.
    std::vector<double> writtenTimes(m_driver->Count(), -std::numeric_limits<double>::infinity());
    // Two pictures less than a quarter of a frame apart look alike: the later one is no frame of
    // its own. A view's pictures step by the time between the engine's full frames, which with
    // several views come every n + 1 ticks of n views: steps of about half a frame and a whole
    // one in turn. A step just short of half a frame (a neighbour whose draw takes no time, as
    // when its scene sits out) is a new picture all the same.
    const double leastStep = 0.25 / m_options.fps;
    for (int64_t frame = 1; frame <= frames; ++frame) {
        if (const int signal = StopSignal(); signal != 0) {
            // The frames queued so far are written; the views end as after a whole run.
            writer.Finish();
            error = "stopped by signal " + std::to_string(signal) + " before frame " +
                    std::to_string(frame) + " of " + std::to_string(frames);
            return false;
        }
        const double time = static_cast<double>(frame) / m_options.fps;
        for (; next < script.events.size() && script.events[next].time <= time; ++next) {
            m_loop->RunUntil(at(script.events[next].time));
            Deliver(script.events[next]);
        }
        bool shotDue = false;
        for (size_t s = 0; s < shot.size(); ++s)
            shotDue |= !shot[s] && (m_options.snapshots[s].time <= time || frame == frames);
        // On the real clock a frame whose time passed more than a frame ago (a slow draw, a
        // busy machine) has no picture of its own: it is dropped rather than written with the
        // picture of a later time, and skipped without drawing, so that the loop catches up
        // at once. A view whose picture is of hardly a later time than its last written
        // frame's would give a copy of it: dropped as well. That happens when it has not drawn
        // since (its timer skips the draws a late loop missed), and when two of its draws came
        // close together (the engine advances by the time between its frames). And a picture
        // more than a frame older than the frame's own is dropped: the view has not drawn
        // since the loop caught up after a stall.
        auto late = [&] { return m_options.realTime && m_clock->Now() - at(time) > frameLength; };
        bool behind = late();
        if (!behind || shotDue) {
            m_loop->RunUntil(at(time));
            behind = late();
        }
        if (!m_options.outDir.empty()) {
            for (size_t v = 0; v < m_driver->Count(); ++v) {
                hostkit::MacPlugInView* const view = View(v);
                const double drawn = view != nullptr ? view->view().drawnTime() : 0.0;
                const bool stale = drawn - playedAtStart < time - 2.0 / m_options.fps;
                const bool copy = drawn - writtenTimes[v] < leastStep;
                if (m_options.realTime && (behind || stale || copy)) {
                    ++tooLate;
                    continue;
                }
                bool dropped = false;
                const std::string path =
                    (std::filesystem::path(m_options.outDir) / FrameName(several, v, frame))
                        .string();
                if (!WriteFrame(writer, v, playedAtStart, path, m_options.realTime, dropped,
                                error))
                    return false;
                writersBusy += dropped;
                if (!dropped)
                    writtenTimes[v] = drawn;
            }
        }
        // A still asked for is written in any case: the picture nearest its time.
        for (size_t s = 0; s < shot.size(); ++s) {
            if (shot[s] || (m_options.snapshots[s].time > time && frame < frames))
                continue;
            shot[s] = true;
            bool dropped = false;
            if (!WriteFrame(writer, 0, playedAtStart, m_options.snapshots[s].path, false,
                            dropped, error))
                return false;
        }
    }
    error = writer.Finish();
    if (!error.empty())
        return false;
    if (tooLate + writersBusy > 0)
        std::fprintf(stderr,
                     "quelm_host: %llu of %llu frames were dropped, not written: %llu had no "
                     "picture of their own time (the frame loop or the drawing was behind the "
                     "real clock), %llu found the PNG writers all busy\n",
                     static_cast<unsigned long long>(tooLate + writersBusy),
                     static_cast<unsigned long long>(frames * m_driver->Count()),
                     static_cast<unsigned long long>(tooLate),
                     static_cast<unsigned long long>(writersBusy));
    return true;
}

} // namespace quelm::host
