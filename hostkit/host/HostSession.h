#pragma once
// One run of the headless host: the run loop on its clock, the host services, the page that
// prints every callback as a JSON line, and the views embedded from the options' tag
// attributes. Run plays the frames, hands the timed page calls and mouse events to the
// views and writes the PNG frames.
#include "HostOptions.h"
#include "JsonLinesPage.h"
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PageCallScript.h"
#include "PlugInLifeCycleDriver.h"
#include "RunLoop.h"
#include "RunLoopClock.h"
#include "ViewStartUp.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quelm::host {

class FrameWriter;

class HostSession {
public:
    // The longest wait for a view's file before the run starts: the loader's own time-outs
    // end a download that stalls, this ends one that never stops trickling.
    static constexpr std::chrono::seconds kStartUpWait{60};

    // Page callbacks go to pageLines as JSON lines.
    HostSession(const HostOptions& options, std::FILE* pageLines);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Embeds every view, then waits until each view's file's import, load and take-in have
    // had their turn (or kStartUpWait has passed), so that the run starts with each view
    // showing what its file gives. The files load side by side: one that is slow to arrive
    // holds back no other. False with a reason when a view cannot be made.
    bool Start(std::string& error);
    // Plays the run; false with a reason when a frame cannot be read or written, or when
    // the run was stopped.
    bool Run(const PageCallScript& script, std::string& error);
    // The start-up wait and the run end early, between two frames, once stopSignal holds a
    // signal number (set by a signal handler); the views then end as after a whole run.
    void StopOn(const std::atomic<int>& stopSignal) { m_stopSignal = &stopSignal; }
    // One line on standard error for each view whose file is not shown (the view, the file,
    // the player's error code and text); answers how many there are.
    size_t ReportFilesNotShown();

private:
    hostkit::MacPlugInView* View(size_t index) const;
    hostkit::MacPlugInView* View(const PageEvent& event) const;
    std::string ViewName(size_t index) const;
    void Deliver(const PageEvent& event);
    void WaitForStartUps();
    // Draws the views until each has shown a whole picture (or kStartUpWait has passed).
    void WaitForFirstPictures();
    // Reads every view's picture once before a run that writes frames.
    void ReadEachPictureOnce();
    int StopSignal() const { return m_stopSignal ? m_stopSignal->load() : 0; }
    // Reads the view's present picture and queues it to be written to path, with the run
    // time it was drawn at (its engine's played time less playedAtStart) in the file; false
    // with a reason when the picture cannot be read or the writer has failed.
    bool WriteFrame(FrameWriter& writer, size_t view, double playedAtStart,
                    const std::string& path, bool mayDrop, bool& dropped, std::string& error);

    const HostOptions& m_options;
    std::FILE* m_pageLines;
    std::unique_ptr<hostkit::RunLoopClock> m_clock;
    std::unique_ptr<hostkit::RunLoop> m_loop;
    std::unique_ptr<hostkit::MacHostServices> m_host;
    std::unique_ptr<hostkit::JsonLinesPage> m_page;
    std::unique_ptr<hostkit::PlugInLifeCycleDriver> m_driver;
    StartUpRecords m_startUpRecords;
    std::vector<std::unique_ptr<ViewStartUp>> m_startUps;
    const std::atomic<int>* m_stopSignal = nullptr;
};

} // namespace quelm::host
