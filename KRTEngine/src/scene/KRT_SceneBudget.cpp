#include "scene/KRT_SceneBudget.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "scene/KRT_Image.h"

#include <algorithm>
#include <string>
#include <utility>

namespace scene_budget {

struct ItemLimits {
    const wchar_t* name;
    uint64_t scene;
    uint64_t engine; // 0: the bound of pictures
};

constexpr std::array<ItemLimits, KRT_BUDGET_ITEMS> kLimits{{
    {L"characters", KRT_SceneBudget::SCENE_CHARACTERS, KRT_SceneBudget::ENGINE_CHARACTERS},
    {L"particles", KRT_SceneBudget::SCENE_PARTICLES, KRT_SceneBudget::ENGINE_PARTICLES},
    {L"bytes of glyph atlas pages", KRT_SceneBudget::SCENE_ATLAS_BYTES, 0},
    {L"vertices of polygon glyphs", KRT_SceneBudget::SCENE_VERTICES,
     KRT_SceneBudget::ENGINE_VERTICES},
}};

const ItemLimits& LimitsOf(KRT_BudgetItem item) {
    return kLimits[static_cast<size_t>(item)];
}

// What every charge holds, outside scenes included.
std::array<std::atomic<uint64_t>, KRT_BUDGET_ITEMS> g_engineUsed{};
// Shortfalls of work outside any scene are logged once in the process.
std::array<std::atomic<bool>, KRT_BUDGET_ITEMS> g_loggedOutsideScenes{};

thread_local std::shared_ptr<KRT_SceneBudget> t_current;

// Adds up to wanted to used without passing limit; what was added.
uint64_t ReserveUpTo(std::atomic<uint64_t>& used, uint64_t limit, uint64_t wanted) {
    uint64_t now = used.load();
    for (;;) {
        const uint64_t granted = now >= limit ? 0 : std::min(wanted, limit - now);
        if (granted == 0 || used.compare_exchange_weak(now, now + granted))
            return granted;
    }
}

uint64_t PictureBytesLeft() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const uint64_t most =
        config ? config->m_ui64MaxPictureBytes.load() : KRTConfig::kDefaultMaxPictureBytes;
    const uint64_t live = KRT_Image::GetLivePixelBytes();
    return live >= most ? 0 : most - live;
}

} // namespace scene_budget

using namespace scene_budget;

uint64_t KRT_SceneBudget::Used(KRT_BudgetItem item) const {
    return m_used[static_cast<size_t>(item)].load();
}

uint64_t KRT_SceneBudget::EngineUsed(KRT_BudgetItem item) {
    if (LimitsOf(item).engine == 0)
        return KRT_Image::GetLivePixelBytes();
    return g_engineUsed[static_cast<size_t>(item)].load();
}

const std::shared_ptr<KRT_SceneBudget>& KRT_SceneBudget::Current() {
    return t_current;
}

KRT_SceneBudget::Scope::Scope(std::shared_ptr<KRT_SceneBudget> budget)
    : m_spOuter(std::exchange(t_current, std::move(budget))) {}

KRT_SceneBudget::Scope::~Scope() {
    t_current = std::move(m_spOuter);
}

uint64_t KRT_SceneBudget::Take(KRT_SceneBudget* scene, KRT_BudgetItem item, uint64_t wanted) {
    if (wanted == 0)
        return 0;
    const size_t at = static_cast<size_t>(item);
    const ItemLimits& limits = LimitsOf(item);
    uint64_t granted = wanted;
    if (scene)
        granted = ReserveUpTo(scene->m_used[at], limits.scene, granted);
    // Pictures count themselves as they are made; the others are counted here.
    const uint64_t engineGranted = limits.engine == 0
                                       ? std::min(granted, PictureBytesLeft())
                                       : ReserveUpTo(g_engineUsed[at], limits.engine, granted);
    if (scene && engineGranted < granted)
        scene->m_used[at] -= granted - engineGranted;
    granted = engineGranted;
    if (limits.engine == 0)
        g_engineUsed[at] += granted;
    if (granted < wanted)
        LogShortfall(scene, item, wanted, granted);
    return granted;
}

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
    if (logged.exchange(true))
        return;
    const ItemLimits& limits = LimitsOf(item);
    KrtLog(600, L"SceneBudget",
           L"%llu %s are not built: a scene builds at most %llu, the engine %s (the scene "
           L"holds %llu, the engine %llu)",
           static_cast<unsigned long long>(wanted - granted), limits.name,
           static_cast<unsigned long long>(limits.scene),
           limits.engine == 0 ? std::to_wstring(PictureBytesLeft() + EngineUsed(item)).c_str()
                              : std::to_wstring(limits.engine).c_str(),
           static_cast<unsigned long long>(scene ? scene->Used(item) : 0),
           static_cast<unsigned long long>(EngineUsed(item)));
}

uint64_t KRT_BudgetCharge::Grow(uint64_t wanted) {
    if (m_amount == 0)
        m_spScene = KRT_SceneBudget::Current();
    const uint64_t granted = KRT_SceneBudget::Take(m_spScene.get(), m_item, wanted);
    m_amount += granted;
    return granted;
}

void KRT_BudgetCharge::Shrink(uint64_t amount) {
    amount = std::min(amount, m_amount);
    if (amount == 0)
        return;
    KRT_SceneBudget::Give(m_spScene.get(), m_item, amount);
    m_amount -= amount;
    if (m_amount == 0)
        m_spScene.reset();
}
