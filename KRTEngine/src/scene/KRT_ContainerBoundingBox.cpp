#include "KRTAssert.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_TransformationFGL.h"

#include <cfloat>
#include <utility>
#include <vector>

namespace KRT_ContainerBox {

void Extend(const KRT_Vector3D& p, KRT_Vector3D& min, KRT_Vector3D& max) {
    for (unsigned long axis = 0; axis < 3; ++axis) {
        if (p[axis] < min[axis])
            min[axis] = p[axis];
        if (p[axis] > max[axis])
            max[axis] = p[axis];
    }
}

// The 36 corner points of the container's drawable box, transformed by m when given.
// Containers without a drawable or without a box add nothing.
void ExtendByDrawableBox(const KRT_Container& container, const KRT_Matrix* m, KRT_Vector3D& min,
                         KRT_Vector3D& max) {
    const std::shared_ptr<KRT_Drawable> drawable = container.GetDrawableObject();
    const KRT_BoundingBox* box = drawable ? drawable->GetBoundingBoxPointer() : nullptr;
    if (!box)
        return;
    for (const KRT_Triangle& triangle : box->triangles) {
        for (const KRT_Vector3D* corner : {&triangle.c0, &triangle.c1, &triangle.c2})
            Extend(m ? *corner * *m : *corner, min, max);
    }
}

// m with the container's local matrix applied first: local x m.
KRT_Matrix WithLocalMatrix(const KRT_Container& container, const KRT_Matrix& m) {
    KRT_Matrix result = m;
    const auto transformation =
        std::dynamic_pointer_cast<KRT_TransformationFGL>(container.GetTransformation());
    if (transformation)
        result *= *transformation->_ComputeMatrix();
    return result;
}

} // namespace KRT_ContainerBox

KRT_BoundingBox* CreateBoundingBox(const std::shared_ptr<KRT_Container>& container) {
    KRT_ASSERT(container);
    KRT_Vector3D min(FLT_MAX, FLT_MAX, FLT_MAX);
    KRT_Vector3D max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    KRT_ContainerBox::ExtendByDrawableBox(*container, nullptr, min, max);
    if (const std::shared_ptr<KRT_Container> child = container->GetChild())
        CalculateBoundingBox(child, KRT_Matrix::IDENTITY, min, max);
    // A subtree without any box would otherwise span all finite space.
    if (min.x > max.x || min.y > max.y || min.z > max.z)
        min = max = KRT_Vector3D::ZERO;
    return SetBoundingBoxTrianglesValue(new KRT_BoundingBox, CreateBoundingBoxVertex(min, max));
}

void CalculateBoundingBox(const std::shared_ptr<KRT_Container>& container, const KRT_Matrix& m,
                          KRT_Vector3D& min, KRT_Vector3D& max) {
    KRT_ASSERT(container);
    // Chains of siblings and children can be as long as a scene file makes them: walk
    // them with an explicit stack. A child continues with the matrix of its parent
    // container, a sibling with the matrix the container itself started from.
    std::vector<std::pair<std::shared_ptr<KRT_Container>, KRT_Matrix>> pending;
    pending.emplace_back(container, m);
    while (!pending.empty()) {
        auto [current, start] = std::move(pending.back());
        pending.pop_back();
        const KRT_Matrix local = KRT_ContainerBox::WithLocalMatrix(*current, start);
        KRT_ContainerBox::ExtendByDrawableBox(*current, &local, min, max);
        if (std::shared_ptr<KRT_Container> next = current->GetNext())
            pending.emplace_back(std::move(next), start);
        if (std::shared_ptr<KRT_Container> child = current->GetChild())
            pending.emplace_back(std::move(child), local);
    }
}
