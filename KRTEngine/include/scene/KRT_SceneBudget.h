#pragma once
// What the run-time builders and the picture decoder may make for one scene, and for every
// scene of the engine at once. A package of a few kilobytes names any number of texts,
// emitters and pictures, each within its own bound, and a font of any number of glyphs (as
// many codes as it likes may name one large outline, each code built as a glyph of its own):
// each builder charges what it makes to the budget of the scene it works for (characters of
// texts, particles of emitters, pixel bytes of pictures and glyph atlas pages, vertices of
// polygon glyphs, the decoding work of pictures) and builds only what the budget grants.
// What is past a budget is not built, logged once per scene and item (600); a picture past
// it is the black one (606, logged by the decoder).
//
// The frame's pass and the import of a scene name the scene they work for with a Scope on
// their thread; builders reach it through Current. Work outside any scene (tests, tools,
// pictures named by the page) is held by the engine's total alone. A charge gives back what
// it holds when it goes, so a budget follows what is alive.
//
// Pixels are one account: a picture's bytes as the engine keeps them plus what the driver
// keeps of it (PictureBytes), whether decoded, raw or a glyph atlas page. Their engine-wide
// total is the settings' bound of pictures, and a scene may hold a quarter of it.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

enum class KRT_BudgetItem : unsigned {
    CHARACTERS,
    PARTICLES,
    PICTURE_BYTES,
    VERTICES,
    DECODING_WORK,
};
constexpr size_t KRT_BUDGET_ITEMS = 5;

class KRT_SceneBudget {
public:
    // A scene: 65,536 characters (as many as one text may have; a character is a container
    // of its own).
    static constexpr uint64_t SCENE_CHARACTERS = 65536;
    // Particles: a show runs a few full emitters (10,000 each) in a scene and its scenes in
    // up to four views, each view building its own; a scene may build twenty full
    // emitters, the engine four such scenes. A particle object costs about 1,120 bytes
    // (1,088 of its own, the shared pointer's control block and the allocator's header), so
    // the engine's particles stay within about 0.9 GB (a scene's within 224 MB); each live
    // one is stepped every frame and drawn as 6 vertices within the draw budget.
    static constexpr uint64_t SCENE_PARTICLES = 200000;
    // Pixel bytes (PictureBytes): a scene holds at most this share of the settings' bound of
    // pictures (KRTConfig::m_ui64MaxPictureBytes), so that one small package cannot take the
    // engine's. A heavy scene (forty 1920 x 1080 pictures, 17 MiB each with the driver's
    // copy, and three fonts of 3,000 glyphs, about 35 MiB each) holds about 800 MB: a quarter
    // of the default 8 GiB leaves it 2.7 times its size, and four such views fit the engine.
    static constexpr uint64_t SCENE_PICTURE_SHARE = 4;
    // Decoding work (DecodingWork): declared pixels x components x bytes a sample x passes
    // of the decoder, held while the picture decodes and given back when it is done (a
    // decoded picture's cost is its pixels). 2^34 is about five seconds of decoding: a
    // scene's pictures decoding at once ask no more, and four scenes' worth leaves every
    // view its own share however heavy the others' pictures are. A progressive 1920 x 1080
    // picture of ten scans asks 6.2 x 10^7, a 16-bit RGBA PNG of 8192 x 8192 5.4 x 10^8.
    static constexpr uint64_t SCENE_DECODING_WORK = uint64_t{1} << 34;
    // 4,194,304 vertices of polygon glyphs (about 100 MB; hundreds of the largest glyphs an
    // outline may give, thousands of ordinary letters).
    static constexpr uint64_t SCENE_VERTICES = uint64_t{1} << 22;
    // Every scene at once: four full scenes of characters, particles, vertices and decoding
    // work (pixels keep to the bound of pictures).
    static constexpr uint64_t ENGINE_CHARACTERS = 4 * SCENE_CHARACTERS;
    static constexpr uint64_t ENGINE_PARTICLES = 4 * SCENE_PARTICLES;
    static constexpr uint64_t ENGINE_VERTICES = 4 * SCENE_VERTICES;
    static constexpr uint64_t ENGINE_DECODING_WORK = 4 * SCENE_DECODING_WORK;

