/*
 * Hands direct_fp64 to the shared begin of the step pass.
 */
#include "direct/fp64_step.h"

void fp64_step_begin(direct_step *s) { direct_step_begin(s, &direct_fp64); }
