// The page's methods, one row each. A row converts what the page gave (see the parameter
// types), forwards to the engine server with the view's handle (W) and pipe (P) when the
// engine server is ready, and answers the page; when it is not ready the page gets the
// row's not-ready value.
#include "SafariPluginMethods.h"

#include "EngineWrapper.h"
#include "KRTEngineServer.h"
#include "SafariPlugin.h"
#include "UtfConverter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using R = SafariPluginMethod::Result;
using A = const KRTMacArguments&;
using V = SafariPlugin&;
// These short names fill the parameter lists in kOperations. The entry at position i describes
// argument i, which the row's code then reads by the same index, so both must change together.
constexpr KRTMacParameter U = KRTMacParameter::Unsigned32;
constexpr KRTMacParameter L = KRTMacParameter::Long;
constexpr KRTMacParameter I = KRTMacParameter::Int;
constexpr KRTMacParameter I64 = KRTMacParameter::Int64;
constexpr KRTMacParameter F = KRTMacParameter::Float;
constexpr KRTMacParameter D = KRTMacParameter::Double;
constexpr KRTMacParameter T = KRTMacParameter::Text;
// Rows that declare TN read the argument with Text(), so a number from the page reaches the engine
// server as text.
constexpr KRTMacParameter TN = KRTMacParameter::TextOrNumber;

// The engine server when it is ready, else null.
KRTEngineServer* Ready(V v) {
    // The view's engine is tested first, so a view without one is handled like an engine that is
    // not ready. The row shapes ask again on each call and do not keep the pointer, because
    // readiness can change between two calls from the page.
    return v.engine() && v.engine()->isEngineReady() ? &v.engine()->engineServer() : nullptr;
}
// The engine server for the rows without a ready check.
KRTEngineServer* Any(V v) { return v.engine() ? &v.engine()->engineServer() : nullptr; }

// An empty result, distinct from the number 0 and from an empty text, which are values in their
// own right.
R None() { return std::nullopt; }
// Numbers go to the page as doubles. Each 32-bit integer, signed or unsigned, fits a double
// exactly, so ids and pixels lose nothing here.
R Num(double value) { return KRTMacPageValue{value}; }
// A text the engine server allocated, handed to the page and freed.
R TextOf(wchar_t* owned) {
    // The local owner lives until the function returns, so the conversion below reads the text
    // before it is freed, and the text is freed even if the conversion throws. A null pointer
    // becomes an empty text.
    KRTEngineServer::KrtStringPtr text(owned);
    return KRTMacPageValue{text ? UtfConverter::ToUtf8Lenient(text.get()) : std::string()};
}
R EmptyText() { return KRTMacPageValue{std::string()}; }

int32_t Saturated(double value) {
    // NaN needs its own branch: std::clamp returns it unchanged, and casting it to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // The fraction is dropped toward zero and the rest is held to the 32-bit range, so -3.9 gives
    // -3 and 1e10 gives 2147483647. The infinities end at the two limits.
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}
// A page's number as a float: beyond the float range it is the largest float of its sign
// (a plain conversion of such a double is undefined); NaN and the infinities stay.
float FloatOf(double value) {
    // These go first because the clamp below would turn an infinity into the largest finite float.
    if (std::isnan(value) || std::isinf(value))
        return static_cast<float>(value);
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX),
                                         static_cast<double>(FLT_MAX)));
}
// part / whole x 100, or 0 for a view without that size.
double Percent(double part, uint32_t whole) { return whole == 0 ? 0.0 : part / whole * 100.0; }
// percent / 100 x whole, truncated.
int32_t OfPercent(float percent, uint32_t whole) {
    // The work is done in double, and the fraction is cut, not rounded: 33.3 percent of 1920 is
    // about 639.36 and gives 639. Saturated also covers percentages whose result would not fit 32
    // bits.
    return Saturated(static_cast<double>(percent) / 100.0 * whole);
}

