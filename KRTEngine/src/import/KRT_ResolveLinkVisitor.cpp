#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

void KRTObjectLoader::LinksAnimation(const std::shared_ptr<KRT_Base>&, const std::shared_ptr<KRT_ChannelBase>&, uint32_t) {}
