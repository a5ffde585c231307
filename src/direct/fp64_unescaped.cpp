/*
 * Hands direct_fp64 to the shared begin of the unescaped pass.
 */
#include "direct/fp64_unescaped.h"

void fp64_unescaped_begin(direct_unescaped *s) { direct_unescaped_begin(s, &direct_fp64); }
