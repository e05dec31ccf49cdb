#pragma once
// Turns depth sorting off for a container: it becomes transparent and the head of a
// group drawn as one block.
#include "scene/KRT_Function.h"

class KRT_ZSortOffFunc : public KRT_Function<ZSORTOFFFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetZSortOff(bool zSortOff) { m_bZSortOff = zSortOff; }
    bool GetZSortOff() const { return m_bZSortOff; }

private:
    bool m_bZSortOff = false;
};
