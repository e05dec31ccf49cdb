/*
 * Serves one web page over its connection: JSON messages from the page create, remove, call and
 * send mouse events to plug-in views, and drawn frames go back as binary. OnMessage checks what
 * all messages share and routes by "op"; Embed makes a view and starts the repeating timer that
 * runs SendFrame until Remove cancels it. The page picks the view ids, which m_views maps to the
 * driver's slots. Pixels taken from the budget in Embed have to be given back, by Remove or by the
 * destructor.
 */
#include "PageSession.h"

#include "BridgeExcerpt.h"
#include "JsonElement.h"
#include "PageBridgeValues.h"
#include "SafariPlugin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace hostkit {

namespace {

using json = nlohmann::json;

// A page's layout gives an embedded object without a size 300 x 150 pixels.
constexpr const char* kDefaultWidth = "300";
constexpr const char* kDefaultHeight = "150";
constexpr size_t kMaxAttributes = 64;
// Counts the name and value of one attribute together, so a full set holds at most 64 x 8192 =
// 524288 bytes.
constexpr size_t kMaxAttributeBytes = 8192;
// The JSON reader descends once per nesting level: deeper messages are refused unread.
constexpr int kMaxNesting = 16;
// Four 32-bit numbers behind the pixels: view id, width, height and sequence.
constexpr size_t kFrameTrailerBytes = 16;

// With the replace handler, invalid UTF-8 in a text becomes U+FFFD; the default handler would
// throw.
std::string Dump(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes the lowest byte first whatever the machine's own order: 300 (0x12C) becomes 2C 01 00 00.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// The page parameter has been moved from, so m_host takes the id from m_page. Members are
// initialised in the order the class declares them, so m_page has to stay declared before m_host.
PageSession::PageSession(MacHostServices& host, RunLoop& loop, ViewPixelBudget& pixels,
                         std::shared_ptr<BridgeConnection> page)
    : m_loop(loop), m_budget(pixels), m_page(std::move(page)), m_host(host, m_page->Id()),
      m_driver(MacPlugInFactory(m_host, this)) {}

PageSession::~PageSession() {
    // The views may still call the page while they go; the frame timers end with m_views.
    m_driver.RemoveAll();
    // m_pixels is the sum for the views still embedded, so one call returns it all; Remove has
    // already subtracted the others.
    m_budget.Give(m_pixels);
}

void PageSession::Error(const std::string& message, const json& about) {
    json reply = {{"op", "error"}, {"message", message}};
    // The page can match an error to its request by these two numbers. Callers with nothing to
    // quote pass nullptr, which is not an object.
    if (about.is_object()) {
        for (const char* key : {"id", "view"})
            if (about.contains(key) && about[key].is_number())
                reply[key] = about[key];
    }
    m_page->SendText(Dump(reply));
}

void PageSession::OnMessage(const std::string& text) {
    if (KRTPlatform::JsonNestsDeeperThan(text, kMaxNesting))
        return Error("the message is nested too deeply", nullptr);
    // The last argument turns exceptions off: malformed text yields a discarded value, tested
    // next.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return Error("the message is not a JSON object", nullptr);
    const auto op = message.find("op");
    const auto view = message.find("view");
    if (op == message.end() || !op->is_string())
        return Error("the message has no \"op\"", message);
    if (view == message.end() || !view->is_number_unsigned() ||
        view->get<uint64_t>() > UINT32_MAX)
        return Error("the message names no view (a whole number)", message);
    // The bound checked above keeps this cast exact; without it 4294967296 would become view 0.
    const auto id = static_cast<uint32_t>(view->get<uint64_t>());
    const std::string& name = op->get_ref<const std::string&>();
    if (name == "embed")
        return Embed(id, message);
    if (name == "remove")
        return Remove(id);
    if (name == "call")
        return Call(id, message);
    if (name == "mouse")
        return Mouse(id, message);
    if (name == "frame")
        return FrameDrawn(id);
    Error("unknown op: " + Excerpt(name), message);
}

// Gives nullptr for an id the page has not embedded. The cast relies on the driver's views coming
// from the MacPlugInFactory set in the constructor.
MacPlugInView* PageSession::ViewOf(uint32_t id) const {
    const auto found = m_views.find(id);
    if (found == m_views.end())
        return nullptr;
    return static_cast<MacPlugInView*>(m_driver.View(found->second.slot));
}

// A refused embed leaves m_views and m_pixels as they were, so the page may try the same id again.
void PageSession::Embed(uint32_t id, const json& message) {
    const json reply = {{"view", id}};
    if (m_views.count(id))
        return Error("the page already has this view", reply);
    if (m_views.size() >= kMaxViews)
        return Error("a page holds at most " + std::to_string(kMaxViews) + " views", reply);
    const auto attributes = message.find("attributes");
    if (attributes == message.end() || !attributes->is_object() ||
        attributes->size() > kMaxAttributes)
        return Error("\"attributes\" must be an object of at most 64 texts", reply);
    PlugInArguments arguments;
    for (const auto& [key, value] : attributes->items()) {
        if (!value.is_string() || key.size() + value.get_ref<const std::string&>().size() >
                                      kMaxAttributeBytes)
            return Error("attribute values must be texts of at most 8192 bytes", reply);
        // Names are stored in lower case, so a "WIDTH" from the page is found below and not
        // replaced by the default.
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        arguments.SetAttribute(lower, value.get<std::string>());
    }
    if (!arguments.HasAttribute("width"))
        arguments.SetAttribute("width", kDefaultWidth);
    if (!arguments.HasAttribute("height"))
        arguments.SetAttribute("height", kDefaultHeight);
    const int32_t width = arguments.IntegerValue("width");
    const int32_t height = arguments.IntegerValue("height");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Error("width and height must be 1 to 4096 pixels", reply);
    // Both sides are known to be positive here, so the casts keep their values. The default size
    // costs 300 x 150 = 45000 pixels.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // An empty text means the pixels were granted. From here on, a failure has to give them back.
    const std::string refused = m_budget.Take(m_pixels, pixels);
    if (!refused.empty())
        return Error(refused, reply);

    const auto slot = m_driver.Embed(arguments);
    if (!slot) {
        // m_pixels does not include this share yet, so the destructor would not return it.
        m_budget.Give(pixels);
        return Error("the view could not be made (no OpenGL pixel format)", reply);
    }
    m_pixels += pixels;
    View& view = m_views[id];
    view.slot = *slot;
    view.pixels = pixels;
    // ViewOf finds the view only because its slot was stored just above. The frameRate() value
    // serves as seconds between ticks, not as frames per second.
    const double interval = ViewOf(id)->view().frameRate();
    // Scheduled after the view's own frame timer: on a shared tick the frame is drawn first.
    view.frameTimer = m_loop.ScheduleRepeatingSeconds(
        interval, [this, id] { SendFrame(id); }, m_page->Id());
    m_page->SendText(Dump({{"op", "embedded"}, {"view", id}, {"width", width}, {"height", height}}));
}

void PageSession::Remove(uint32_t id) {
    const auto found = m_views.find(id);
    if (found == m_views.end())
        return Error("no such view", {{"view", id}});
    // The timer goes first, so no later tick asks for a view being removed; the entry goes last,
    // because found is used until then.
    found->second.frameTimer.Cancel();
    m_driver.Remove(found->second.slot);
    // Both counts must fall together, or the destructor would give these pixels back a second
    // time.
    m_pixels -= found->second.pixels;
    m_budget.Give(found->second.pixels);
    m_views.erase(found);
    std::fprintf(stderr, "quelm_bridge: view %u removed\n", id);
}

void PageSession::Call(uint32_t id, const json& message) {
    const auto callId = message.find("id");
    if (callId == message.end() || !callId->is_number_unsigned())
        return Error("a call needs an \"id\" (a whole number)", {{"view", id}});
    const json about = {{"view", id}, {"id", *callId}};
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return Error("a call needs a \"method\" text", about);
    std::string why;
    const auto it = message.find("arguments");
    // A call without "arguments" gets an empty list; one with a malformed list is refused with the
    // reason ListFromJson left in why.
    const auto arguments =
        it == message.end() ? std::optional<std::vector<WebScriptValue>>(std::vector<WebScriptValue>{})
                            : PageBridgeValues::ListFromJson(*it, why);
    if (!arguments)
        return Error(why, about);
    MacPlugInView* view = ViewOf(id);
    if (view == nullptr)
        return Error("no such view", about);
    const auto result = view->objectForWebScript().Invoke(method->get<std::string>(), *arguments);
    if (!result)
        return Error("the view has no method " + Excerpt(method->get_ref<const std::string&>()),
                     about);
    m_page->SendText(Dump({{"op", "result"}, {"id", *callId}, {"value", PageBridgeValues::ToJson(*result)}}));
}

void PageSession::Mouse(uint32_t id, const json& message) {
    const json about = {{"view", id}};
    const auto type = message.find("type");
    const auto x = message.find("x");
    const auto y = message.find("y");
    const std::optional<MouseEventType> known =
        type != message.end() && type->is_string()
            ? hostkit::MouseEventTypeByName(type->get<std::string>())
            : std::nullopt;
    if (!known)
        return Error("unknown mouse event type", about);
    if (x == message.end() || y == message.end() || !x->is_number() || !y->is_number())
        return Error("a mouse event needs numbers \"x\" and \"y\"", about);
    MouseEvent event;
    event.type = *known;
    event.x = x->get<double>();
    event.y = y->get<double>();
    const auto clicks = message.find("clicks");
    // Clamping happens in 64 bits, before the narrowing: 0 becomes 1 and 5000 becomes 1000.
    // Without a whole number here, the event keeps its default count.
    if (clicks != message.end() && clicks->is_number_integer())
        event.clickCount = static_cast<int32_t>(std::clamp<int64_t>(clicks->get<int64_t>(), 1, 1000));
    MacPlugInView* view = ViewOf(id);
    if (view == nullptr)
        return Error("no such view", about);
    DispatchMouseEvent(*view, event);
}

// The page's acknowledgement makes room for one more frame. Unknown ids are ignored, since a view
// may be removed while its frame is on the way, and surplus acknowledgements cannot push the count
// below zero.
void PageSession::FrameDrawn(uint32_t id) {
    const auto found = m_views.find(id);
    if (found != m_views.end() && found->second.framesInFlight > 0)
        --found->second.framesInFlight;
}

// Runs on each tick of the view's timer. An early return skips only this tick, and the tests come
// before the read-back so that no frame is read in vain.
void PageSession::SendFrame(uint32_t id) {
    const auto found = m_views.find(id);
    MacPlugInView* plugIn = ViewOf(id);
    if (found == m_views.end())
        return;
    View& view = found->second;
    if (plugIn == nullptr || plugIn->view().isStopped()) {
        // A stopped view gives up its turn; otherwise HasRoomInTurn would go on holding room for
        // it against the other views.
        view.waitingForRoomSince = 0;
        return;
    }
    // Frames the connection dropped never reach the page, which cannot acknowledge them.
    view.framesInFlight -= std::min(view.framesInFlight, m_page->TakeDroppedFrames(id));
    // Dropped frames had to be subtracted first: a view whose frames were all dropped would
    // otherwise stay at this limit, with no acknowledgement to come.
    if (view.framesInFlight >= kFramesInFlight || !m_page->IsOpen()) {
        view.waitingForRoomSince = 0; // it waits for the page, not for room
        return;
    }
    // Nor is a frame read back that the page's connection would drop (a large one while
    // others wait to be written): the view sends its next one instead.
    if (view.lastFrameBytes != 0 && !HasRoomInTurn(id, view)) {
        // The number is taken at the first refusal and kept through later ones, so a lower number
        // means a longer wait. Zero means not waiting.
        if (view.waitingForRoomSince == 0)
            view.waitingForRoomSince = ++m_roomTurns;
        return;
    }
    // While lastFrameBytes is 0 the size is unknown, and the frame gets here without the room
    // test.
    view.waitingForRoomSince = 0;
    // The frame is read straight into the message, with room for its trailer, and sent
    // without another copy: the page's canvas wants the rows top-down, the surface keeps
    // them bottom-up (and already opaque).
    std::vector<uint8_t> frame;
    frame.reserve(view.lastFrameBytes + kFrameTrailerBytes);
    int32_t width = 0, height = 0;
    if (!plugIn->view().ReadFrame(frame, &width, &height) || width <= 0 || height <= 0)
        return;
    // Four bytes per pixel: at 300 x 150 a row is 1200 bytes and the frame 180000.
    const size_t row = static_cast<size_t>(width) * 4;
    const size_t bytes = row * static_cast<size_t>(height);
    // The row swap below would run past the end of a shorter buffer.
    if (frame.size() < bytes)
        return;
    frame.resize(bytes);
    view.lastFrameBytes = bytes;
    std::vector<uint8_t> swap(row);
    // Rows are swapped from the outside in: with five rows, 0 and 4, then 1 and 3, while row 2
    // stays.
    for (size_t top = 0, bottom = static_cast<size_t>(height) - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = frame.data() + row * top;
        uint8_t* b = frame.data() + row * bottom;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    frame.resize(bytes + kFrameTrailerBytes);
    // Taken after the resize, which may move the buffer if the frame has grown since the last one.
    uint8_t* trailer = frame.data() + bytes;
    PutU32(trailer, id);
    PutU32(trailer + 4, static_cast<uint32_t>(width));
    PutU32(trailer + 8, static_cast<uint32_t>(height));
    // Skipped ticks use up no number, but a frame the connection drops after this point does.
    PutU32(trailer + 12, ++view.sequence);
    // Counts the frame even if the connection drops it; TakeDroppedFrames corrects that on a later
    // tick.
    ++view.framesInFlight;
    m_page->SendFrame(id, std::move(frame));
}

bool PageSession::HasRoomInTurn(uint32_t id, const View& view) const {
    // Room frees when a frame is written; the view whose turn comes then is a matter of where
    // the pass over the views is. Views are always taken in the same order, so without turns
    // one view could find the room taken at every pass for minutes.
    size_t waitingBefore = 0;
    for (const auto& [other, waiting] : m_views) {
        // A view without a turn stands behind all that wait. With turns 3 and 5, the second counts
        // the first one's bytes, but not the other way round.
        if (other != id && waiting.waitingForRoomSince != 0 &&
            (view.waitingForRoomSince == 0 || waiting.waitingForRoomSince < view.waitingForRoomSince))
            waitingBefore += waiting.lastFrameBytes + kFrameTrailerBytes;
    }
    const size_t bytes = view.lastFrameBytes + kFrameTrailerBytes;
    // Each view ahead adds at least the 16 trailer bytes, so zero means that none is ahead and the
    // connection alone decides.
    if (waitingBefore == 0)
        return m_page->TakesFrame(bytes);
    // Another view's turn unless there is room for its frame and this one's.
    return m_page->QueuedBytes() + waitingBefore + bytes <= PageBridgeServer::kMaxOutgoingBytes;
}

// Unlike the reply to a call, this message carries no id, and nothing here waits for an answer.
void PageSession::callWebScriptMethod(const std::string& name,
                                      const std::vector<WebScriptValue>& arguments) {
    m_page->SendText(Dump({{"op", "callback"},
                           {"function", name},
                           {"arguments", PageBridgeValues::ListToJson(arguments)}}));
}

} // namespace hostkit
