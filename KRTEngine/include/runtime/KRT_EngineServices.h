#pragma once
// How the engine makes the long-lived services whose implementations live in modules above
// it: the font pool and the text manager (the text engine) and the collector's controller
// (the collector client). Such a module installs its makers before the first engine is
// constructed. Without a maker the engine makes its own font pool and text manager, and
// no collector controller at all.
#include <memory>

class KRT_FontPool;
class KRT_ICollectorController;
class KRT_TextManager;

struct KRT_EngineServices {
    using FontPoolMaker = std::unique_ptr<KRT_FontPool> (*)();
    using TextManagerMaker = std::unique_ptr<KRT_TextManager> (*)();
    using CollectorControllerMaker = std::unique_ptr<KRT_ICollectorController> (*)();

    FontPoolMaker m_makeFontPool = nullptr;
    TextManagerMaker m_makeTextManager = nullptr;
    CollectorControllerMaker m_makeCollectorController = nullptr;

    // Replaces every maker; a null maker restores the default. Not safe while an engine is
    // being constructed.
    static void Install(const KRT_EngineServices& services);

    static std::unique_ptr<KRT_FontPool> MakeFontPool();
    static std::unique_ptr<KRT_TextManager> MakeTextManager();
    // Null when no collector client is installed.
    static std::unique_ptr<KRT_ICollectorController> MakeCollectorController();
};
