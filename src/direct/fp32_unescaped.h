#pragma once
// Single precision: compaction of the live set, keeping the points not yet escaped.
// The passes of both precisions are one implementation (direct.h).

#include "direct/direct.h"

void fp32_unescaped_begin(direct_unescaped *s);
