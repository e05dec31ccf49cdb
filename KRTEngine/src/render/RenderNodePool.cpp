/*
 * Keeps up to a fixed number of render nodes in slots and reuses each allocated node when its slot
 * is handed out again. Init sets the capacity and the comparator, AddNode fills slots from the
 * front, and Sort orders the filled ones for searching by depth or group. Slots below m_uiCount
 * are the live ones; m_uiUsed is the highest count since the last reset, so it also covers nodes
 * that may still hold references after the count was lowered.
 */
#include "render/RenderNodePool.h"

#include "KRTAssert.h"
#include "KRTError.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace render_node_compare {

// qsort passes the address of a slot, and the slot itself holds a pointer, so two dereferences
// lead to the node.
const KRT_RenderNode& Deref(const void* slot) {
    return **static_cast<KRT_RenderNode* const*>(slot);
}

} // namespace render_node_compare

// Orders by ascending SortDepth. The floats are compared, not subtracted: 0.2 - 0.7 is -0.5, which
// would turn into 0 as an int and make different depths look equal.
int RenderNodeOpaqueSortCompareFunction(const void* first, const void* second) {
    const float a = KRT_RenderNode::SortDepth(render_node_compare::Deref(first).m_fDepth);
    const float b = KRT_RenderNode::SortDepth(render_node_compare::Deref(second).m_fDepth);
    if (a == b) {
        return 0;
    }
    return a > b ? 1 : -1;
}

int RenderNodeTransparentSortCompareFunction(const void* first, const void* second) {
    const KRT_RenderNode& a = render_node_compare::Deref(first);
    const KRT_RenderNode& b = render_node_compare::Deref(second);
    if (a == b) {
        return 0;
    }
    return a > b ? 1 : -1;
}

RenderNodePool::~RenderNodePool() {
    DeleteAllNode();
}

// The old nodes are deleted before assign, which would otherwise overwrite the only pointers to
// them. The capacity limit lets SearchByZSortContainer return any index as an int.
void RenderNodePool::Init(unsigned int capacity, KRT_RenderNodeCompareFunction comparator) {
    KRT_ASSERT(capacity <= static_cast<unsigned int>(INT32_MAX));
    DeleteAllNode();
    m_apNodes.assign(capacity, nullptr);
    m_uiCapacity = capacity;
    m_uiCount = 0;
    m_pfnComparator = comparator;
    m_bOverflowLogged = false;
}

// Returns null when the pool is full, and logs that at most once per Init. A reused node comes
// back with the field values it had before, so the caller must set what it relies on.
KRT_RenderNode* RenderNodePool::AddNode() {
    if (m_uiCount >= m_uiCapacity) {
        KRTError* const error = KRTError::getSingletonPtr();
        if (!m_bOverflowLogged && error) {
            error->SubmitLog(600, L"RenderNodePool",
                             L"Render list full at %u nodes: further containers are not drawn",
                             m_uiCapacity);
        }
        m_bOverflowLogged = true;
        return nullptr;
    }
    KRT_RenderNode*& slot = m_apNodes[m_uiCount];
    if (slot == nullptr) {
        slot = new KRT_RenderNode();
    }
    ++m_uiCount;
    m_uiUsed = std::max(m_uiUsed, m_uiCount);
    return slot;
}

// Only the pointers in the slots move, so node addresses stay valid. The order of nodes that
// compare equal is unspecified.
void RenderNodePool::Sort() {
    if (m_uiCount == 0) {
        return;
    }
    KRT_ASSERT(m_pfnComparator != nullptr);
    std::qsort(m_apNodes.data(), m_uiCount, sizeof(KRT_RenderNode*), m_pfnComparator);
}

void RenderNodePool::DeleteAllNode() {
    for (KRT_RenderNode*& slot : m_apNodes) {
        delete slot;
        slot = nullptr;
    }
    // A count over freed slots would hand searches and the draw pass dangling nodes.
    m_uiCount = 0;
    m_uiUsed = 0;
}

void RenderNodePool::Release() {
    DeleteAllNode();
    m_apNodes.clear();
    m_apNodes.shrink_to_fit();
    m_uiCapacity = 0;
    m_uiCount = 0;
    m_uiUsed = 0;
}

// Every slot below the new count must already hold a node, because the sort and the searches
// dereference them without a null check.
void RenderNodePool::SetCount(unsigned int count) {
    KRT_ASSERT(count <= m_uiCapacity);
    for (unsigned int i = 0; i < count; ++i) {
        KRT_ASSERT(m_apNodes[i] != nullptr);
    }
    m_uiCount = count;
    m_uiUsed = std::max(m_uiUsed, m_uiCount);
}

// Walks m_uiUsed slots, not m_uiCount: if five nodes were added and the count was then set to 2,
// all five still give up their references. The nodes themselves stay allocated for reuse.
void RenderNodePool::DropReferences() {
    for (unsigned int i = 0; i < m_uiUsed; ++i) {
        if (KRT_RenderNode* node = m_apNodes[i]) {
            node->m_spContainer.reset();
            node->m_spZSortGroup.reset();
            node->m_pWorldMatrix = nullptr;
        }
    }
    m_uiUsed = 0;
    m_uiCount = 0;
}

KRT_RenderNode*
RenderNodePool::SearchByContainer(const std::shared_ptr<KRT_Container>& container) const {
    if (!container) {
        return nullptr;
    }
    for (unsigned int i = 0; i < m_uiCount; ++i) {
        if (m_apNodes[i]->m_spContainer.get() == container.get()) {
            return m_apNodes[i];
        }
    }
    return nullptr;
}

// Binary search that needs the live nodes in ascending order of group address; it returns the
// first index of the group, or -1. With addresses 10, 20, 20, 20, 30 and 20 wanted, mid is 2, the
// walk back stops at 1 because slot 0 holds 10, and 1 is returned.
int RenderNodePool::SearchByZSortContainer(const std::shared_ptr<KRT_Container>& group) const {
    if (m_uiCount == 0) {
        return -1;
    }
    const uintptr_t wanted = reinterpret_cast<uintptr_t>(group.get());
    int64_t low = 0;
    // Signed, because high becomes -1 when the wanted address lies below the first one; an
    // unsigned value would wrap and the loop would go on.
    int64_t high = static_cast<int64_t>(m_uiCount) - 1;
    while (low <= high) {
        const int64_t mid = (low + high) / 2;
        const uintptr_t at = reinterpret_cast<uintptr_t>(m_apNodes[mid]->m_spZSortGroup.get());
        if (wanted > at) {
            low = mid + 1;
        } else if (wanted < at) {
            high = mid - 1;
        } else {
            int64_t first = mid;
            while (first > 0 && m_apNodes[first - 1]->m_spZSortGroup.get() == group.get()) {
                --first;
            }
            return static_cast<int>(first);
        }
    }
    return -1;
}
