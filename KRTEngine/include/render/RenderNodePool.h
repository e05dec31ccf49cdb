#pragma once
// A render list: reusable render nodes handed out in order during one scene's update
// pass. Nodes are allocated at most once per slot and kept from pass to pass.
#include "KRTAssert.h"
#include "render/KRT_RenderNode.h"

#include <memory>
#include <vector>

class KRT_Container;

// qsort form: two pointers to node pointers in; negative, 0 or positive out.
using KRT_RenderNodeCompareFunction = int (*)(const void*, const void*);

// Ascending depth.
int RenderNodeOpaqueSortCompareFunction(const void* first, const void* second);
// By z-sort group address, then far to near, then insertion order.
int RenderNodeTransparentSortCompareFunction(const void* first, const void* second);

class RenderNodePool {
public:
    RenderNodePool() = default;
    // Frees the nodes still held, so a pool whose owner skipped DeleteAllNode leaks nothing.
    ~RenderNodePool();
    RenderNodePool(const RenderNodePool&) = delete;
    RenderNodePool& operator=(const RenderNodePool&) = delete;

    // Frees any earlier nodes and starts with an empty list of capacity slots.
    void Init(unsigned int capacity, KRT_RenderNodeCompareFunction comparator);

    // Null when the pool is full (logged once per pool). The node holds the values of its
    // previous use; the caller sets every field.
    KRT_RenderNode* AddNode();

    void Sort();
    void DeleteAllNode();
    void Release();

    // Starts a new pass; the nodes stay allocated.
    void SetCount(unsigned int count);
    unsigned int GetCount() const { return m_uiCount; }
    unsigned int GetCapacity() const { return m_uiCapacity; }
    // index < count.
    KRT_RenderNode* GetNode(unsigned int index) const {
        KRT_ASSERT(index < m_uiCount);
        return m_apNodes[index];
    }

    // Empties the references and world matrices of every node and starts a new pass, so
    // the pool keeps no container of a scene alive after the scene has been drawn.
    void DropReferences();

    // The first node (insertion or sorted order) of the given container; null for none
    // or for an empty reference.
    KRT_RenderNode* SearchByContainer(const std::shared_ptr<KRT_Container>& container) const;
    // On a pool sorted with the transparent comparator: the index of the first node whose
    // z-sort group is group (empty: the first node without group), or -1.
    int SearchByZSortContainer(const std::shared_ptr<KRT_Container>& group) const;

private:
    // The pool owns every non-null slot.
    std::vector<KRT_RenderNode*> m_apNodes;
    KRT_RenderNodeCompareFunction m_pfnComparator = nullptr;
    unsigned int m_uiCount = 0;
    unsigned int m_uiCapacity = 0;
    // Slots handed out since the references were last dropped: the only ones to empty.
    unsigned int m_uiUsed = 0;
    bool m_bOverflowLogged = false;
};
