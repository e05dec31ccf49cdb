// The render engine's hot paths against what they cannot beat:
// - FullFrame1000: update and draw of an animated 1,000-container scene, against replaying
//   with raw GL calls, on the same context, exactly the GL calls one frame of ours issued
//   (recorded once by a thin layer over libepoxy's entry points);
// - UpdatePassPerContainer: the update pass over the same tree, against a bare loop-based
//   walk doing one 4x4 multiply per node;
// - ParticleUpdate10000: one emitter step, sort and buffer building for 10,000 particles,
//   against a memcpy of the buffer size.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderTestScene.h"

#include "KRTError.h"
#include "math/KRT_Matrix.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_Particle.h"
#include "render/KRT_RenderEngine.h"
#include "render/KRT_UpdateVisitor.h"
#include "render/RenderNodePool.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"
#include "RenderingBenchMain.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Recording GL calls through libepoxy and replaying them with the raw entry points.
// ---------------------------------------------------------------------------------------
namespace glreplay {

// Set for each entry point in the KRT_BENCH_GL_HOOKS table and acted on in HookImpl::Record. The
// Copy kinds are for arguments that may point at a caller's temporary: the values are saved during
// recording, because the pointer may dangle by the time of replay. A new kind needs its own branch
// in Record, where a call with two or more arguments otherwise ends up in the by-name case.
enum class Kind {
    Plain,      // replayed as recorded; pointers (arrays, indices) stay valid with the scene
    CopyMatrix, // last argument: 16 floats
    CopyPlane,  // last argument: 4 doubles
    CopyByName, // last argument: as many floats as the parameter name before it takes
    Query,      // answers something; not a draw call or state change, not replayed
    Forbidden,  // creates, deletes or uploads: must not happen in a steady frame
};

// One GL call with its signature erased, so that calls of different types fit in one vector. The
// words in args mean nothing by themselves; only the function in replay, made from the same
// signature, can turn them back into arguments. The array must hold the widest signature in the
// hook table, and the nine arguments of glTexImage2D fit in its ten words.
struct Call {
    void (*replay)(const Call&) = nullptr;
    std::array<uint64_t, 10> args{};
};

// Must outlive any replay and must not be replayed through a copy of itself, because recorded
// calls hold addresses of elements in copies.
struct Recording {
    std::vector<Call> calls;
    // A deque because emplace_back leaves its existing elements where they are. A vector would
    // move them when it grows and break the addresses already stored in calls. Sixteen floats are
    // 64 bytes, enough for the largest argument saved, a 4x4 matrix.
    std::deque<std::array<float, 16>> copies;
    // Names of Forbidden calls in the order they happened. Such calls are not stored for replay,
    // so a recording with entries here is incomplete and BM_FullFrameReference refuses to time it.
    std::vector<std::string> forbidden;
    size_t queries = 0;
};

// Null means that the wrappers only forward. Recorder points it at its recording while it lives,
// and every HookImpl reads it.
Recording* g_recording = nullptr;

// Floating-point values keep their bit pattern instead of being converted: 1.0f is stored as
// 0x3F800000, and 0.5f does not become 0. Signed integers are sign-extended, so -1 fills all 64
// bits and Unpack narrows it back to -1.
template <typename T> uint64_t Pack(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<uint32_t>(value);
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<uint64_t>(value);
    else
        return static_cast<uint64_t>(value);
}

// Inverse of Pack, and correct only when T is the type that was packed. HookImpl guarantees this
// by using the same parameter pack A for both.
template <typename T> T Unpack(uint64_t word) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(static_cast<uint32_t>(word));
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<double>(word);
    else
        return static_cast<T>(word);
}

// Gives the length of the vector behind a glLightfv, glMaterialfv, glTexEnvfv or glTexGenfv call.
// Too large a count would read past the caller's array, and too small a one would replay zeros for
// the missing values. A name that takes one or three floats therefore has to be listed before it
// is used by the engine.
size_t FloatsForName(GLenum name) {
    switch (name) {
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
        return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
    case GL_SHININESS:
    case GL_TEXTURE_ENV_MODE:
    case GL_TEXTURE_GEN_MODE:
    case GL_LIGHT_MODEL_TWO_SIDE:
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
    case GL_LIGHT_MODEL_COLOR_CONTROL:
        return 1;
    // Colours, light positions and texture generation planes have four components and need no
    // entry.
    default:
        return 4;
    }
}

