#pragma once
// The built-in demo scene: a lit spinning cube, a textured card sliding across, a
// translucent panel fading in and out, a masked stripe and a particle fountain, animated
// by one auto-starting director that loops.
#include <memory>

class KRT_Scene;

namespace quelm::demo {

// Everything is made in memory through the engine's factory; kinds the factory does not
// make (particles, masks) are constructed directly.
std::shared_ptr<KRT_Scene> BuildDemoScene();

} // namespace quelm::demo
