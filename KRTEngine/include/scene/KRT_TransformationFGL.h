#pragma once
// The transformation that builds its local matrix: the kind the importer and the factory
// create.
#include "scene/KRT_TransformationF.h"

class KRT_TransformationFGL : public KRT_TransformationF {
public:
    KRT_TransformationFGL() = default;
    KRT_TransformationFGL& operator=(const KRT_TransformationFGL& other) = default;

    // Rebuilds the matrix when the recompute flag is set and clears both flags; otherwise
    // sets the cache flag. Never null.
    const KRT_Matrix* ComputeMatrix() override;
    // Rebuilds like ComputeMatrix but leaves both flags alone.
    virtual const KRT_Matrix* _ComputeMatrix();

private:
    void Build();
};