// Left undefined on purpose of the type check: only the specialisation for function pointers
// exists, so a slot of another type does not compile.
template <auto* Slot, typename F> struct HookImpl;

// The address of the slot is part of the type, so each entry point has its own statics even where
// signatures are equal. glEnable and glDisable both take one GLenum, and keyed by signature alone
// they would share a single s_real.
template <auto* Slot, typename R, typename... A> struct HookImpl<Slot, R (*)(A...)> {
    using Fn = R (*)(A...);
    // The address from eglGetProcAddress. Remove leaves it set, because Replay still calls through
    // it after the Recorder is gone.
    static inline Fn s_real = nullptr;
    static inline const char* s_name = nullptr;
    static inline Kind s_kind = Kind::Plain;

    // Looks up the real function first and redirects the slot only if there is one. Wrapper calls
    // s_real without a check, so it must not become reachable while s_real is null.
    static void Install(const char* name, Kind kind) {
        s_name = name;
        s_kind = kind;
        s_real = reinterpret_cast<Fn>(eglGetProcAddress(name));
        if (s_real)
            *Slot = &Wrapper;
    }
    // Puts the looked-up address into the slot, not the value the slot had before Install. Later
    // calls through libepoxy then go straight to that function. A slot that was never redirected
    // is left alone.
    static void Remove() {
        if (s_real)
            *Slot = s_real;
    }

    // Has exactly the slot's signature, so callers notice no difference. Recording comes before
    // the real call, while the memory behind the arguments still holds what the caller passed.
    static R Wrapper(A... args) {
        if (g_recording)
            Record(args...);
        return s_real(args...);
    }

    static void Record(A... args) {
        Recording& r = *g_recording;
        // A query is only counted. Replaying it would write its answer through a pointer of the
        // recorded caller, which may be a local variable that no longer exists.
        if (s_kind == Kind::Query) {
            ++r.queries;
            return;
        }
        if (s_kind == Kind::Forbidden) {
            r.forbidden.emplace_back(s_name);
            return;
        }
        Call call;
        call.replay = &Replay;
        // The fold over the comma operator runs from left to right, so args[0] is the first
        // argument, and Invoke can use the same index for the same parameter.
        size_t i = 0;
        ((call.args[i++] = Pack(args)), ...);
        constexpr size_t n = sizeof...(A);
        // The branch is chosen at compile time because the code reads args[n - 2], an index that
        // would wrap around for a call with a single argument.
        if constexpr (n >= 2) {
            if (s_kind != Kind::Plain) {
                // For glLightfv(light, pname, params) the name is args[1] and the pointer args[2]:
                // GL_SPOT_DIRECTION gives 3 floats, so 12 bytes are copied. glClipPlane has no
                // such name and always takes 4 doubles, 32 bytes.
                size_t bytes = 0;
                if (s_kind == Kind::CopyMatrix)
                    bytes = 16 * sizeof(float);
                else if (s_kind == Kind::CopyPlane)
                    bytes = 4 * sizeof(double);
                else
                    bytes = FloatsForName(static_cast<GLenum>(call.args[n - 2])) * sizeof(float);
                auto& copy = r.copies.emplace_back();
                std::memcpy(copy.data(), reinterpret_cast<const void*>(call.args[n - 1]), bytes);
                // The stored call now refers to the saved values, and what the caller does with
                // its own array afterwards no longer matters.
                call.args[n - 1] = reinterpret_cast<uintptr_t>(copy.data());
            }
        } else if constexpr (n == 1) {
            // Serves glLoadMatrixf and glMultMatrixf, whose only argument is the matrix: 16 floats
            // of 4 bytes make the 64 bytes.
            if (s_kind == Kind::CopyMatrix) {
                auto& copy = r.copies.emplace_back();
                std::memcpy(copy.data(), reinterpret_cast<const void*>(call.args[0]), 64);
                call.args[0] = reinterpret_cast<uintptr_t>(copy.data());
            }
        }
        r.calls.push_back(call);
    }

    // The index sequence pairs each stored word with its parameter type: for glTranslatef the
    // indices 0, 1 and 2 each unpack a float.
    static void Replay(const Call& call) { Invoke(call, std::index_sequence_for<A...>{}); }
    template <size_t... I> static void Invoke(const Call& call, std::index_sequence<I...>) {
        // Calls the real function directly instead of the slot, so a replay bears no wrapper cost
        // and cannot record itself. A return value is dropped.
        s_real(Unpack<A>(call.args[I])...);
    }
};

