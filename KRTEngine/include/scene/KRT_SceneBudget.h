#pragma once
// What the run-time builders may make for one scene, and for every scene of the engine at
// once. A package of a few kilobytes names any number of texts and emitters, each within
// its own bound, and a font of any number of glyphs (as many codes as it likes may name one
// large outline, each code built as a glyph of its own): each builder charges what it makes
// to the budget of the scene it works for (characters of texts, particles of emitters, bytes
// of glyph atlas pages, vertices of polygon glyphs) and builds only what the budget grants.
// What is past a budget is not built, logged once per scene and item (600).
//
// The frame's pass names the scene it works for with a Scope on its thread; builders reach
// it through Current. Work outside any scene (tests, tools) is held by the engine's total
// alone. A charge gives back what it holds when it goes, so a budget follows what is alive.
//
// Glyph atlas pages are pictures: their pixels are counted with every other picture's
// (KRT_Image's live bytes) against the settings' bound of pictures, which is their
// engine-wide total.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

enum class KRT_BudgetItem : unsigned {
    CHARACTERS,
    PARTICLES,
    ATLAS_BYTES,
    VERTICES,
};
constexpr size_t KRT_BUDGET_ITEMS = 4;

class KRT_SceneBudget {
public:
    // A scene: 65,536 characters (as many as one text may have; a character is a container
    // of its own), 128 MiB of atlas pages (128 pages of 1024 x 1024, at least 3,072 glyphs
    // in the largest cells).
    static constexpr uint64_t SCENE_CHARACTERS = 65536;
    // Particles: a show runs a few full emitters (10,000 each) in a scene and its scenes in
    // up to four views, each view building its own; a scene may build twenty full
    // emitters, the engine four such scenes. A particle object costs about 1,120 bytes
    // (1,088 of its own, the shared pointer's control block and the allocator's header), so
    // the engine's particles stay within about 0.9 GB (a scene's within 224 MB); each live
    // one is stepped every frame and drawn as 6 vertices within the draw budget.
    static constexpr uint64_t SCENE_PARTICLES = 200000;
    static constexpr uint64_t SCENE_ATLAS_BYTES = uint64_t{128} << 20;
    // 4,194,304 vertices of polygon glyphs (about 100 MB; hundreds of the largest glyphs an
    // outline may give, thousands of ordinary letters).
    static constexpr uint64_t SCENE_VERTICES = uint64_t{1} << 22;
    // Every scene at once: four full scenes of characters, of particles and of vertices (the
    // atlas pages keep to the bound of pictures).
    static constexpr uint64_t ENGINE_CHARACTERS = 4 * SCENE_CHARACTERS;
    static constexpr uint64_t ENGINE_PARTICLES = 4 * SCENE_PARTICLES;
    static constexpr uint64_t ENGINE_VERTICES = 4 * SCENE_VERTICES;

    KRT_SceneBudget() = default;
    KRT_SceneBudget(const KRT_SceneBudget&) = delete;
    KRT_SceneBudget& operator=(const KRT_SceneBudget&) = delete;

    // What the scene's charges hold now.
    uint64_t Used(KRT_BudgetItem item) const;
    // What every charge of the engine holds now (atlas bytes: every picture's pixel bytes).
    static uint64_t EngineUsed(KRT_BudgetItem item);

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
    static uint64_t Take(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted);
    static void Give(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t amount);
    // Logs the first shortfall of an item in this scene (or the first outside any scene).
    static void LogShortfall(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted,
                             uint64_t granted);

    std::array<std::atomic<uint64_t>, KRT_BUDGET_ITEMS> m_used{};
    std::array<std::atomic<bool>, KRT_BUDGET_ITEMS> m_logged{};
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
