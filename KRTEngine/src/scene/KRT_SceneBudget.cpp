/*
 * Limits how much of each budget item a scene and the whole process may hold. KRT_BudgetCharge
 * asks Take, which reserves from the scene's counter first and the engine's second, and returns to
 * the scene what the engine could not match. Scope sets the scene budget that new charges on its
 * thread pick up, and a charge keeps that budget until its amount is back to zero. Charges shared
 * between scenes are split: ChargeShared counts the scene's part, while the owner holds the
 * engine's part.
 */
#include "scene/KRT_SceneBudget.h"

#include "KRTConfig.h"
#include "KRTError.h"

#include <algorithm>
#include <string>
#include <utility>

namespace scene_budget {

struct ItemLimits {
    const wchar_t* name;
    uint64_t scene;  // 0: a share of the bound of pictures
    uint64_t engine; // 0: the bound of pictures
};

// LimitsOf indexes this by the enum value, so the rows must stay in the order of KRT_BudgetItem.
constexpr std::array<ItemLimits, KRT_BUDGET_ITEMS> kLimits{{
    {L"characters", KRT_SceneBudget::SCENE_CHARACTERS, KRT_SceneBudget::ENGINE_CHARACTERS},
    {L"particles", KRT_SceneBudget::SCENE_PARTICLES, KRT_SceneBudget::ENGINE_PARTICLES},
    {L"pixel bytes of pictures and glyph atlas pages", 0, 0},
    {L"vertices of polygon glyphs", KRT_SceneBudget::SCENE_VERTICES,
     KRT_SceneBudget::ENGINE_VERTICES},
    {L"units of decoding work", KRT_SceneBudget::SCENE_DECODING_WORK,
     KRT_SceneBudget::ENGINE_DECODING_WORK},
}};

const ItemLimits& LimitsOf(KRT_BudgetItem item) {
    return kLimits[static_cast<size_t>(item)];
}

// What every charge holds, outside scenes included.
std::array<std::atomic<uint64_t>, KRT_BUDGET_ITEMS> g_engineUsed{};
// Shortfalls of work outside any scene are logged once in the process.
std::array<std::atomic<bool>, KRT_BUDGET_ITEMS> g_loggedOutsideScenes{};

// Each thread has its own current budget, so work handed to another thread needs a Scope there, or
// it is charged to the engine alone.
thread_local std::shared_ptr<KRT_SceneBudget> t_current;

// Adds up to wanted to used without passing limit; what was added.
uint64_t ReserveUpTo(std::atomic<uint64_t>& used, uint64_t limit, uint64_t wanted) {
    uint64_t now = used.load();
    for (;;) {
        // With 90 used, a limit of 100 and 25 wanted, 10 are granted. The first test keeps limit -
        // now from wrapping below zero, which matters because the picture bound can drop below
        // what is already used.
        const uint64_t granted = now >= limit ? 0 : std::min(wanted, limit - now);
        // A failed exchange reloads now, so the grant is worked out afresh from what other threads
        // have left.
        if (granted == 0 || used.compare_exchange_weak(now, now + granted))
            return granted;
    }
}

uint64_t PictureBound() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    // Read on each call, so a changed setting applies to the next reservation; amounts already
    // held are not taken back.
    return config ? config->m_ui64MaxPictureBytes.load() : KRTConfig::kDefaultMaxPictureBytes;
}

uint64_t SceneLimit(KRT_BudgetItem item) {
    const uint64_t scene = LimitsOf(item).scene;
    return scene != 0 ? scene : KRT_SceneBudget::ScenePictureBytes();
}

// Starts at 1, so 0 is not handed out as an owner.
std::atomic<uint64_t> g_nextOwner{1};

} // namespace scene_budget

using namespace scene_budget;