// Derives the signature from the slot itself, so the table below needs to give only a name and a
// kind.
template <auto* Slot> using Hook = HookImpl<Slot, std::remove_pointer_t<decltype(Slot)>>;

// Recorder expands this one list twice, to install and to remove, so the two cannot drift apart.
// When the engine starts to use another GL function it needs an entry here: a call outside the
// list still reaches GL but is missing from the recording, and the reference would then replay
// less work than the frame did.
#define KRT_BENCH_GL_HOOKS(X)                                                                      \
    X(glAlphaFunc, Plain)                                                                          \
    X(glAttachShader, Forbidden)                                                                   \
    X(glBegin, Plain)                                                                              \
    X(glBindBuffer, Plain)                                                                         \
    X(glBindFramebuffer, Plain)                                                                    \
    X(glBindFramebufferEXT, Plain)                                                                 \
    X(glBindRenderbufferEXT, Plain)                                                                \
    X(glBindTexture, Plain)                                                                        \
    X(glBlendEquation, Plain)                                                                      \
    X(glBlendFunc, Plain)                                                                          \
    X(glBufferData, Forbidden)                                                                     \
    X(glCheckFramebufferStatusEXT, Query)                                                          \
    X(glClear, Plain)                                                                              \
    X(glClearColor, Plain)                                                                         \
    X(glClearDepth, Plain)                                                                         \
    X(glClearStencil, Plain)                                                                       \
    X(glClipPlane, CopyPlane)                                                                      \
    X(glColor4f, Plain)                                                                            \
    X(glColor4ub, Plain)                                                                           \
    X(glColorMask, Plain)                                                                          \
    X(glColorPointer, Plain)                                                                       \
    X(glCompileShader, Forbidden)                                                                  \
    X(glCompressedTexImage2D, Forbidden)                                                           \
    X(glCreateProgram, Forbidden)                                                                  \
    X(glCreateShader, Forbidden)                                                                   \
    X(glDeleteBuffers, Forbidden)                                                                  \
    X(glDeleteFramebuffersEXT, Forbidden)                                                          \
    X(glDeleteProgram, Forbidden)                                                                  \
    X(glDeleteRenderbuffersEXT, Forbidden)                                                         \
    X(glDeleteShader, Forbidden)                                                                   \
    X(glDeleteTextures, Forbidden)                                                                 \
    X(glDepthFunc, Plain)                                                                          \
    X(glDepthMask, Plain)                                                                          \
    X(glDisable, Plain)                                                                            \
    X(glDisableClientState, Plain)                                                                 \
    X(glDrawArrays, Plain)                                                                         \
    X(glDrawElements, Plain)                                                                       \
    X(glEnable, Plain)                                                                             \
    X(glEnableClientState, Plain)                                                                  \
    X(glEnd, Plain)                                                                                \
    X(glFinish, Plain)                                                                             \
    X(glFlush, Plain)                                                                              \
    X(glFramebufferRenderbufferEXT, Forbidden)                                                     \
    X(glFramebufferTexture2DEXT, Forbidden)                                                        \
    X(glFrontFace, Plain)                                                                          \
    X(glGenBuffers, Forbidden)                                                                     \
    X(glGenFramebuffersEXT, Forbidden)                                                             \
    X(glGenRenderbuffersEXT, Forbidden)                                                            \
    X(glGenTextures, Forbidden)                                                                    \
    X(glGetBufferParameteriv, Query)                                                               \
    X(glGetError, Query)                                                                           \
    X(glGetFloatv, Query)                                                                          \
    X(glGetIntegerv, Query)                                                                        \
    X(glGetProgramInfoLog, Query)                                                                  \
    X(glGetProgramiv, Query)                                                                       \
    X(glGetShaderInfoLog, Query)                                                                   \
    X(glGetShaderiv, Query)                                                                        \
    X(glGetString, Query)                                                                          \
    X(glGetStringi, Query)                                                                         \
    X(glGetUniformLocation, Query)                                                                 \
    X(glIsBuffer, Query)                                                                           \
    X(glIsEnabled, Query)                                                                          \
    X(glLightModelf, Plain)                                                                        \
    X(glLightf, Plain)                                                                             \
    X(glLightfv, CopyByName)                                                                       \
    X(glLineWidth, Plain)                                                                          \
    X(glLinkProgram, Forbidden)                                                                    \
    X(glLoadIdentity, Plain)                                                                       \
    X(glLoadMatrixf, CopyMatrix)                                                                   \
    X(glMapBuffer, Forbidden)                                                                      \
    X(glMaterialf, Plain)                                                                          \
    X(glMaterialfv, CopyByName)                                                                    \
    X(glMatrixMode, Plain)                                                                         \
    X(glMultMatrixf, CopyMatrix)                                                                   \
    X(glNormal3f, Plain)                                                                           \
    X(glNormalPointer, Plain)                                                                      \
    X(glOrtho, Plain)                                                                              \
    X(glPixelStorei, Plain)                                                                        \
    X(glPolygonMode, Plain)                                                                        \
    X(glPopAttrib, Plain)                                                                          \
    X(glPopMatrix, Plain)                                                                          \
    X(glPushAttrib, Plain)                                                                         \
    X(glPushMatrix, Plain)                                                                         \
    X(glReadPixels, Forbidden)                                                                     \
    X(glRenderbufferStorageEXT, Forbidden)                                                         \
    X(glRotatef, Plain)                                                                            \
    X(glScalef, Plain)                                                                             \
    X(glScissor, Plain)                                                                            \
    X(glShadeModel, Plain)                                                                         \
    X(glShaderSource, Forbidden)                                                                   \
    X(glStencilFunc, Plain)                                                                        \
    X(glStencilMask, Plain)                                                                        \
    X(glStencilOp, Plain)                                                                          \
    X(glTexCoord2f, Plain)                                                                         \
    X(glTexCoordPointer, Plain)                                                                    \
    X(glTexEnvfv, CopyByName)                                                                      \
    X(glTexEnvi, Plain)                                                                            \
    X(glTexGenfv, CopyByName)                                                                      \
    X(glTexGeni, Plain)                                                                            \
    X(glTexImage2D, Forbidden)                                                                     \
    X(glTexParameteri, Plain)                                                                      \
    X(glTexSubImage2D, Forbidden)                                                                  \
    X(glTranslatef, Plain)                                                                         \
    X(glUniform1f, Plain)                                                                          \
    X(glUniform1i, Plain)                                                                          \
    X(glUnmapBuffer, Forbidden)                                                                    \
    X(glUseProgram, Plain)                                                                         \
    X(glVertex2f, Plain)                                                                           \
    X(glVertex3f, Plain)                                                                           \
    X(glVertexPointer, Plain)                                                                      \
    X(glViewport, Plain)

