#pragma once
// Which pass the draw visitor is in.
enum KRT_RENDER_MODE : int {
    KRT_RENDER_TRANSPARENT = 0,
    KRT_RENDER_OPAQUE = 1,
};