uint64_t KRT_SceneBudget::PictureBytes(uint32_t width, uint32_t height, uint64_t keptBytes,
                                       uint32_t driverBytesPerPixel, Mipmaps mipmaps) {
    // One factor is widened first so that the product is formed in 64 bits. A full mipmap chain
    // adds 1/4 + 1/16 and so on, about a third: 256 x 256 at 4 bytes is 262144, plus 87381 with
    // mipmaps.
    const uint64_t driver = uint64_t{width} * height * driverBytesPerPixel;
    return keptBytes + driver + (mipmaps == Mipmaps::Built ? driver / 3 : 0);
}

uint64_t KRT_SceneBudget::ScenePictureBytes() {
    return PictureBound() / SCENE_PICTURE_SHARE;
}

uint64_t KRT_SceneBudget::EngineLimit(KRT_BudgetItem item) {
    const uint64_t engine = LimitsOf(item).engine;
    return engine != 0 ? engine : PictureBound();
}

KRT_SceneBudget::~KRT_SceneBudget() = default;

uint64_t KRT_SceneBudget::NewOwner() {
    return g_nextOwner.fetch_add(1);
}

uint64_t KRT_SceneBudget::SharedCharge(uint64_t owner) const {
    const std::lock_guard<std::mutex> lock(m_sharedLock);
    const auto found = m_shared.find(owner);
    return found == m_shared.end() ? 0 : found->second.bytes;
}

// Sets the owner's total in this scene to bytes; it does not add to it. Growth is all or nothing,
// and on failure the former total stands. An owner must keep to one item, because the difference
// is booked on the item passed in.
bool KRT_SceneBudget::ChargeShared(KRT_BudgetItem item, uint64_t owner, uint64_t bytes) {
    const size_t at = static_cast<size_t>(item);
    const std::lock_guard<std::mutex> lock(m_sharedLock);
    // Leaves an existing entry as it is; a new owner starts at 0, so its whole amount counts as
    // growth.
    SharedPart& part = m_shared.try_emplace(owner, SharedPart{item, 0}).first->second;
    if (bytes <= part.bytes) {
        m_used[at] -= part.bytes - bytes;
        part.bytes = bytes;
        return true;
    }
    // The owner holds the engine's part: only the scene's is taken here.
    const uint64_t more = bytes - part.bytes;
    if (const uint64_t granted = ReserveUpTo(m_used[at], SceneLimit(item), more);
        granted < more) {
        // A partial grant is returned. Going from 30 to 50 with room for 5 takes 5, gives 5 back
        // and stays at 30.
        m_used[at] -= granted;
        LogShortfall(this, item, more, 0);
        return false;
    }
    part.bytes = bytes;
    return true;
}

uint64_t KRT_SceneBudget::Used(KRT_BudgetItem item) const {
    return m_used[static_cast<size_t>(item)].load();
}

uint64_t KRT_SceneBudget::EngineUsed(KRT_BudgetItem item) {
    return g_engineUsed[static_cast<size_t>(item)].load();
}

const std::shared_ptr<KRT_SceneBudget>& KRT_SceneBudget::Current() {
    return t_current;
}

// Remembers the budget that was current, so scopes nest; they must end in reverse order on the
// thread that opened them.
KRT_SceneBudget::Scope::Scope(std::shared_ptr<KRT_SceneBudget> budget)
    : m_spOuter(std::exchange(t_current, std::move(budget))) {}

KRT_SceneBudget::Scope::~Scope() {
    t_current = std::move(m_spOuter);
}