// Wraps every entry point the engine uses while it lives; the context must be current.
class Recorder {
public:
    // Sets g_recording only after all hooks are in place, so a recording starts with the full set
    // of wrappers.
    explicit Recorder(Recording& recording) {
// The name may appear only next to # or ##. The epoxy headers define names such as glClear as
// macros for epoxy_glClear, and these two operators keep the argument from being expanded first.
// That way the string is "glClear", as eglGetProcAddress expects, and the slot is epoxy_glClear.
#define KRT_INSTALL(name, kind) Hook<&epoxy_##name>::Install(#name, Kind::kind);
        KRT_BENCH_GL_HOOKS(KRT_INSTALL)
#undef KRT_INSTALL
        g_recording = &recording;
    }
    // Recording stops before the slots are restored, the reverse of the constructor's order.
    ~Recorder() {
        g_recording = nullptr;
#define KRT_REMOVE(name, kind) Hook<&epoxy_##name>::Remove();
        KRT_BENCH_GL_HOOKS(KRT_REMOVE)
#undef KRT_REMOVE
    }
    // A copy's destructor would take out the hooks and clear g_recording while the first object
    // was still recording.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

// Runs the calls in recorded order, which matters because GL is a state machine and each draw
// depends on the calls before it. The context of the recording must be current. Arrays passed by
// Plain pointers are read again now, so the scene that owns them must still be alive.
void Replay(const Recording& recording) {
    for (const Call& call : recording.calls)
        call.replay(call);
}

} // namespace glreplay

// ---------------------------------------------------------------------------------------
// The scene: a root, 9 groups and 990 quads (one in ten translucent), all turning.
// ---------------------------------------------------------------------------------------
constexpr int kGroups = 9;
constexpr int kLeavesPerGroup = 110;
constexpr int kContainers = 1 + kGroups + kGroups * kLeavesPerGroup;
// Ties the tree's shape to the 1,000 in the benchmark names: 1 + 9 + 9 * 110. kContainers is also
// the item count of the update benchmarks.
static_assert(kContainers == 1000);
constexpr int kWidth = 320;
constexpr int kHeight = 180;

