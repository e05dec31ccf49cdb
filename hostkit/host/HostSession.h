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

#include <cstdio>
#include <memory>
#include <string>

namespace quelm::host {

class HostSession {
public:
    // Page callbacks go to pageLines as JSON lines.
    HostSession(const HostOptions& options, std::FILE* pageLines);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Embeds the views; false with a reason when one cannot be made.
    bool Start(std::string& error);
    // Plays the run; false with a reason when a frame cannot be read or written.
    bool Run(const PageCallScript& script, std::string& error);

private:
    hostkit::MacPlugInView* View(const PageEvent& event) const;
    void Deliver(const PageEvent& event);
    // On the virtual clock the views' imports run on real worker threads: the run starts
    // once every view with a "file" shows something, or after a bounded real wait.
    void WaitForFirstPictures();
    bool WriteFrame(size_t view, const std::string& path, std::string& error);

    const HostOptions& m_options;
    std::FILE* m_pageLines;
    std::unique_ptr<hostkit::RunLoopClock> m_clock;
    std::unique_ptr<hostkit::RunLoop> m_loop;
    std::unique_ptr<hostkit::MacHostServices> m_host;
    std::unique_ptr<hostkit::JsonLinesPage> m_page;
    std::unique_ptr<hostkit::PlugInLifeCycleDriver> m_driver;
};

} // namespace quelm::host
