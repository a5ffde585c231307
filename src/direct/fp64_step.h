#pragma once
// Double precision: up to FP64_STEP_ITERS iterations of every live point.
// The passes of both precisions are one implementation (direct.h).

#include "direct/direct.h"

void fp64_step_begin(direct_step *s);
