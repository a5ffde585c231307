#pragma once
// Single precision: up to FP32_STEP_ITERS iterations of every live point.
// The passes of both precisions are one implementation (direct.h).

#include "direct/direct.h"

void fp32_step_begin(direct_step *s);