    // What a picture of width x height pixels holds in the account: the bytes the engine
    // keeps (keptBytes) and the driver's copy, driverBytesPerPixel a pixel (drivers keep
    // colour as 4 bytes, one channel as 1), with the mipmaps the upload asks the driver for
    // (a third more) unless the picture is compressed (none are asked for).
    enum class Mipmaps { Built, None };
    static uint64_t PictureBytes(uint32_t width, uint32_t height, uint64_t keptBytes,
                                 uint32_t driverBytesPerPixel, Mipmaps mipmaps = Mipmaps::Built);
    // A scene's share of pixel bytes now (of the settings' bound of pictures).
    static uint64_t ScenePictureBytes();
    // The engine's bound of an item now.
    static uint64_t EngineLimit(KRT_BudgetItem item);

    ~KRT_SceneBudget();

    KRT_SceneBudget() = default;
    KRT_SceneBudget(const KRT_SceneBudget&) = delete;
    KRT_SceneBudget& operator=(const KRT_SceneBudget&) = delete;

    // What the scene's charges hold now.
    uint64_t Used(KRT_BudgetItem item) const;
    // What every charge of the engine holds now.
    static uint64_t EngineUsed(KRT_BudgetItem item);

    // This scene's part of what an owner shared by scenes holds (a pooled font's atlas
    // pages, whose engine-wide bytes the owner charges once): set to bytes of item, all or
    // nothing; false (logged once, 600) when the scene's budget cannot hold it. Every scene
    // that uses the owner is charged so, and the part goes with the scene. Owners are named
    // by a number of their own (NewOwner).
    bool ChargeShared(KRT_BudgetItem item, uint64_t owner, uint64_t bytes);
    uint64_t SharedCharge(uint64_t owner) const;
    static uint64_t NewOwner();

    // The budget of the scene whose work runs on this thread; null outside any.
    static const std::shared_ptr<KRT_SceneBudget>& Current();

    // Names the scene whose work runs on this thread while it lives; scopes nest.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<KRT_SceneBudget> budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<KRT_SceneBudget> m_spOuter;
    };

private:
    friend class KRT_BudgetCharge;
    // Up to wanted of item from this scene (null: none) and the engine; what was granted.
    // Whole: all of it or nothing, and the caller says why (nothing logged here).
    static uint64_t Take(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted,
                         bool whole = false);
    static void Give(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t amount);
    // Logs the first shortfall of an item in this scene (or the first outside any scene).
    static void LogShortfall(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted,
                             uint64_t granted);

    std::array<std::atomic<uint64_t>, KRT_BUDGET_ITEMS> m_used{};
    std::array<std::atomic<bool>, KRT_BUDGET_ITEMS> m_logged{};
    struct SharedPart {
        KRT_BudgetItem item;
        uint64_t bytes;
    };
    mutable std::mutex m_sharedLock;
    std::map<uint64_t, SharedPart> m_shared;
};

// What one builder (a text, an emitter, a font) holds of one item, charged to the scene it
// was built for; given back when the charge goes or is released.
class KRT_BudgetCharge {
public:
    explicit KRT_BudgetCharge(KRT_BudgetItem item) : m_item(item) {}
    ~KRT_BudgetCharge() { Release(); }
    KRT_BudgetCharge(const KRT_BudgetCharge&) = delete;
    KRT_BudgetCharge& operator=(const KRT_BudgetCharge&) = delete;

    // Takes up to wanted more for the current scene (KRT_SceneBudget::Current); what was
    // granted. A charge that holds something stays with the scene it was first taken for.
    uint64_t Grow(uint64_t wanted);
    // Takes wanted more, all of it or nothing (not logged); whether it was taken.
    bool GrowWhole(uint64_t wanted);
    // The same, for the engine alone whatever scene the thread works for: what an owner
    // shared by scenes holds (the scenes charge their parts with ChargeShared).
    bool GrowWholeForEngine(uint64_t wanted);
    // Takes or gives back so that it holds amount, all or nothing; whether it does.
    bool SetWhole(uint64_t amount);
    // Gives back amount of what it holds (at most all of it).
    void Shrink(uint64_t amount);
    // Gives back all it holds.
    void Release() { Shrink(m_amount); }
    uint64_t Amount() const { return m_amount; }

private:
    KRT_BudgetItem m_item;
    std::shared_ptr<KRT_SceneBudget> m_spScene;
    uint64_t m_amount = 0;
};