using quelm::test::Colour;
using quelm::test::Quad;
using quelm::test::ScenePlayer;
using quelm::test::Transform;

// Three parallel vectors: index i means the same node in each of them. A parent comes before its
// children, and siblings appear in the order in which they are linked.
struct SceneSet {
    std::shared_ptr<KRT_Scene> scene;
    std::vector<std::shared_ptr<KRT_Container>> containers; // tree order, root first
    std::vector<std::shared_ptr<KRT_TransformationFGL>> transforms;
    std::vector<int> parents; // index into containers, -1 for the root

    // What an animation channel would write each frame: every container turns.
    void Animate(int frame) {
        // The angles depend only on the frame number and the index, so both sides of a comparison
        // write the same values for the same frame. In frame 4 the node with index 10 gets 4 + 10
        // % 7 = 7.
        const float angle = static_cast<float>(frame % 360);
        for (size_t i = 0; i < transforms.size(); ++i) {
            transforms[i]->SetRotation({0.0f, 0.0f, angle + static_cast<float>(i % 7)});
            // Raised on every transform, not just on the root, so that each frame asks for the
            // whole tree's matrices to be rebuilt.
            transforms[i]->SetRecomputeTransformationMatrixFlag(true);
        }
    }
};

SceneSet MakeScene() {
    SceneSet set;
    set.scene = quelm::test::OrthographicScene(quelm::test::SceneLight::Front);

    // Appends to all three vectors together, which keeps them parallel. It does not link the
    // container into the tree; the loops below do that through SetChild and SetNext.
    auto add = [&](KRT_Vector3D position, int parent) {
        auto c = std::make_shared<KRT_Container>();
        set.transforms.push_back(Transform(position));
        c->SetTransformation(set.transforms.back());
        set.containers.push_back(c);
        set.parents.push_back(parent);
        return c;
    };
    auto root = add(KRT_Vector3D::ZERO, -1);
    std::shared_ptr<KRT_Container> previousGroup;
    for (int g = 0; g < kGroups; ++g) {
        // Read before add, because the group is appended at exactly this position. The first group
        // gets index 1 and the second 112, after the root, one group and its 110 leaves.
        const int groupIndex = static_cast<int>(set.containers.size());
        // Spreads the groups evenly around the centre: x runs from -320 for g = 0 to 320 for g =
        // 8.
        auto group = add({-320.0f + 80.0f * static_cast<float>(g), 0.0f, 0.0f}, 0);
        if (previousGroup)
            previousGroup->SetNext(group);
        else
            root->SetChild(group);
        previousGroup = group;
        // Starts empty for each group, so the first leaf becomes the group's child and the rest
        // are chained as its siblings.
        std::shared_ptr<KRT_Container> previousLeaf;
        for (int l = 0; l < kLeavesPerGroup; ++l) {
            // Leaves are 4 units apart but quads are made with 6 by 6, so neighbours overlap in y;
            // z steps through 0 to 9 to put them at different depths.
            const float y = -200.0f + 4.0f * static_cast<float>(l);
            const float z = static_cast<float>(l % 10);
            auto leaf = add({0.0f, y, z}, groupIndex);
            leaf->SetDrawableObject(Quad(6.0f, 6.0f));
            // True for l = 9, 19 and so on up to 109: 11 leaves per group and 99 in the scene, all
            // at z = 9.
            const bool translucent = l % 10 == 9;
            leaf->SetColor(Colour(static_cast<float>(g) / kGroups, static_cast<float>(l % 11) / 10,
                                  0.5f, translucent ? 0.5f : 1.0f));
            if (previousLeaf)
                previousLeaf->SetNext(leaf);
            else
                group->SetChild(leaf);
            previousLeaf = leaf;
        }
    }
    set.scene->SetContainer(root);
    return set;
}

