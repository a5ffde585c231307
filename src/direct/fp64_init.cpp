/*
 * Hands direct_fp64 to the shared begin of the init pass.
 */
#include "direct/fp64_init.h"

void fp64_init_begin(direct_init *s) { direct_init_begin(s, &direct_fp64); }