// ---- row shapes ----
template <typename Call>
R QueueW(V v, Call call) {
    // The call runs before QueueW returns. The rows rely on this, since their lambdas capture the
    // view and the arguments by reference; keeping such a lambda for later would leave those
    // references dangling. The engine server's result code is dropped, so the page cannot see a
    // failure.
    if (KRTEngineServer* s = Ready(v))
        call(*s, v.handle());
    return None();
}
template <typename Call>
R QueueP(V v, Call call) {
    // Like QueueW, with the view's pipe number added. The number is read at the moment of the
    // call, so a change made by SetCommandPipeline: counts for the rows called after it.
    if (KRTEngineServer* s = Ready(v))
        call(*s, v.handle(), v.pipeNumber());
    return None();
}
// An id answer through an out-parameter; notReady when the engine server is not ready.
template <typename Call>
R Id(V v, double notReady, Call call) {
    KRTEngineServer* s = Ready(v);
    if (s == nullptr)
        return Num(notReady);
    // The answer starts at 0 and the call's result code is ignored, so a call that leaves the
    // out-parameter alone answers 0. The lambda may also adjust the value before it is returned,
    // as IsVideoPlaying: does.
    uint32_t out = 0;
    call(*s, out);
    return Num(out);
}
template <typename Call>
R TextAnswer(KRTEngineServer* s, Call call) {
    // The caller picks the server with Ready or Any, so this shape serves rows with and without a
    // ready check. Null means an empty text in both cases.
    if (s == nullptr)
        return EmptyText();
    // The pointer starts as null, so a call that allocates nothing ends as an empty text in
    // TextOf, which also takes over freeing the text.
    wchar_t* out = nullptr;
    call(*s, &out);
    return TextOf(out);
}
using Getter = int (KRTEngineServer::*)(krtHwnd, uint32_t, int32_t*);
// The left, top, width and height rows differ only in the member function they pass as get.
// Argument 0 is the viewport number.
R Pixels(V v, A a, Getter get) {
    KRTEngineServer* s = Ready(v);
    int32_t out = -1;
    // The null test must stay on the left: || stops there and the member call is never made on a
    // null server. A result other than 0 counts as failure, and the page gets -1 whatever was
    // written to out.
    if (s == nullptr || (s->*get)(v.handle(), a.Unsigned32(0), &out) != 0)
        return Num(-1);
    return Num(out);
}
R PercentOf(V v, A a, Getter get, uint32_t whole) {
    KRTEngineServer* s = Ready(v);
    int32_t out = -1;
    if (s == nullptr || (s->*get)(v.handle(), a.Unsigned32(0), &out) != 0)
        return Num(-1);
    // 480 pixels of a 1920 wide view answer 25. A view whose size is 0 answers 0, while -1 is kept
    // for failure. Because OfPercent truncates, a percentage may not come back unchanged: 33.3 of
    // 1920 is stored as 639 pixels, which reads back as 33.28125.
    return Num(static_cast<float>(Percent(out, whole)));
}
using DirectorTime = int (KRTEngineServer::*)(uint32_t, const wchar_t*, float*);
R DirectorSeconds(V v, A a, DirectorTime get) {
    KRTEngineServer* s = Ready(v);
    float out = 0;
    // Failure answers 0 here, not -1 as in Pixels, and also discards whatever was written to out.
    // The director is addressed by instance number and name, without the view's handle.
    if (s == nullptr || (s->*get)(a.Unsigned32(0), a.Text(1).c_str(), &out) != 0)
        return Num(0);
    return Num(out);
}
using DirectorFlag = int (KRTEngineServer::*)(uint32_t, const wchar_t*, uint32_t*);
R DirectorYesNo(V v, A a, DirectorFlag get) {
    KRTEngineServer* s = Ready(v);
    uint32_t out = 0;
    if (s == nullptr || (s->*get)(a.Unsigned32(0), a.Text(1).c_str(), &out) != 0)
        return Num(0);
    // The page gets exactly 0 or 1, even if the engine server reports some other nonzero number,
    // such as 4.
    return Num(out != 0 ? 1 : 0);
}
using InstanceOp = int (KRTEngineServer::*)(krtHwnd, uint32_t, uint32_t);
// Shared by the rows whose only argument is an instance number. The operation is passed as a
// member pointer, so it must take handle, pipe and instance in that order.
R Instance(V v, A a, InstanceOp op) {
    return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
        (s.*op)(w, p, a.Unsigned32(0));
    });
}
using DirectorOp = int (KRTEngineServer::*)(krtHwnd, uint32_t, uint32_t, const wchar_t*);
// For operations that need an instance number and a director name and nothing more. Rows with a
// further argument, such as ShowDirector:::, write out their own call.
R Director(V v, A a, DirectorOp op) {
    return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
        (s.*op)(w, p, a.Unsigned32(0), a.Text(1).c_str());
    });
}
using FlagOp = int (KRTEngineServer::*)(krtHwnd, uint32_t, uint32_t);
R ViewportFlag(V v, A a, FlagOp op) {
    // Only the number 1 switches a flag on. Any other value, 2 included, is sent as 0, so the
    // engine server sees just 0 or 1.
    return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
        (s.*op)(w, a.Unsigned32(0), a.Unsigned32(1) == 1 ? 1 : 0);
    });
}
using TrackOp = int (KRTEngineServer::*)(krtHwnd, uint32_t, uint32_t, uint32_t);
// Takes two plain numbers. The second is passed as it came and is not reduced to 0 or 1, which
// matters for SetReverse::, a row that shares this shape with the playlist rows.
R Track(V v, A a, TrackOp op) {
    return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
        (s.*op)(w, p, a.Unsigned32(0), a.Unsigned32(1));
    });
}
using VideoOp = int (KRTEngineServer::*)(const wchar_t*);
R Video(V v, A a, VideoOp op) {
    // Videos are addressed by text alone, so neither the handle nor the pipe is passed and QueueW
    // would not fit.
    if (KRTEngineServer* s = Ready(v))
        (s->*op)(a.Text(0).c_str());
    return None();
}
using VideoTime = int (KRTEngineServer::*)(const wchar_t*, int64_t*);
R VideoQuery(V v, A a, VideoTime get) {
    KRTEngineServer* s = Ready(v);
    // Starts at -1, the same value that failure answers, so a call that reports success without
    // writing also gives -1.
    int64_t out = -1;
    if (s == nullptr || (s->*get)(a.Text(0).c_str(), &out) != 0)
        return Num(-1);
    // A double holds whole numbers exactly up to 2 to the power 53, so 64-bit values beyond that
    // may be rounded.
    return Num(static_cast<double>(out));
}