// One engine with an offscreen window for the whole program: its graphics device makes
// the window's context (the hostkit layer) current.
struct Stage {
    // Members are built in this order and destroyed in reverse, so the engine goes before the
    // window it draws into, and the log outlasts everything else here.
    KRTError log;
    KRT_RenderWindow window{0, 0, kWidth, kHeight};
    KRT_RenderViewport viewport;
    std::shared_ptr<ScenePlayer> player = std::make_shared<ScenePlayer>();
    std::unique_ptr<KRT_RenderEngine> engine = std::make_unique<KRT_RenderEngine>();
    SceneSet set = MakeScene();
    // Stays false if any step of the constructor fails. The benchmarks that need the engine or GL
    // check it first and skip themselves.
    bool ready = false;

    Stage() {
        // Init reports success as 1. The window is activated only after that, and an early return
        // leaves the object valid but not ready.
        if (engine->Init() != 1 || !engine->ActiveRenderWindow(window, window))
            return;
        viewport.SetSize(kWidth, kHeight);
        viewport.SetActive(true);
        viewport.SetPlayableObject(1, player);
        player->m_scenes = {set.scene};
        // glGetError needs a current context, so this has to follow the activation of the window
        // above.
        ready = glGetError() == GL_NO_ERROR;
    }
    ~Stage() {
        // Takes the scene away from the player while the engine still exists. The scene itself
        // lives on in set until the members are destroyed, after the engine and the window have
        // been released.
        player->m_scenes.clear();
        engine->Release();
        engine->ReleaseRenderWindow(window);
    }

    // Used for both the timed and the recorded frame, so the reference replays what this very path
    // issues. It does not wait for the GPU; callers that measure time add glFinish.
    void Frame() {
        engine->BeginRender();
        engine->RenderRenderViewport(window, viewport, 0);
        engine->EndRender();
    }
};

// Built on the first call and kept until the program ends. All benchmarks that use it share one
// scene, so each finds the rotations left by the one before.
Stage& GetStage() {
    static Stage stage;
    return stage;
}

// ---------------------------------------------------------------------------------------
// FullFrame1000
// ---------------------------------------------------------------------------------------
void BM_FullFrameOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The same warm frames as the reference: resources exist and the driver has compiled
    // its state variants before the clock starts.
    int frame = 0;
    // Draws frames 1 to 4, so the clock starts with frame 5. The reference gets to the same point
    // with three warm frames and a recorded fourth.
    while (frame < 4) {
        stage.set.Animate(++frame);
        stage.Frame();
    }
    // Completes the warm frames, so that their remaining work is not charged to the first timed
    // iteration.
    glFinish();
    for (auto _ : state) {
        stage.set.Animate(++frame);
        stage.Frame();
        // GL may queue commands and return early. Waiting here makes each iteration include the
        // drawing, as it does in the reference.
        glFinish();
    }
    // Checked once after the loop, which keeps the query out of the measured time. GL holds an
    // error until it is read, so one from an earlier iteration still shows up here.
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    // The target for this time divided by the reference's. It is only a label; no code here
    // enforces it.
    state.SetLabel("goal<=1.15");
}

