#pragma once
// The render methods and a render's verdicts: words that every layer uses, from the passes
// that measure an image up to the result line.

enum render_method_t {
  render_method_fp32 = 0,
  render_method_fp64 = 1,
  render_method_fpxx = 2,
};

enum result_t {
  result_ok = 0,
  result_glitch = 1,
  result_parse = 2,
  result_deep = 3,
  result_timeout = 4,
};

// As the result line and the metadata write them.
inline constexpr const char *render_method_name[3] = {"fp32", "fp64", "fpxx"};
inline constexpr const char *result_name[5] = {"ok", "glitch", "parse", "deep", "timeout"};
