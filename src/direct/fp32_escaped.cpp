/*
 * Hands direct_fp32 to the shared begin of the escaped pass.
 */
#include "direct/fp32_escaped.h"

void fp32_escaped_begin(direct_escaped *s) { direct_escaped_begin(s, &direct_fp32); }
