/*
 * Hands direct_fp64 to the shared begin of the escaped pass.
 */
#include "direct/fp64_escaped.h"

void fp64_escaped_begin(direct_escaped *s) { direct_escaped_begin(s, &direct_fp64); }
