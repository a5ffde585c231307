#pragma once
// Single precision: points that escaped in the last step drawn into the ida texture.
// The passes of both precisions are one implementation (direct.h).

#include "direct/direct.h"

void fp32_escaped_begin(direct_escaped *s);