// Written as Objective-C selectors, with one colon for each argument: "TakeIn::::" takes four.
// This list is separate from kOperations, so adding a row there does not add its name here.
const std::vector<std::string> kExposed = {
    "RegisterWindow", "Login:", "LoadConfigXML:", "Logout:", "WaitBySecond:",
    "SetCommandPipeline:", "ClearCommandPipeline", "SetUserProfile:::", "GetUserProfile::",
    "ClearAllUserProfile:", "CommitUserProfile:", "CreateViewport:", "SetViewportLeft::",
    "SetViewportTop::", "SetViewportWidth::", "SetViewportHeight::", "SetViewportPercentLeft::",
    "SetViewportPercentTop::", "SetViewportPercentWidth::", "SetViewportPercentHeight::",
    "SetViewport::", "SetViewportCameraID:::", "SetViewportPositionAndSize:::::",
    "SetViewportPercentPositionAndSize:::::", "GetViewportLeft:", "GetViewportTop:",
    "GetViewportWidth:", "GetViewportHeight:", "GetViewportPercentLeft:",
    "GetViewportPercentTop:", "GetViewportPercentWidth:", "GetViewportPercentHeight:",
    "GetViewportPriorityLevel:", "GetViewportCameraID::", "SetViewportPriorityLevel::",
    "SetViewportRemoveBackgroundFlag::", "SetViewportAutoRemoveOverlayBackgroundFlag::",
    "SetViewportActive::", "SetViewportBorderActive::", "SetViewportBorderColor::::",
    "GenerateStationID:", "SetViewportStationID::", "SetViewportChannelID::",
    "GetViewportStationID:", "GetViewportChannelID:", "SetViewportStationAndChannelID:::",
    "CommitAllViewportStationAndChannelChanges", "GetVideoDuration:", "GetVideoCurrentPosition:",
    "PlayVideo:", "PauseVideo:", "SeekVideo::", "IsVideoPlaying:", "SetViewportVideoInput:::",
    "SetViewportAudioLevel:::", "CommitAllViewportVideoChanges", "Import::", "Load::",
    "TakeIn::::", "TakeOut:::", "Unload:", "GetInstanceIDByStationAndChannel:::",
    "GetInstanceIDByViewport::", "LoadToNewInstance:::", "GetInstanceIDBySceneID:::",
    "GetInstanceIDBySceneIDAndAdditionalString:::", "LoadExternalImage:::", "StartDirector::",
    "StopDirector::", "ContinueDirector::", "ResetDirector::", "ShowDirector:::",
    "ReverseDirector:::", "GetDirectorStartTime::", "GetDirectorEndTime::",
    "GetDirectorCurrentTime::", "IsDirectorActive::", "IsDirectorAutoStart::",
    "ShowDirectorTag:::", "PlayDirectorToTag:::", "GetAllDirectorName:", "PlayDirectorToTime:::",
    "SetDirectorTagData::::", "GetInteractivityObject", "GetInteractivityFace",
    "GetInteractivityU", "GetInteractivityV", "SetControlChannelData:::",
    "GetControlChannelData::", "GetControlChannelNameList:", "LoadPlaylist::::",
    "PlaylistNext::", "PlaylistPrevious::", "Start:", "Stop:", "Continue:", "Reset:", "Show::",
    "SetReverse::", "SetPerformanceMeterActive:", "SetDisplayLoading:", "SetDisplayStreaming:",
    "GetVersion", "GetActiveViewport", "GetMouseX", "GetMouseY", "GetPercentMouseX",
    "GetPercentMouseY", "SetVariable::::", "GetVariable:::", "Log:", "SetConsoleActive:",
    "SetDisplayDownloading:", "GetDeviceCap", "SetWindowColor:::", "SetDownloadingScene::::",
    "SetStreamingScene:::", "ShowCursor:", "GetFPS", "DetachWindow", "ToggleFullscreen "};

