#pragma once
// Binds a loaded channel to the field of its target that its property code selects, as
// the importer does after a scene is built.
#include "anim/KRT_ChannelBase.h"

#include <memory>

namespace KRT_ChannelBinding {

// Whether a channel writing elements of channelKind may write a field of fieldKind.
bool IsWritableBy(KRT_ValueKind fieldKind, KRT_ValueKind channelKind);

// Code 149 hands the whole target to a channel that takes objects; codes 38 to 41 bind a
// geometry channel to a geometry; any other code binds the address GetDataPointer gives,
// only when the target's field has the channel's element type and at least the channel's
// frame size in values. True when the channel was bound; a refused binding is logged and
// leaves the channel unbound. An unknown code binds nothing without a log line.
bool LinksAnimation(const std::shared_ptr<KRT_Base>& target,
                    const std::shared_ptr<KRT_ChannelBase>& channel, KRT_Base::TARGET code);

} // namespace KRT_ChannelBinding
