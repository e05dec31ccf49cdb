// The system log, the update checker that never checks, and mouse events in view coordinates.
#include "MouseEvent.h"
#include "SoftwareUpdater.h"
#include "SystemLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace HostServices_test {

namespace {

using ::testing::ElementsAre;

// Observes the host services from outside: log lines through a replaced sink, mouse events through
// a responder that records its calls, coordinates through a table of cases. CapturedLog redirects
// the log for as long as it lives, so a test creates it before anything that writes.
// RecordingResponder turns each callback into one string, so a single list comparison covers the
// operation chosen, the order, the position and the click count.
class CapturedLog {
public:
    CapturedLog() {
        // The sink keeps a pointer to this object, so the object must not be copied or moved while
        // it is installed.
        m_previous = hostkit::SystemLog::SetSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Without this the log would go on calling into a destroyed object. Nested captures have to
    // end in reverse order for the right sink to return.
    ~CapturedLog() { hostkit::SystemLog::SetSink(m_previous); }
    std::vector<std::string> lines;

private:
    hostkit::SystemLog::Sink m_previous;
};

TEST(SystemLog, EachMessageIsOneLine) {
    CapturedLog log;
    hostkit::SystemLog::Write("Load Quelm Engine Successed\n");
    // A newline or tab inside the message becomes a space, while the newline ending the message
    // above is dropped.
    hostkit::SystemLog::Write("two\nlines\tand a tab");
    EXPECT_THAT(log.lines, ElementsAre("Load Quelm Engine Successed", "two lines and a tab"));
}

TEST(SoftwareUpdater, DoesNothingAndSaysSoOnce) {
    CapturedLog log;
    hostkit::SoftwareUpdater updater("/somewhere/quelm.bundle");
    updater.resetUpdateCycle();
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates();
    hostkit::SoftwareUpdater another("/elsewhere");
    another.checkForUpdates();
    // Four calls on two updaters leave one line, so the notice is counted across objects and not
    // for each.
    EXPECT_THAT(log.lines, ElementsAre(hostkit::SoftwareUpdater::kNotice));
}

class RecordingResponder : public hostkit::MouseResponder {
public:
    std::vector<std::string> calls;
    void mouseDown(const hostkit::MouseEvent& e) override { Note("mouseDown", e); }
    void mouseUp(const hostkit::MouseEvent& e) override { Note("mouseUp", e); }
    void rightMouseDown(const hostkit::MouseEvent& e) override { Note("rightMouseDown", e); }
    void rightMouseUp(const hostkit::MouseEvent& e) override { Note("rightMouseUp", e); }
    void mouseMoved(const hostkit::MouseEvent& e) override { Note("mouseMoved", e); }
    void mouseDragged(const hostkit::MouseEvent& e) override { Note("mouseDragged", e); }
    void rightMouseDragged(const hostkit::MouseEvent& e) override { Note("rightMouseDragged", e); }

private:
    // Records truncated coordinates, so the expected strings also check the rounding: 10.7, 20.2
    // is written as 10,20.
    void Note(const char* name, const hostkit::MouseEvent& e) {
        calls.push_back(std::string(name) + " " + std::to_string(e.TruncatedX()) + "," +
                        std::to_string(e.TruncatedY()) + " x" + std::to_string(e.clickCount));
    }
};

TEST(MouseEvent, EachTypeReachesItsOperation) {
    using Type = hostkit::MouseEventType;
    RecordingResponder responder;
    // A double click is a second LeftMouseDown with a click count of 2, not a type of its own. The
    // move to -0.5 is expected as 0, where rounding down would give -1.
    for (const hostkit::MouseEvent& event :
         {hostkit::MouseEvent{Type::LeftMouseDown, 10.7, 20.2, 1},
          hostkit::MouseEvent{Type::LeftMouseUp, 10.7, 20.2, 1},
          hostkit::MouseEvent{Type::LeftMouseDown, 10.7, 20.2, 2},
          hostkit::MouseEvent{Type::RightMouseDown, 1, 2, 1},
          hostkit::MouseEvent{Type::RightMouseUp, 1, 2, 1},
          hostkit::MouseEvent{Type::MouseMoved, -0.5, 3.9, 0},
          hostkit::MouseEvent{Type::LeftMouseDragged, 5, 6, 0},
          hostkit::MouseEvent{Type::RightMouseDragged, 7, 8, 0}})
        hostkit::DispatchMouseEvent(responder, event);
    EXPECT_THAT(responder.calls,
                ElementsAre("mouseDown 10,20 x1", "mouseUp 10,20 x1", "mouseDown 10,20 x2",
                            "rightMouseDown 1,2 x1", "rightMouseUp 1,2 x1", "mouseMoved 0,3 x0",
                            "mouseDragged 5,6 x0", "rightMouseDragged 7,8 x0"));
}

TEST(MouseEvent, BoundsAndTruncation) {
    // Tried against a 640 x 480 view whose far edges are outside: 639.9 is in, 640 is not. -0.1
    // truncates to 0 but is still outside, so the bounds must be tested on the untruncated value.
    // 1e12 stops at the int32_t limits and NaN gives 0, since converting either directly is
    // undefined in C++.
    const struct {
        double x, y;
        bool inside;
        int32_t tx, ty;
    } rows[] = {
        {0, 0, true, 0, 0},           {639.9, 479.9, true, 639, 479}, {640, 10, false, 640, 10},
        {10, 480, false, 10, 480},    {-0.1, 10, false, 0, 10},       {10, -1, false, 10, -1},
        {1e12, -1e12, false, INT32_MAX, INT32_MIN},
        {std::nan(""), 5, false, 0, 5},
    };
    for (const auto& row : rows) {
        const hostkit::MouseEvent event{hostkit::MouseEventType::MouseMoved, row.x, row.y, 0};
        EXPECT_EQ(event.IsInside(640, 480), row.inside) << row.x << "," << row.y;
        EXPECT_EQ(event.TruncatedX(), row.tx);
        EXPECT_EQ(event.TruncatedY(), row.ty);
    }
}

} // namespace

} // namespace HostServices_test