void BM_FullFrameReference(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // Warm frames first, so that resources exist and the recorded frame is a steady one.
    for (int frame = 1; frame <= 3; ++frame) {
        stage.set.Animate(frame);
        stage.Frame();
    }
    // Declared outside the block below because the replayed calls point into its copies until the
    // loop ends.
    glreplay::Recording recording;
    stage.set.Animate(4);
    {
        // The hooks last for this one frame. They are gone before timing starts, and the replay
        // works without them because each HookImpl keeps its real function.
        glreplay::Recorder recorder(recording);
        stage.Frame();
    }
    glFinish();
    // A steady frame must not create, delete or upload anything. If it did, those calls would be
    // missing from the replay and the comparison would favour the reference, so it stops here and
    // names the first one.
    if (!recording.forbidden.empty()) {
        state.SkipWithError(("a steady frame called " + recording.forbidden.front()).c_str());
        return;
    }
    int frame = 4;
    for (auto _ : state) {
        // The same scene writes as ours, so only the rendering differs.
        stage.set.Animate(++frame);
        // Replays frame 4 each time: the saved matrices do not follow Animate, so the amount of GL
        // work stays the same from one iteration to the next.
        glreplay::Replay(recording);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    // Shows how much one iteration replays. The queries are listed apart because our frame pays
    // for them and the replay does not.
    state.counters["gl_calls_per_frame"] = static_cast<double>(recording.calls.size());
    state.counters["gl_queries_per_frame"] = static_cast<double>(recording.queries);
}

// ---------------------------------------------------------------------------------------
// UpdatePassPerContainer
// ---------------------------------------------------------------------------------------
void BM_UpdatePassOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // Separate pools, so the pass can fill them without touching the engine's own. They are
    // declared before the visitor, which gets their addresses, and so outlive it.
    RenderNodePool opaque, transparent, mask;
    opaque.Init(KRT_RenderEngine::OPAQUE_POOL_SIZE, RenderNodeOpaqueSortCompareFunction);
    transparent.Init(KRT_RenderEngine::TRANSPARENT_POOL_SIZE,
                     RenderNodeTransparentSortCompareFunction);
    mask.Init(KRT_RenderEngine::MASK_POOL_SIZE, RenderNodeTransparentSortCompareFunction);
    KRT_UpdateLocalDataFGLVisitor visitor(stage.engine->GetGraphics(), &opaque, &transparent,
                                          &mask);
    visitor.SetCurrentRenderViewport(&stage.viewport);
    visitor.Resize(0, 0, kWidth, kHeight);
    int frame = 0;
    for (auto _ : state) {
        stage.set.Animate(++frame);
        // Empties the pools before each pass. Without this the nodes of one iteration would pile
        // up on those of the last, although the pools are set up with a fixed size.
        opaque.SetCount(0);
        transparent.SetCount(0);
        mask.SetCount(0);
        stage.set.scene->Accept(visitor);
        // Uses a result of the traversal, so the compiler cannot treat the pass as having no
        // effect.
        benchmark::DoNotOptimize(opaque.GetCount());
    }
    // Done once after the loop, so that the cost of letting go of the nodes is not measured.
    opaque.DropReferences();
    transparent.DropReferences();
    mask.DropReferences();
    // Lets the library report a rate per container, which can be compared directly with the
    // reference.
    state.SetItemsProcessed(state.iterations() * kContainers);
}

// The same tree as flat nodes (first child and next sibling), walked with an explicit
// stack: world = local * parent world (row vectors).
struct BareNode {
    KRT_Matrix local = KRT_Matrix::IDENTITY;
    KRT_Matrix world = KRT_Matrix::IDENTITY;
    // An index into the same vector, with -1 for none, which is what ends the loops of the walk.
    int child = -1;
    int next = -1;
};

