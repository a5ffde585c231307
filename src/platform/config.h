#pragma once
// The numbers that the C++ code and the shaders share, in one place: every stage sees each
// as a #define of its shader name, written into its prologue when the program is built.

// Loop trips of one step pass: iterations a point goes before its record is written out.
constexpr int fp32_step_iters = 512;
constexpr int fp64_step_iters = 1024;
// A perturbed trip is a step or a jump. Fewer trips a pass cost llvmpipe more passes'
// fixed costs; more left the slow points of a batch longer alone (measured, against
// 256: 512 and 1024 gave 2-9% and 768 5-19% off kf_1e50, kf_5e227, the 6e-63 view
// and 6.4e-13).
constexpr int fpxx_step_iters = 768;

// Deepest slicing level.
constexpr int SLICE_MAX = 8;

// Levels of the bilinear table at most.
constexpr int bla_max_levels = 24;
// Exponent of two of a jump's relative error: within a jump |z| stays below
// 2^(this + 1) |Z|.
constexpr int bla_epsilon_log2 = -25;
// Entries of a reference orbit at most. The step pass packs a record's scale and orbit
// index into one number in units of this.
constexpr int orbit_entries_max = 1 << 30;
// Below a double's range an orbit entry whose Z is below a double's normal range is kept
// in two words that read as denormals: each a fixed-point mantissa of the parts over its
// low orbit_tiny_bits bits, which hold half of the exponent.
constexpr int orbit_tiny_bits = 8;

struct config_define {
  const char *name;  // in the shaders
  int value;
};

inline constexpr config_define config_defines[] = {
    {"FP32_STEP_ITERS", fp32_step_iters}, {"FP64_STEP_ITERS", fp64_step_iters},
    {"FPXX_STEP_ITERS", fpxx_step_iters}, {"SLICE_MAX", SLICE_MAX},
    {"BLA_MAX_LEVELS", bla_max_levels},
    {"BLA_EPSILON_LOG2", bla_epsilon_log2},
    {"ORBIT_ENTRIES_MAX", orbit_entries_max}, {"ORBIT_TINY_BITS", orbit_tiny_bits},
};
