/*
 * Hands direct_fp32 to the shared begin of the step pass.
 */
#include "direct/fp32_step.h"

void fp32_step_begin(direct_step *s) { direct_step_begin(s, &direct_fp32); }
