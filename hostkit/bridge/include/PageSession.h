#pragma once
// One page of the bridge on the host's main thread: the views its embedding elements made,
// the page's calls of their methods, its mouse, the frames sent to its canvases and the
// callbacks into its functions. Destroying it removes its views as a browser does when a
// page closes (stop, destroy: their timers end; the last view of the process takes the
// engine down).
//
// Page messages (JSON texts, values as PageBridgeValues):
//   {"op": "embed", "view": 1, "attributes": {"file": "...", "width": "640", ...}}
//   {"op": "remove", "view": 1}
//   {"op": "call", "view": 1, "id": 7, "method": "TakeIn", "arguments": [value, ...]}
//   {"op": "mouse", "view": 1, "type": "mouseDown", "x": 10.5, "y": 20, "clicks": 1}
//   {"op": "frame", "view": 1}                      (the page has drawn a frame)
// Host messages:
//   {"op": "embedded", "view": 1} or {"op": "error", "view": 1, "message": "..."}
//   {"op": "result", "id": 7, "value": value} or {"op": "error", "id": 7, "message": "..."}
//   {"op": "callback", "function": "MacVarChange", "arguments": [value, ...]}
//   binary frames: width x height RGBA pixels, rows top-down, opaque, then a trailer of
//   view, width, height, sequence (unsigned 32-bit, little-endian).
#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PageBridgeServer.h"
#include "PageScriptObject.h"
#include "PageViewHost.h"
#include "PlugInLifeCycleDriver.h"
#include "RunLoop.h"
#include "ViewPixelBudget.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace hostkit {

class PageSession : public PageScriptObject {
public:
    // Views a page may hold and their largest side: each frame is copied to the page. Their
    // pixels together are bounded too, per page and over all pages (ViewPixelBudget).
    static constexpr size_t kMaxViews = 16;
    static constexpr int32_t kMaxSide = 4096;
    // Frames sent and not yet drawn by the page; a slower page gets fewer frames, not a
    // growing queue.
    static constexpr uint32_t kFramesInFlight = 3;

    PageSession(MacHostServices& host, RunLoop& loop, ViewPixelBudget& pixels,
                std::shared_ptr<BridgeConnection> page);
    ~PageSession() override;
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // One page message; a bad one is answered with an error message.
    void OnMessage(const std::string& text);
    size_t ViewCount() const { return m_views.size(); }

    // The host's callbacks into the page.
    void callWebScriptMethod(const std::string& name,
                             const std::vector<WebScriptValue>& arguments) override;

private:
    struct View {
        size_t slot = 0; // in the life-cycle driver
        RepeatingTimer frameTimer;
        uint32_t framesInFlight = 0;
        uint32_t sequence = 0;
        size_t lastFrameBytes = 0;
        uint64_t pixels = 0;
        // When the view last found no room for its frame in the page's connection (a turn
        // number of the page), 0 while it does not wait for room.
        uint64_t waitingForRoomSince = 0;
    };

    void Embed(uint32_t id, const nlohmann::json& message);
    void Remove(uint32_t id);
    void Call(uint32_t id, const nlohmann::json& message);
    void Mouse(uint32_t id, const nlohmann::json& message);
    void FrameDrawn(uint32_t id);
    void SendFrame(uint32_t id);
    // Whether the page's connection has room for the view's frame now, in the view's turn:
    // views that have waited longer for room go first.
    bool HasRoomInTurn(uint32_t id, const View& view) const;
    MacPlugInView* ViewOf(uint32_t id) const;
    void Error(const std::string& message, const nlohmann::json& about);

    RunLoop& m_loop;
    ViewPixelBudget& m_budget;
    uint64_t m_pixels = 0; // of this page's views
    std::shared_ptr<BridgeConnection> m_page;
    // What the page's views know of the host: their timers are the page's (its group).
    PageViewHost m_host;
    PlugInLifeCycleDriver m_driver;
    std::map<uint32_t, View> m_views; // by the page's view number
    uint64_t m_roomTurns = 0;         // views refused room so far
};

} // namespace hostkit
