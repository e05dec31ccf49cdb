#pragma once
// The director class that scenes are built of, whatever director record it was read from.
#include "anim/KRT_Director.h"

class KRT_DirectorF : public KRT_Director {
public:
    KRT_TOKEN GetObjectToken() const override { return DIRECTOR_F3; }
    uint32_t RecalculateHash() override { return 0; }
};
