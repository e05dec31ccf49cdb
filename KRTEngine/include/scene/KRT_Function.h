#pragma once
// What the container and scene functions share: a fixed kind, never a leaf, and a
// binding of at most one property code to one field without a changed flag.
#include "scene/KRT_Base.h"

template <KRT_TOKEN Token> class KRT_Function : public KRT_Base {
public:
    KRT_TOKEN GetObjectToken() const override { return Token; }
    bool IsLeaf() const override { return false; }
    // A function's hash depends on nothing it holds.
    void RecalculateHash() {}

protected:
    // Channels write the field directly and raise no flag: the owners read it every frame.
    template <typename T>
    static void BindField(TARGET code, TARGET fieldCode, T& field, void*& value, bool*& changed) {
        value = code == fieldCode ? &field : nullptr;
        changed = nullptr;
    }
};
