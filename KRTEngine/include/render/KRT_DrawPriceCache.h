#pragma once
// The primitives' prices of mesh draws kept under everything they are worked out from, so
// that a frame that draws the same meshes through the same matrices into the same view prices
// each draw once rather than every frame: finding each primitive's box on the screen costs
// thousands of instructions a draw, looking a price up about a hundred (and a miss of the
// processor's caches: a draw's box price, a few dozen instructions, is not kept).
//
// A price is kept under the mesh's positions and indices (their stamps, which name one
// content for good: a changed or a new mesh never finds an older one's price), its draw mode,
// the model-view and projection matrices, the view's size and how primitives are rasterised
// (as lines, their width, face culling). A price looks at nothing else, so nothing else can
// make a kept one stale.
//
// The table is bounded: a few sets of ways, the way written longest ago in its set replaced.
#include <cstdint>
#include <memory>

class KRT_DrawPriceCache {
public:
    // What a mesh draw's price is worked out from. Compared bit for bit.
    struct Key {
        float modelView[16];
        uint64_t positions; // KRT_GeometryArray::Stamp of the vertices
        uint64_t indices;   // and of the indices
        int32_t mode;       // draw mode
        int32_t width;      // the view
        int32_t height;
        float lineWidth;
        uint32_t raster;    // lines, face culling, front face winding (bits)
        uint32_t pixelPicoseconds; // the rate for what the rasteriser does with a pixel
        // Last: the set is chosen by what comes before, which tells a scene's draws apart.
        float projection[16];
    };
    // A price not yet worked out.
    static constexpr int64_t UNKNOWN = -1;

    static constexpr uint32_t SETS = 4096;
    static constexpr uint32_t WAYS = 4;

    // The price kept under the key (by each primitive's own box); a fresh entry (UNKNOWN) in
    // place of the oldest of its set when none is. The reference holds until the next call.
    int64_t& Find(const Key& key);
    // Forgets every price.
    void Clear();

private:
    struct Entry {
        Key key;
        int64_t price = UNKNOWN;
        bool used = false;
    };
    struct Set {
        Entry ways[WAYS];
        uint32_t next = 0; // the way to replace next
    };
    std::unique_ptr<Set[]> m_sets; // made on first use
};
