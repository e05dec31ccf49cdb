#pragma once
// The opaque pass as the draw loop reads it: one record per opaque render node, in the
// nodes' order, written by the update pass. For a plain container (a lit material, one
// mesh, no texture, expert, window mask, stencil mask or clip planes) the record holds its
// world matrix and the material values the device sends, so that drawing a run of such
// containers reads this array front to back and no scene object at all.
#include "math/KRT_Matrix.h"
#include "render/KRT_GLDrawStateCache.h"

#include <vector>

class KRT_Color;
class KRT_Drawable;
class KRT_MaterialF;

struct KRT_DrawRecord {
    KRT_Matrix world;
    KRT_GLDrawStateCache::Material material{};
    // Identities only: compared with what the draw pass applied last, never dereferenced.
    // The scene is not held still for the frame (playback commands change it on a worker
    // thread under the scene instance's playback lock, which the render pass does not
    // take; the frame holds only the window, viewport and video locks), so the record keeps
    // copies of what it draws with and nothing in it can dangle. The mesh drawn is the one
    // the draw visitor holds a reference to. A null mesh marks a container that is not plain.
    const KRT_Color* materialId = nullptr;
    const KRT_Drawable* meshId = nullptr;
};

class KRT_DrawList {
public:
    void Clear() { m_uiCount = 0; }
    // The next record, for the caller to fill; storage is kept from pass to pass.
    KRT_DrawRecord& Add();
    unsigned int GetCount() const { return m_uiCount; }
    const KRT_DrawRecord* GetRecords() const { return m_records.data(); }

    // The material as the device sends it for a container drawn at this alpha.
    static KRT_GLDrawStateCache::Material MaterialValues(const KRT_MaterialF& material,
                                                         float alpha);

private:
    std::vector<KRT_DrawRecord> m_records;
    unsigned int m_uiCount = 0;
};
