#pragma once
// Double precision: coordinate records of a slice to fresh point records.
// The passes of both precisions are one implementation (direct.h).

#include "direct/direct.h"

void fp64_init_begin(direct_init *s);