// Each row holds the selector, the types its arguments are converted to, and the code to run. The
// number of types must match the colons in the selector, and the code may only read indexes within
// that list. The lambdas capture nothing; the view and the arguments come in on each call, so one
// table can serve several views.
const std::vector<SafariPluginMethod> kOperations = {
    {"RegisterWindow", {}, [](V, A) { return None(); }},
    {"DetachWindow", {}, [](V, A) { return None(); }},
    {"ShowCursor:", {U}, [](V, A) { return None(); }},
    {"ToggleFullscreen", {}, [](V, A) { return None(); }},
    {"SetDisplayLoading:", {U}, [](V v, A a) {
         // The number is passed on unchanged, unlike in the ViewportFlag rows, where only 1 counts
         // as on.
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetDisplayLoading(w, a.Unsigned32(0)); });
     }},
    {"Login:", {T}, [](V v, A a) { return Num(Ready(v) ? v.Login(a.Text(0)) : 0); }},
    {"LoadConfigXML:", {T}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.LoadConfigXML(w, a.Text(0).c_str()); });
     }},
    {"Logout:", {U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.Logout(w, a.Unsigned32(0)); });
     }},
    {"WaitBySecond:", {F}, [](V v, A a) {
         // The wait goes out with the pipe number, as do the operations sent through QueueP,
         // whereas QueueW rows carry no pipe at all.
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) { s.WaitBySecond(w, p, a.Float(0)); });
     }},
    {"SetCommandPipeline:", {U}, [](V v, A a) {
         // No ready check here: the view is given the number even when the engine is not ready.
         // QueueP asks the view for it later, on each call.
         v.setPipeNumber(a.Unsigned32(0));
         return None();
     }},
    {"ClearCommandPipeline", {}, [](V v, A) {
         // Acts on the pipe the view currently uses. To clear another one, the page has to select
         // it first with SetCommandPipeline:.
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) { s.ClearCommandPipeline(w, p); });
     }},
    {"SetUserProfile:::", {U, T, T}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // Setting a profile value carries only the handle, while CommitUserProfile: below
             // also carries the pipe.
             s.SetUserProfile(w, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"GetUserProfile::", {U, T}, [](V v, A a) {
         return TextAnswer(Ready(v), [&](KRTEngineServer& s, wchar_t** out) {
             s.GetUserProfile(v.handle(), a.Unsigned32(0), a.Text(1).c_str(), out);
         });
     }},
    {"ClearAllUserProfile:", {U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.ClearAllUserProfile(w, a.Unsigned32(0)); });
     }},
    {"CommitUserProfile:", {U}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.CommitUserProfile(w, p, a.Unsigned32(0));
         });
     }},
    {"CreateViewport:", {U}, [](V v, A a) {
         // Handed to the view and not straight to the engine server, so whatever must happen when
         // the engine is not ready is up to the view's method.
         v.CreateViewport(a.Unsigned32(0));
         return None();
     }},
    {"SetViewportLeft::", {U, L}, [](V v, A a) {
         // The position stays signed, so a viewport can be placed left of the view's edge with a
         // negative number.
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetViewportLeft(w, a.Unsigned32(0), a.Long(1)); });
     }},
    {"SetViewportTop::", {U, L}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetViewportTop(w, a.Unsigned32(0), a.Long(1)); });
     }},
    {"SetViewportWidth::", {U, L}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // The page's value is read as signed and then converted, because the engine server
             // takes sizes as unsigned numbers.
             s.SetViewportWidth(w, a.Unsigned32(0), static_cast<uint32_t>(a.Long(1)));
         });
     }},
    {"SetViewportHeight::", {U, L}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportHeight(w, a.Unsigned32(0), static_cast<uint32_t>(a.Long(1)));
         });
     }},
    {"SetViewportPercentLeft::", {U, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // The percentage is turned into pixels once, with the view's width at this moment: 25
             // of a 1920 wide view sends 480. If the view changes size later, this row does not
             // send the value again.
             s.SetViewportLeft(w, a.Unsigned32(0), OfPercent(a.Float(1), v.width()));
         });
     }},
    {"SetViewportPercentTop::", {U, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // Vertical values are measured against the view's height, horizontal ones against its
             // width.
             s.SetViewportTop(w, a.Unsigned32(0), OfPercent(a.Float(1), v.height()));
         });
     }},
    {"SetViewportPercentWidth::", {U, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportWidth(w, a.Unsigned32(0), static_cast<uint32_t>(OfPercent(a.Float(1), v.width())));
         });
     }},
    {"SetViewportPercentHeight::", {U, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportHeight(w, a.Unsigned32(0), static_cast<uint32_t>(OfPercent(a.Float(1), v.height())));
         });
     }},
    {"SetViewportPositionAndSize:::::", {U, L, L, L, L}, [](V v, A a) {
         // The pixel form goes through the view's own method, while the percent form below calls
         // the engine server directly.
         v.SetViewportPositionAndSize(a.Unsigned32(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4));
         return None();
     }},
    {"SetViewportPercentPositionAndSize:::::", {U, F, F, F, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // Left and width use the view's width, top and height its height. On a 1920 by 1080
             // view, 12.5, 25, 50 and 75 become 240, 270, 960 and 810.
             s.SetViewportPositionAndSize(w, a.Unsigned32(0), OfPercent(a.Float(1), v.width()),
                                          OfPercent(a.Float(2), v.height()),
                                          static_cast<uint32_t>(OfPercent(a.Float(3), v.width())),
                                          static_cast<uint32_t>(OfPercent(a.Float(4), v.height())));
         });
     }},
    {"GetViewportLeft:", {U}, [](V v, A a) { return Pixels(v, a, &KRTEngineServer::GetViewportLeft); }},
    {"GetViewportTop:", {U}, [](V v, A a) { return Pixels(v, a, &KRTEngineServer::GetViewportTop); }},
    {"GetViewportWidth:", {U}, [](V v, A a) { return Pixels(v, a, &KRTEngineServer::GetViewportWidth); }},
    {"GetViewportHeight:", {U}, [](V v, A a) { return Pixels(v, a, &KRTEngineServer::GetViewportHeight); }},
    {"GetViewportPercentLeft:", {U}, [](V v, A a) {
         return PercentOf(v, a, &KRTEngineServer::GetViewportLeft, v.width());
     }},
    {"GetViewportPercentTop:", {U}, [](V v, A a) {
         return PercentOf(v, a, &KRTEngineServer::GetViewportTop, v.height());
     }},
    {"GetViewportPercentWidth:", {U}, [](V v, A a) {
         return PercentOf(v, a, &KRTEngineServer::GetViewportWidth, v.width());
     }},
    {"GetViewportPercentHeight:", {U}, [](V v, A a) {
         return PercentOf(v, a, &KRTEngineServer::GetViewportHeight, v.height());
     }},
    {"GetViewportPriorityLevel:", {U}, [](V v, A a) {
         KRTEngineServer* s = Ready(v);
         // What the page calls the priority level is the engine server's z index, a float, so
         // levels between two whole numbers are possible.
         float out = -1;
         if (s == nullptr || s->GetViewportZIndex(v.handle(), a.Unsigned32(0), &out) != 0)
             return Num(-1);
         return Num(out);
     }},
    {"SetViewportPriorityLevel::", {U, F}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetViewportZIndex(w, a.Unsigned32(0), a.Float(1)); });
     }},
    {"GetViewportCameraID::", {U, U}, [](V v, A a) {
         KRTEngineServer* s = Ready(v);
         // Not ready is answered before the call because its value, 0, differs from the starting
         // value of out.
         if (s == nullptr)
             return Num(0);
         int32_t out = -1;
         s->GetViewportCameraId(v.handle(), a.Unsigned32(0), a.Unsigned32(1), &out);
         // The signed id is shown to the page as unsigned, so -1 appears as 4294967295. That is
         // also the answer when the call leaves out untouched, since its result code is not looked
         // at.
         return Num(static_cast<uint32_t>(out));
     }},
    {"SetViewportCameraID:::", {U, U, U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportCameraID(w, a.Unsigned32(0), a.Unsigned32(1), a.Unsigned32(2));
         });
     }},
    {"SetViewportRemoveBackgroundFlag::", {U, U}, [](V v, A a) {
         return ViewportFlag(v, a, &KRTEngineServer::SetViewportRemoveBackgroundFlag);
     }},
    {"SetViewportAutoRemoveOverlayBackgroundFlag::", {U, U}, [](V v, A a) {
         return ViewportFlag(v, a, &KRTEngineServer::SetViewportAutoRemoveOverlayBackgroundFlag);
     }},
    {"SetViewportActive::", {U, U}, [](V v, A a) { return ViewportFlag(v, a, &KRTEngineServer::SetViewportActive); }},
    {"SetViewportBorderActive::", {U, I}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportBorder(w, a.Unsigned32(0), a.Long(1) == 1 ? 1 : 0);
         });
     }},
    {"SetViewportBorderColor::::", {U, D, D, D}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             // The page counts colour parts from 0 to 255 and the engine server gets fractions:
             // 255 becomes 1 and 51 becomes about 0.2. FloatOf only keeps the result within the
             // float range and does not limit it to 1, so 510 is sent as 2.
             s.SetViewportBorderColor(w, a.Unsigned32(0), FloatOf(a.Double(1) / 255),
                                      FloatOf(a.Double(2) / 255), FloatOf(a.Double(3) / 255));
         });
     }},
    {"GenerateStationID:", {T}, [](V v, A a) {
         // Depends on the text alone; no view handle is passed. The page gets 0 when the engine is
         // not ready.
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) { s.GenerateStationID(a.Text(0).c_str(), &out); });
     }},
    {"SetViewportStationID::", {U, U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportStationID(w, a.Unsigned32(0), a.Unsigned32(1));
         });
     }},
    {"SetViewportChannelID::", {U, U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportChannelID(w, a.Unsigned32(0), a.Unsigned32(1));
         });
     }},
    {"SetViewportStationAndChannelID:::", {U, U, U}, [](V v, A a) {
         // This row and the commit row below both go through the view, in contrast to the two rows
         // above, which set a station or a channel directly on the engine server.
         v.SetViewportStationAndChannelID(a.Unsigned32(0), a.Unsigned32(1), a.Unsigned32(2));
         return None();
     }},
    {"CommitAllViewportStationAndChannelChanges", {}, [](V v, A) {
         v.CommitAllViewportStationAndChannelChanges();
         return None();
     }},
    {"SetViewportVideoInput:::", {U, U, T}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportVideoInput(w, a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str());
         });
     }},
    {"SetViewportAudioLevel:::", {U, U, L}, [](V v, A a) {
         // In 64 bits: level x 100 overflows 32 bits for large levels.
         const int64_t level = static_cast<int64_t>(a.Long(2)) * 100 - 10000;
         // The page's 100 becomes 0, 50 becomes -5000 and 0 becomes -10000. The clamp matters at
         // the far end: level 30000000 gives 2999990000, which is cut to 2147483647 where a bare
         // cast would not keep the value.
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) {
             s.SetViewportAudioLevel(w, a.Unsigned32(0), a.Unsigned32(1),
                                     static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX)));
         });
     }},
    {"CommitAllViewportVideoChanges", {}, [](V v, A) {
         // Takes no viewport number, so it applies to the view's handle as a whole.
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.CommitViewportVideoChanges(w); });
     }},
    {"GetVideoDuration:", {T}, [](V v, A a) { return VideoQuery(v, a, &KRTEngineServer::GetVideoDuration); }},
    {"GetVideoCurrentPosition:", {T}, [](V v, A a) {
         return VideoQuery(v, a, &KRTEngineServer::GetVideoCurrentPosition);
     }},
    {"PlayVideo:", {T}, [](V v, A a) { return Video(v, a, &KRTEngineServer::PlayVideo); }},
    {"PauseVideo:", {T}, [](V v, A a) { return Video(v, a, &KRTEngineServer::PauseVideo); }},
    {"SeekVideo::", {T, I64}, [](V v, A a) {
         // The position is read as 64 bits, the same width that VideoQuery uses for durations and
         // positions.
         if (KRTEngineServer* s = Ready(v))
             s->SeekVideo(a.Text(0).c_str(), a.Int64(1));
         return None();
     }},
    {"IsVideoPlaying:", {T}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             s.IsVideoPlaying(a.Text(0).c_str(), &out);
             // Reduces the engine server's answer to 0 or 1 before Id returns it, since out refers
             // to Id's own variable.
             out = out != 0 ? 1 : 0;
         });
     }},
    {"Import::", {U, T}, [](V v, A a) { return Num(v.Import(a.Unsigned32(0), a.Text(1))); }},
    {"Load::", {U, U}, [](V v, A a) { return Num(v.Load(a.Unsigned32(0), a.Unsigned32(1))); }},
    {"LoadToNewInstance:::", {U, U, T}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             // The new instance's id comes back through out, so the page can pass it to the rows
             // that take an instance number. An answer of 0 also covers an engine that is not
             // ready.
             s.Load(v.handle(), v.pipeNumber(), a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str(), &out);
         });
     }},
    {"GetInstanceIDBySceneID:::", {U, U, T}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             s.GenerateInstanceID(v.handle(), a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str(), &out);
         });
     }},
    {"GetInstanceIDBySceneIDAndAdditionalString:::", {U, U, T}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             // Makes the same engine call with the same arguments as GetInstanceIDBySceneID:::
             // above, which also takes the text. A change to one of the two rows most likely
             // belongs in the other as well.
             s.GenerateInstanceID(v.handle(), a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str(), &out);
         });
     }},
    {"TakeIn::::", {U, U, U, U}, [](V v, A a) {
         // Taking a scene in goes through the view, while taking it out below goes straight to the
         // engine server on the view's pipe.
         v.TakeIn(a.Unsigned32(0), a.Unsigned32(1), a.Unsigned32(2), a.Unsigned32(3));
         return None();
     }},
    {"TakeOut:::", {U, U, U}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.SceneTakeOut(w, p, a.Unsigned32(0), a.Unsigned32(1), a.Unsigned32(2));
         });
     }},
    {"Unload:", {U}, [](V v, A a) { return Instance(v, a, &KRTEngineServer::Unload); }},
    {"GetInstanceIDByStationAndChannel:::", {U, U, U}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             // Only looks the id up, so the handle is passed but no pipe.
             s.GetInstanceIDByStationAndChannel(v.handle(), a.Unsigned32(0), a.Unsigned32(1), a.Unsigned32(2), &out);
         });
     }},
    {"GetInstanceIDByViewport::", {U, U}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             s.GetInstanceIDByViewport(v.handle(), a.Unsigned32(0), a.Unsigned32(1), &out);
         });
     }},
    {"LoadExternalImage:::", {U, T, T}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             // Both texts are passed on even when empty; this row has no check such as the one in
             // SetStreamingScene:::.
             s.LoadExternalImage(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"StartDirector::", {U, T}, [](V v, A a) { return Director(v, a, &KRTEngineServer::StartDirector); }},
    {"StopDirector::", {U, T}, [](V v, A a) { return Director(v, a, &KRTEngineServer::StopDirector); }},
    {"ContinueDirector::", {U, T}, [](V v, A a) { return Director(v, a, &KRTEngineServer::ContinueDirector); }},
    {"ResetDirector::", {U, T}, [](V v, A a) { return Director(v, a, &KRTEngineServer::ResetDirector); }},
    {"ShowDirector:::", {U, T, F}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             // The third argument is a float, which neither the Director nor the Track shape can
             // carry, so the call is written out here.
             s.ShowDirector(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Float(2));
         });
     }},
    {"ReverseDirector:::", {U, T, U}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             // The last number goes through unchanged, so values other than 0 and 1 reach the
             // engine server too.
             s.ReverseDirector(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Unsigned32(2));
         });
     }},
    {"GetDirectorStartTime::", {U, T}, [](V v, A a) {
         return DirectorSeconds(v, a, &KRTEngineServer::GetDirectorStartTime);
     }},
    {"GetDirectorEndTime::", {U, T}, [](V v, A a) { return DirectorSeconds(v, a, &KRTEngineServer::GetDirectorEndTime); }},
    {"GetDirectorCurrentTime::", {U, T}, [](V v, A a) {
         return DirectorSeconds(v, a, &KRTEngineServer::GetDirectorCurrentTime);
     }},
    {"IsDirectorActive::", {U, T}, [](V v, A a) { return DirectorYesNo(v, a, &KRTEngineServer::IsDirectorActive); }},
    {"IsDirectorAutoStart::", {U, T}, [](V v, A a) {
         return DirectorYesNo(v, a, &KRTEngineServer::IsDirectorAutoStart);
     }},
    {"ShowDirectorTag:::", {U, T, T}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.ShowDirectorTag(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"PlayDirectorToTag:::", {U, T, T}, [](V v, A a) {
         // An empty director name or tag drops the call without telling the page.
         // ShowDirectorTag::: above has no such check and passes empty texts on.
         if (a.Text(1).empty() || a.Text(2).empty())
             return None();
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.PlayDirectorToTag(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"PlayDirectorToTime:::", {U, T, F}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.PlayDirectorToTime(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Float(2));
         });
     }},
    {"SetDirectorTagData::::", {U, T, T, T}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             // All three texts may be empty here, so the page can send empty data for a tag.
             s.SetDirectorTagData(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str(), a.Text(3).c_str());
         });
     }},
    {"GetAllDirectorName:", {U}, [](V v, A a) {
         // All names come back as one text. Only the instance number is needed, not the view's
         // handle.
         return TextAnswer(Ready(v), [&](KRTEngineServer& s, wchar_t** out) { s.GetAllDirectorName(a.Unsigned32(0), out); });
     }},
    {"GetInteractivityObject", {}, [](V v, A) {
         return TextAnswer(Ready(v), [&](KRTEngineServer& s, wchar_t** out) { s.GetInteractivityObject(v.handle(), out); });
     }},
    {"GetInteractivityFace", {}, [](V v, A) {
         // The starting value doubles as the answer for a view without an engine. Any is used in
         // place of Ready, so the engine server is asked even before it reports ready.
         int32_t out = -1;
         if (KRTEngineServer* s = Any(v))
             s->GetInteractivityFace(v.handle(), &out);
         return Num(out);
     }},
    {"GetInteractivityU", {}, [](V v, A) {
         // Starts from the engine server's own constant, so the page gets that number both without
         // an engine and when the call writes nothing. GetInteractivityV below works the same way.
         float out = KRTEngineServer::NOT_READY_TIME;
         if (KRTEngineServer* s = Any(v))
             s->GetInteractivityU(v.handle(), &out);
         return Num(out);
     }},
    {"GetInteractivityV", {}, [](V v, A) {
         float out = KRTEngineServer::NOT_READY_TIME;
         if (KRTEngineServer* s = Any(v))
             s->GetInteractivityV(v.handle(), &out);
         return Num(out);
     }},
    {"SetControlChannelData:::", {U, T, TN}, [](V v, A a) {
         // An empty channel name or value is dropped here, so this row cannot set a channel to an
         // empty text. SetVariable:::: has no such check and can send one.
         if (a.Text(1).empty() || a.Text(2).empty())
             return None();
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.SetControlChannelData(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"GetControlChannelData::", {U, T}, [](V v, A a) {
         // Reading a control channel uses Any, so it does not wait for the engine to be ready,
         // while setting one through QueueP does.
         return TextAnswer(Any(v), [&](KRTEngineServer& s, wchar_t** out) {
             s.GetControlChannelData(a.Unsigned32(0), a.Text(1).c_str(), out);
         });
     }},
    {"GetControlChannelNameList:", {U}, [](V v, A a) {
         return TextAnswer(Any(v), [&](KRTEngineServer& s, wchar_t** out) {
             s.GetControlChannelNameList(a.Unsigned32(0), out);
         });
     }},
    {"LoadPlaylist::::", {U, T, D, D}, [](V v, A a) {
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) {
             // The third argument arrives as a double, is cut to a whole signed 32-bit number and
             // then converted to unsigned: 2.9 is sent as 2, and anything above 2147483647 is sent
             // as 2147483647. FloatOf keeps the fourth within the float range.
             s.LoadPlaylist(v.handle(), v.pipeNumber(), a.Unsigned32(0), a.Text(1).c_str(),
                            static_cast<uint32_t>(Saturated(a.Double(2))),
                            FloatOf(a.Double(3)), &out);
         });
     }},
    {"PlaylistNext::", {U, U}, [](V v, A a) { return Track(v, a, &KRTEngineServer::PlaylistNext); }},
    {"PlaylistPrevious::", {U, U}, [](V v, A a) { return Track(v, a, &KRTEngineServer::PlaylistPrevious); }},
    {"Start:", {U}, [](V v, A a) { return Instance(v, a, &KRTEngineServer::Start); }},
    {"Stop:", {U}, [](V v, A a) { return Instance(v, a, &KRTEngineServer::Stop); }},
    {"Continue:", {U}, [](V v, A a) { return Instance(v, a, &KRTEngineServer::Continue); }},
    {"Reset:", {U}, [](V v, A a) { return Instance(v, a, &KRTEngineServer::Reset); }},
    {"Show::", {U, F}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) { s.Show(w, p, a.Unsigned32(0), a.Float(1)); });
     }},
    {"SetReverse::", {U, U}, [](V v, A a) { return Track(v, a, &KRTEngineServer::SetReverse); }},
    {"SetPerformanceMeterActive:", {U}, [](V v, A a) {
         // Only 1 counts as on. The result is kept in a local so that the view and the engine
         // server are given the same state.
         const bool on = a.Unsigned32(0) == 1;
         // The view is told before the ready check inside QueueW, so it learns the setting even
         // when the engine server is not called.
         v.setPerformanceMeter(on);
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.TogglePerformanceMeter(w, on ? 1 : 0); });
     }},
    {"SetDisplayStreaming:", {U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetDisplayStreaming(w, a.Unsigned32(0)); });
     }},
    {"SetDisplayDownloading:", {U}, [](V v, A a) {
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetDisplayDownloading(w, a.Unsigned32(0)); });
     }},
    {"SetDownloadingScene::::", {U, T, T, T}, [](V v, A a) {
         // All three texts must be filled; one empty text drops the whole call, and the page gets
         // the same empty result as on success.
         if (a.Text(1).empty() || a.Text(2).empty() || a.Text(3).empty())
             return None();
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.SetDownloadingScene(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str(), a.Text(3).c_str());
         });
     }},
    {"SetStreamingScene:::", {U, T, T}, [](V v, A a) {
         if (a.Text(1).empty() || a.Text(2).empty())
             return None();
         // Reached only with both texts filled. As elsewhere in QueueP, nothing is kept for later
         // if the engine is not ready, so the page would have to call again.
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             s.SetStreamingScene(w, p, a.Unsigned32(0), a.Text(1).c_str(), a.Text(2).c_str());
         });
     }},
    {"SetVariable::::", {U, U, T, TN}, [](V v, A a) {
         return QueueP(v, [&](KRTEngineServer& s, krtHwnd w, uint32_t p) {
             // The value is declared TN, so the page may give a number, which is passed as text.
             // GetVariable::: also answers with text, so a page that needs a number must convert
             // it.
             s.SetVariable(w, p, a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str(), a.Text(3).c_str());
         });
     }},
    {"GetVariable:::", {U, U, T}, [](V v, A a) {
         return TextAnswer(Ready(v), [&](KRTEngineServer& s, wchar_t** out) {
             s.GetVariable(v.handle(), a.Unsigned32(0), a.Unsigned32(1), a.Text(2).c_str(), out);
         });
     }},
    {"Log:", {T}, [](V v, A a) {
         // Logging takes no view handle, so the row tests Ready itself and does without QueueW.
         // Messages sent before the engine is ready are dropped.
         if (KRTEngineServer* s = Ready(v))
             s->ConsoleLog(a.Text(0).c_str());
         return None();
     }},
    {"SetConsoleActive:", {U}, [](V v, A a) {
         if (KRTEngineServer* s = Ready(v))
             s->SetConsoleActive(a.Unsigned32(0));
         return None();
     }},
    {"GetDeviceCap", {}, [](V v, A) {
         // Describes no particular view: the lambda captures nothing and passes no handle.
         return TextAnswer(Ready(v), [](KRTEngineServer& s, wchar_t** out) { s.GetDeviceCap(out); });
     }},
    {"SetWindowColor:::", {I, I, I}, [](V v, A a) {
         // Each colour part is held to 0 to 255 before it is narrowed to one byte. Without the
         // clamp, 300 would wrap to 44; with it, 300 becomes 255 and -5 becomes 0.
         const auto part = [&](size_t i) { return static_cast<uint8_t>(std::clamp(a.Long(i), 0, 255)); };
         return QueueW(v, [&](KRTEngineServer& s, krtHwnd w) { s.SetWindowColor(w, part(0), part(1), part(2)); });
     }},
    {"GetFPS", {}, [](V v, A) {
         // Takes no handle, so the answer is not tied to this view. It is 0 while the engine is
         // not ready.
         return Id(v, 0, [&](KRTEngineServer& s, uint32_t& out) { s.GetFPS(&out); });
     }},
    {"GetVersion", {}, [](V v, A) -> R {
         // Comes from the host's bundle settings, so it is answered without an engine. A missing
         // version gives an empty result, not an empty text. The lambda states its return type
         // because its two return statements have different types, which automatic deduction would
         // reject.
         const auto version = v.host().BundleSettings().version;
         if (!version)
             return None();
         return KRTMacPageValue{*version};
     }},
    {"GetActiveViewport", {}, [](V v, A) { return Num(v.lastViewportSelect()); }},
    {"GetMouseX", {}, [](V v, A) { return Num(v.mouseX()); }},
    {"GetMouseY", {}, [](V v, A) { return Num(v.mouseY()); }},
    {"GetPercentMouseX", {}, [](V v, A) { return Num(static_cast<float>(Percent(v.mouseX(), v.width()))); }},
    {"GetPercentMouseY", {}, [](V v, A) { return Num(Percent(v.mouseY(), v.height())); }},
};

} // namespace

namespace SafariPluginMethods {

// Both accessors hand out references to tables built during static initialization. Code in another
// source file must not call them from its own static initializers, as the order between files is
// not fixed and the table might not exist yet.
const std::vector<std::string>& ExposedSelectors() { return kExposed; }
const std::vector<SafariPluginMethod>& Operations() { return kOperations; }

} // namespace SafariPluginMethods
