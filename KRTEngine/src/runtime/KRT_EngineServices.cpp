/*
 * Hands out font pools, text managers and collector controllers, each from an installed maker
 * function if there is one. Install replaces the whole set under a mutex. Each Make call copies
 * the set under that mutex and runs the maker after letting it go, so a maker may itself call
 * Install or another Make method.
 */
#include "runtime/KRT_EngineServices.h"

#include "runtime/KRT_ICollectorController.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_TextManager.h"

#include <mutex>

namespace engine_services {

std::mutex g_mutex;
KRT_EngineServices g_installed;

KRT_EngineServices Installed() {
    std::lock_guard lock(g_mutex);
    return g_installed;
}

} // namespace engine_services

void KRT_EngineServices::Install(const KRT_EngineServices& services) {
    std::lock_guard lock(engine_services::g_mutex);
    engine_services::g_installed = services;
}

std::unique_ptr<KRT_FontPool> KRT_EngineServices::MakeFontPool() {
    if (const FontPoolMaker make = engine_services::Installed().m_makeFontPool)
        return make();
    return std::make_unique<KRT_FontPool>();
}

std::unique_ptr<KRT_TextManager> KRT_EngineServices::MakeTextManager() {
    if (const TextManagerMaker make = engine_services::Installed().m_makeTextManager)
        return make();
    return std::make_unique<KRT_TextManager>();
}

std::unique_ptr<KRT_ICollectorController> KRT_EngineServices::MakeCollectorController() {
    if (const CollectorControllerMaker make = engine_services::Installed().m_makeCollectorController)
        return make();
    // There is no built-in controller to fall back on, so callers must expect null.
    return nullptr;
}