// Needs no check of ready: it reads only positions and parent indices from the set and makes no GL
// calls itself.
void BM_UpdatePassReference(benchmark::State& state) {
    Stage& stage = GetStage();
    const SceneSet& set = stage.set;
    std::vector<BareNode> nodes(set.containers.size());
    // Remembers the last child linked under each parent, so that a new sibling is appended without
    // walking the chain.
    std::vector<int> lastChild(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const KRT_Vector3D p = set.transforms[i]->GetPosition();
        nodes[i].local = KRT_Matrix::IDENTITY;
        // With row vectors the translation sits in the last row, elements 12 to 14. Rotation is
        // left out: a 4x4 multiply costs the same whatever the matrix holds.
        nodes[i].local[12] = p.x;
        nodes[i].local[13] = p.y;
        nodes[i].local[14] = p.z;
        const int parent = set.parents[i];
        if (parent < 0)
            continue;
        // The first child hangs on the parent, later ones on the sibling before them. Group 1
        // becomes nodes[0].child, and group 112 then becomes nodes[1].next.
        if (lastChild[parent] < 0)
            nodes[parent].child = static_cast<int>(i);
        else
            nodes[lastChild[parent]].next = static_cast<int>(i);
        lastChild[parent] = static_cast<int>(i);
    }
    const KRT_Matrix identity = KRT_Matrix::IDENTITY;
    std::vector<std::pair<int, const KRT_Matrix*>> stack;
    // Each node is pushed at most once, so this capacity is enough and the timed loop never
    // allocates. The stored pointers stay valid because nodes is not resized either.
    stack.reserve(nodes.size());
    for (auto _ : state) {
        stack.clear();
        stack.emplace_back(0, &identity);
        while (!stack.empty()) {
            // Copies the entry, since pop_back destroys the original on the next line.
            auto [index, parentWorld] = stack.back();
            stack.pop_back();
            // One stack entry stands for a whole chain of siblings under the same parent matrix.
            // Here the root is popped first, then the chain of nine groups, then nine chains of
            // 110 leaves, which makes 1,000 multiplies in 11 pops. A node's world is written
            // before its children are pushed, so they always read a finished matrix.
            for (int i = index; i >= 0; i = nodes[i].next) {
                nodes[i].world = nodes[i].local * *parentWorld;
                if (nodes[i].child >= 0)
                    stack.emplace_back(nodes[i].child, &nodes[i].world);
            }
        }
        benchmark::DoNotOptimize(nodes.data());
        // Together with the line above, this makes the compiler assume that the matrices are read,
        // so the writes in the walk cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContainers);
}

// ---------------------------------------------------------------------------------------
// ParticleUpdate10000
// ---------------------------------------------------------------------------------------
constexpr int kParticles = KRT_Particle::MAX_PARTICLES;
// Per particle: six vertices (3 floats), six texture coordinates (2 floats), six RGBA colours.
constexpr size_t kParticleBufferBytes =
    static_cast<size_t>(kParticles) * 6 * (3 * sizeof(float) + 2 * sizeof(float) + 4);

void BM_ParticleUpdateOurs(benchmark::State& state) {
    auto emitter = std::make_shared<KRT_Particle>(true);
    emitter->SetNumberOfParticle(kParticles);
    // Rate and lifetime are huge next to the step of 0.02, so that the emitter fills up in the
    // warm steps and stays full: 1.0e6 births per unit of time come to 20,000 in one step.
    emitter->SetBirthRate(1.0e6f);
    emitter->SetLifeTime(1.0e6f);
    emitter->SetInitialSpeed(10.0f);
    emitter->SetInitialSpeedSpread(5.0f);
    emitter->SetOpeningAngleX(30.0f);
    emitter->SetOpeningAngleZ(30.0f);
    emitter->SetGravity(1.0f);
    emitter->SetSizeBirthX(4.0f);
    emitter->SetSizeBirthY(4.0f);
    emitter->SetSizeDeathX(2.0f);
    emitter->SetSizeDeathY(2.0f);
    emitter->SetRotChange(20.0f);
    auto container = std::make_shared<KRT_Container>();
    container->SetDrawableObject(emitter);
    KRT_Matrix world = KRT_Matrix::IDENTITY;
    constexpr float kStep = 0.02f;
    for (int warm = 0; warm < 3; ++warm)
        emitter->UpdateParticle(container, &world, nullptr, kStep);
    // The byte count and the reference assume a full emitter. With fewer particles the time would
    // look better than it is, so the benchmark stops instead.
    if (emitter->GetActiveParticleCount() != kParticles) {
        state.SkipWithError("the emitter did not fill up");
        return;
    }
    for (auto _ : state) {
        // The order matters: the step moves the particles, the sort orders them by their new
        // state, and the arrays are then built from the sorted result.
        emitter->UpdateParticle(container, &world, nullptr, kStep);
        emitter->Sort();
        emitter->FillArrays(1.0f);
        benchmark::DoNotOptimize(emitter->GetVertexDataPtr());
    }
    state.counters["particles"] = emitter->GetCurrentNumberOfParticle();
    // 6 * (12 + 8 + 4) = 144 bytes per particle, or 1,440,000 for 10,000 of them. The reference
    // reports the same number of bytes, so the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kParticleBufferBytes));
    // Each particle is a physics step, a turned quad of six vertices and their colours: about
    // twenty times the cost of moving its 144 bytes is what a lean loop does.
    state.SetLabel("goal<=20");
}

void BM_ParticleUpdateReference(benchmark::State& state) {
    // Both vectors are filled on construction, so their memory has been written to before the
    // clock starts.
    std::vector<uint8_t> from(kParticleBufferBytes, 1);
    std::vector<uint8_t> to(kParticleBufferBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kParticleBufferBytes);
        // Nothing ever reads the destination, so without this line and the next the compiler would
        // be free to remove the copy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kParticleBufferBytes));
}

// The part of each name before the slash pairs a measurement with its reference, and both use the
// same unit so that their times can be divided directly.
BENCHMARK(BM_FullFrameOurs)->Name("FullFrame1000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFrameReference)->Name("FullFrame1000/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePassOurs)->Name("UpdatePassPerContainer/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePassReference)
    ->Name("UpdatePassPerContainer/reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleUpdateOurs)->Name("ParticleUpdate10000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleUpdateReference)
    ->Name("ParticleUpdate10000/reference")
    ->Unit(benchmark::kMicrosecond);

} // namespace
QUELM_RENDERING_BENCHMARK_MAIN();