// Returns what both counters granted. With 100 wanted, room for 60 in the scene and 40 in the
// engine, a partial request gets 40 and the scene takes back 20; a whole request gets 0 and both
// are restored. Without a scene just the engine counts.
uint64_t KRT_SceneBudget::Take(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted,
                               bool whole) {
    if (wanted == 0)
        return 0;
    const size_t at = static_cast<size_t>(item);
    uint64_t granted = wanted;
    if (scene)
        granted = ReserveUpTo(scene->m_used[at], SceneLimit(item), granted);
    // A whole request that the scene has already cut short does not touch the engine's counter.
    uint64_t engineGranted =
        whole && granted < wanted ? 0 : ReserveUpTo(g_engineUsed[at], EngineLimit(item), granted);
    if (whole && engineGranted < wanted) {
        g_engineUsed[at] -= engineGranted;
        engineGranted = 0;
    }
    if (scene && engineGranted < granted)
        scene->m_used[at] -= granted - engineGranted;
    granted = engineGranted;
    // A refused whole request is not logged here; its caller learns of it from the result.
    if (granted < wanted && !whole)
        LogShortfall(scene, item, wanted, granted);
    return granted;
}

// The counters are unsigned and not checked here, so the amount must be one that Take granted for
// the same scene and item. Shrink sees to that by capping it.
void KRT_SceneBudget::Give(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t amount) {
    const size_t at = static_cast<size_t>(item);
    if (scene)
        scene->m_used[at] -= amount;
    g_engineUsed[at] -= amount;
}

void KRT_SceneBudget::LogShortfall(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted,
                                   uint64_t granted) {
    const size_t at = static_cast<size_t>(item);
    std::atomic<bool>& logged = scene ? scene->m_logged[at] : g_loggedOutsideScenes[at];
    // Logs the first shortfall of an item per scene, or per process outside scenes; the exchange
    // lets just one thread through.
    if (logged.exchange(true))
        return;
    const ItemLimits& limits = LimitsOf(item);
    KrtLog(600, L"SceneBudget",
           L"%llu %s are not built: a scene builds at most %llu, the engine %s (the scene "
           L"holds %llu, the engine %llu)",
           static_cast<unsigned long long>(wanted - granted), limits.name,
           static_cast<unsigned long long>(SceneLimit(item)),
           std::to_wstring(EngineLimit(item)).c_str(),
           static_cast<unsigned long long>(scene ? scene->Used(item) : 0),
           static_cast<unsigned long long>(EngineUsed(item)));
}

uint64_t KRT_BudgetCharge::Grow(uint64_t wanted) {
    // The scene is chosen only while nothing is held. Later growth stays with it even if another
    // budget is current, so that Shrink returns everything to the counter it came from.
    if (m_amount == 0)
        m_spScene = KRT_SceneBudget::Current();
    const uint64_t granted = KRT_SceneBudget::Take(m_spScene.get(), m_item, wanted);
    m_amount += granted;
    return granted;
}

bool KRT_BudgetCharge::GrowWhole(uint64_t wanted) {
    if (m_amount == 0)
        m_spScene = KRT_SceneBudget::Current();
    const uint64_t granted = KRT_SceneBudget::Take(m_spScene.get(), m_item, wanted, true);
    m_amount += granted;
    // A refused first request must not keep the scene's budget alive.
    if (m_amount == 0)
        m_spScene.reset();
    return granted == wanted;
}

// Does not look up the current budget: a charge without a scene takes from the engine alone.
bool KRT_BudgetCharge::GrowWholeForEngine(uint64_t wanted) {
    const uint64_t granted = KRT_SceneBudget::Take(m_spScene.get(), m_item, wanted, true);
    m_amount += granted;
    return granted == wanted;
}

// Lowering the amount succeeds in all cases. Raising it is all or nothing, so false means the old
// amount is still held.
bool KRT_BudgetCharge::SetWhole(uint64_t amount) {
    if (amount <= m_amount) {
        Shrink(m_amount - amount);
        return true;
    }
    return GrowWhole(amount - m_amount);
}

void KRT_BudgetCharge::Shrink(uint64_t amount) {
    // Capped at what is held, so returning too much cannot push the counters below zero.
    amount = std::min(amount, m_amount);
    if (amount == 0)
        return;
    KRT_SceneBudget::Give(m_spScene.get(), m_item, amount);
    m_amount -= amount;
    if (m_amount == 0)
        m_spScene.reset();
}
