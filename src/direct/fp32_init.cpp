/*
 * Hands direct_fp32 to the shared begin of the init pass.
 */
#include "direct/fp32_init.h"

void fp32_init_begin(direct_init *s) { direct_init_begin(s, &direct_fp32); }
