/*
 * Hands direct_fp32 to the shared begin of the unescaped pass.
 */
#include "direct/fp32_unescaped.h"

void fp32_unescaped_begin(direct_unescaped *s) { direct_unescaped_begin(s, &direct_fp32); }
