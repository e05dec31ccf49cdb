#pragma once
// Containers and sibling chains for scenes built in tests.
#include "math/KRT_Vector3D.h"

#include <memory>
#include <vector>

class KRT_ColorF;
class KRT_Container;
class KRT_Drawable;
class KRT_TransformationFGL;

namespace quelm::test {

// A container placed by the transformation (none: it stands where its parent stands),
// drawing the drawable in the colour; drawable and colour may be null.
std::shared_ptr<KRT_Container> Node(std::shared_ptr<KRT_TransformationFGL> transformation,
                                    std::shared_ptr<KRT_Drawable> drawable = nullptr,
                                    std::shared_ptr<KRT_ColorF> colour = nullptr);

// The same, placed at position by a transformation of its own.
std::shared_ptr<KRT_Container> NodeAt(KRT_Vector3D position,
                                      std::shared_ptr<KRT_Drawable> drawable = nullptr,
                                      std::shared_ptr<KRT_ColorF> colour = nullptr);

// Links the containers as next siblings in the order given.
void Chain(const std::vector<std::shared_ptr<KRT_Container>>& siblings);

} // namespace quelm::test
