// The perturbation method end to end: its programs link, the reference orbit reaches the
// orbit texture bit for bit, and deep views on tiny images agree with an independent
// per-pixel MPFR iteration; glitch correction passes recompute only glitched pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>

#include "gl_retry.h"
#include "platform/shader.h"
#include "platform/view.h"
#include "shell/poll.h"
#include "perturb/fpxx_approx.h"
#include "perturb/fpxx_escaped.h"
#include "perturb/ref_set.h"
#include "render/render_engine.h"
#include "platform/utility.h"

namespace {

constexpr int W = 64, H = 36;

struct view {
  const char *name;
  const char *x, *y, *r;
};

// Structured places: spirals along the path to a period-240 minibrot, the minibrot's
// surroundings, and those of a period-90 minibrot on the needle near -2.
const view spiral20 = {"spiral 1e-20", "-0.10109636384562216102578544573862256546380544282625",
                       "0.95628651080914150077109605772997743580983333651053", "1e-20"};
const view spiral30 = {"spiral 1e-30", "-0.10109636384562216102578544573862256546380544282625",
                       "0.95628651080914150077109605772997743580983333651053", "1e-30"};
const view mini50 = {
    "minibrot 1e-50",
    "-0.10109636384562216102578544573777206010908464643428465616859730533091104879102758",
    "0.95628651080914150077109605773004245200694072741652029809919570680209311972989974",
    "1e-50"};
const view needle100 = {
    "needle 1e-100",
    "-1.99999999999999999999999999999999999999999999999999999033967394562905597124081369693022933"
    "86226528599719787235988706525754509478694",
    "2e-101", "1e-100"};

struct fixture {
  gl_context ctx;
  render s{};
  render_options o{};
  struct poll *poll = nullptr;
  render_hooks hooks{};
  bool ok = false;
};

bool fixture_begin(fixture *f, bool de = true) {
  if (!gl_context_begin_retry(&f->ctx, W, H, true)) return false;
  if (!FP64) {
    gl_context_end(&f->ctx);
    return false;
  }
  DE = de;
  render_begin(&f->s);
  render_passes_make(&f->s, render_method_fpxx);  // the tests drive the passes directly
  render_options_init(&f->o);
  f->o.calculate_de = f->o.show_de = de;
  f->o.series_approx = true;
  f->o.bla = false;
  f->o.weight = 0.0;
  f->o.max_glitch = 0.02;
  f->o.max_blob = 1;
  f->o.sharpness = 0.01;
  f->o.width = f->o.win_width = W;
  f->o.height = f->o.win_height = H;
  f->o.slice = 0;
  f->poll = poll_new(f->ctx.window, false, &f->o, 0.1, 1.0, nullptr, nullptr);
  f->poll->state = &f->s;
  f->hooks = poll_hooks(f->poll);
  f->ok = true;
  return true;
}

void fixture_end(fixture *f) {
  if (!f->ok) return;
  poll_delete(f->poll);
  render_options_end(&f->o);
  render_end(&f->s);
  gl_context_end(&f->ctx);
  DE = true;
}

void set_view(render_options *o, const view &v) {
  mpfr_t x, y, r;
  mpfr_init2(r, 53);
  mpfr_set_str(r, v.r, 10, MPFR_RNDN);
  mpfr_prec_t p = precision_for_radius(r);
  mpfr_inits2(p, x, y, (mpfr_ptr)nullptr);
  mpfr_set_str(x, v.x, 10, MPFR_RNDN);
  mpfr_set_str(y, v.y, 10, MPFR_RNDN);
  render_options_set_location(o, x, y, r);
  mpfr_clears(x, y, r, (mpfr_ptr)nullptr);
}

// Runs one render and returns its report.
render_report render_once(fixture *f) { return render_do(&f->s, &f->o, &f->hooks); }

// The verdict of a report that ended, "going on" otherwise.
std::string verdict(const render_report &r) { return r.ended ? result_name[r.stats.result] : "going on"; }

// The report as the result line gives it, for failure messages.
std::string describe(const render_report &r) {
  char text[200];
  std::snprintf(text, sizeof text, "%s %s %f %f %f %f %d", verdict(r).c_str(),
                render_method_name[r.method], r.stats.iterations, r.stats.exterior,
                r.stats.interior, r.stats.glitch, r.passes);
  return text;
}

// Independent reference: z <- z^2 + c in MPFR from z = c (count 1), until |z|^2 > er2.
// Gives the continuous count 1 + n - clamp(log2(ln|z|^2 / ln er2)) or -1 (no escape),
// and the distance estimate ln|z|^2 |z| / |dz/dc| in pixels.
struct cpu_image {
  std::vector<double> i, d;  // row 0 at the top
};

// `coords` holds each pixel's offset from the centre in units of the radius (two floats a
// pixel, row 0 at the top), as the fill pass gave them to the graphics processor. Only
// every `stride`th pixel is computed, the others left as not escaped.
cpu_image cpu_render(const render_options &o, const std::vector<float> &coords, double er2,
                     int maxiter, int stride = 1) {
  cpu_image img;
  img.i.assign(size_t(W) * H, -1.0);
  img.d.assign(size_t(W) * H, 0.0);
  mpfr_prec_t prec = mpfr_get_prec(o.centerx) + 32;
  auto row = [&](int j) {
    mpfr_t cx, cy, zx, zy, x2, y2, t, dx, dy, u;
    mpfr_inits2(prec, cx, cy, zx, zy, x2, y2, t, dx, dy, u, (mpfr_ptr)nullptr);
    for (int i = 0; i < W; ++i) {
      if ((j * W + i) % stride != 0) continue;
      size_t k = (size_t(j) * W + i) * 2;
      mpfr_mul_d(cx, o.radius, coords[k], MPFR_RNDN);
      mpfr_add(cx, cx, o.centerx, MPFR_RNDN);
      mpfr_mul_d(cy, o.radius, coords[k + 1], MPFR_RNDN);
      mpfr_add(cy, cy, o.centery, MPFR_RNDN);
      mpfr_set(zx, cx, MPFR_RNDN);
      mpfr_set(zy, cy, MPFR_RNDN);
      mpfr_set_ui(dx, 1, MPFR_RNDN);
      mpfr_set_ui(dy, 0, MPFR_RNDN);
      for (int n = 1; n <= maxiter; ++n) {
        mpfr_sqr(x2, zx, MPFR_RNDN);
        mpfr_sqr(y2, zy, MPFR_RNDN);
        mpfr_add(t, x2, y2, MPFR_RNDN);
        double z2 = mpfr_get_d(t, MPFR_RNDN);
        if (z2 > er2) {
          double l = std::log2(std::log(z2) / std::log(er2));
          img.i[size_t(j) * W + i] = 1.0 + n - std::fmin(std::fmax(l, 0.00001), 0.99999);
          // |z| / |dz| * height / (2 radius), in MPFR: at depth both factors overflow doubles
          mpfr_sqr(u, dx, MPFR_RNDN);
          mpfr_fma(u, dy, dy, u, MPFR_RNDN);
          mpfr_div(u, t, u, MPFR_RNDN);
          mpfr_sqrt(u, u, MPFR_RNDN);
          mpfr_mul_d(u, u, H / 2.0, MPFR_RNDN);
          mpfr_div(u, u, o.radius, MPFR_RNDN);
          img.d[size_t(j) * W + i] = std::log(z2) * mpfr_get_d(u, MPFR_RNDN);
          break;
        }
        // dz <- 2 z dz + 1
        mpfr_mul(u, zx, dx, MPFR_RNDN);
        mpfr_fms(u, zy, dy, u, MPFR_RNDN);
        mpfr_neg(u, u, MPFR_RNDN);
        mpfr_mul(dy, zx, dy, MPFR_RNDN);
        mpfr_fma(dy, zy, dx, dy, MPFR_RNDN);
        mpfr_mul_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_mul_2ui(dx, u, 1, MPFR_RNDN);
        mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
        mpfr_mul(t, zx, zy, MPFR_RNDN);
        mpfr_sub(zx, x2, y2, MPFR_RNDN);
        mpfr_add(zx, zx, cx, MPFR_RNDN);
        mpfr_mul_2ui(zy, t, 1, MPFR_RNDN);
        mpfr_add(zy, zy, cy, MPFR_RNDN);
      }
    }
    mpfr_clears(cx, cy, zx, zy, x2, y2, t, dx, dy, u, (mpfr_ptr)nullptr);
  };
  std::vector<std::thread> threads;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned k = 0; k < n; ++k)
    threads.emplace_back([&, k] {
      for (int j = int(k); j < H; j += int(n)) row(j);
    });
  for (auto &t : threads) t.join();
  return img;
}

// ida texture as rows from the top: i and glitch channels.
struct gpu_image {
  std::vector<float> i, d, g;
  std::vector<float> coords;  // the fill pass's pixel offsets (x, y)
};

gpu_image gpu_read(fixture *f) {
  std::vector<float> ida = render_get_ida(&f->s);
  gpu_image img;
  img.i.resize(size_t(W) * H);
  img.d.resize(size_t(W) * H);
  img.g.resize(size_t(W) * H);
  img.coords.resize(size_t(W) * H * 2);
  // With one slice the fill texture holds every pixel's coordinate record.
  std::vector<float> fill(size_t(W) * H * 4);
  glActiveTexture(GL_TEXTURE2);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, fill.data());
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      size_t k = (size_t(H - 1 - j) * W + i) * 4;
      img.i[size_t(j) * W + i] = ida[k];
      img.d[size_t(j) * W + i] = ida[k + 1];
      img.g[size_t(j) * W + i] = ida[k + 3];
      img.coords[(size_t(j) * W + i) * 2] = fill[k];
      img.coords[(size_t(j) * W + i) * 2 + 1] = fill[k + 1];
    }
  return img;
}

// A pixel at the edge between escaping and non-escaping pixels in the reference, or one
// that needs more iterations than the render went to, may legitimately differ.
bool boundary(const cpu_image &c, int i, int j, double gpu_max) {
  double v = c.i[size_t(j) * W + i];
  if (v > gpu_max) return true;
  bool in = false, out = false;
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di) {
      int x = i + di, y = j + dj;
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      (c.i[size_t(y) * W + x] > 0 ? out : in) = true;
    }
  return in && out;
}

struct comparison {
  int exterior = 0;          // pixels escaped on both sides
  int agree = 0;             // of which with the same continuous count
  int boundary_misses = 0;   // mismatches at boundary pixels
  int interior_misses = 0;   // mismatches elsewhere
  double gpu_max = 0;
};

// `shift` is added to the GPU's counts (renders without the series count one less).
comparison compare(const gpu_image &g, const cpu_image &c, double shift, double tolerance,
                   std::string *where) {
  comparison r;
  for (float v : g.i)
    if (v > 0) r.gpu_max = std::fmax(r.gpu_max, v + shift);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      double gv = g.i[size_t(j) * W + i], cv = c.i[size_t(j) * W + i];
      bool ge = gv > 0, ce = cv > 0;
      bool same = ge == ce && (!ge || std::fabs(gv + shift - cv) < tolerance);
      if (ge && ce) {
        ++r.exterior;
        if (std::fabs(gv + shift - cv) < 0.01) ++r.agree;
      }
      if (same) continue;
      if (boundary(c, i, j, r.gpu_max)) {
        ++r.boundary_misses;
      } else {
        ++r.interior_misses;
        char buf[128];
        std::snprintf(buf, sizeof buf, " (%d,%d): gpu %.4f cpu %.4f glitch %g", i, j, gv + shift, cv,
                      g.g[size_t(j) * W + i]);
        *where += buf;
      }
    }
  return r;
}

void expect_matches(const gpu_image &g, const cpu_image &c, const view &v, double shift,
                    double tolerance) {
  std::string where;
  comparison r = compare(g, c, shift, tolerance, &where);
  EXPECT_EQ(r.interior_misses, 0) << v.name << where;
  EXPECT_LE(r.boundary_misses, W * H / 20) << v.name;
  // A structured view: plenty of escaping pixels, nearly all with the same count.
  EXPECT_GT(r.exterior, W * H / 4) << v.name;
  EXPECT_GE(r.agree, r.exterior * 98 / 100) << v.name;
}

// More than `min_escaped` pixels escape in both, and 98% of their distance estimates agree
// with MPFR's within 2%.
void expect_distances_match(const gpu_image &g, const cpu_image &c, const view &v,
                            int min_escaped, bool bla) {
  int both = 0, close = 0;
  for (size_t k = 0; k < g.d.size(); ++k) {
    if (!(g.i[k] > 0 && c.i[k] > 0)) continue;
    ++both;
    close += std::fabs(g.d[k] - c.d[k]) <= 0.02 * c.d[k];
  }
  EXPECT_GT(both, min_escaped) << v.name;
  EXPECT_GE(close, both * 98 / 100) << v.name << " bla " << bla;
}

void expect_matches_cpu(fixture *f, const view &v, double shift, int maxiter,
                        double tolerance = 0.01) {
  gpu_image g = gpu_read(f);
  expect_matches(g, cpu_render(f->o, g.coords, f->s.escaperadius2, maxiter), v, shift, tolerance);
}

}  // namespace

TEST(Fpxx, ProgramsLinkWithAndWithoutDE) {
  for (bool de : {true, false}) {
    fixture f;
    if (!fixture_begin(&f, de)) GL_SKIP("no OpenGL 4.1 context");
    const fpxx_passes &passes = f.s.passes.fpxx;
    std::vector<GLuint> programs = {passes.init.program, passes.init.program_every,
                                    passes.step.program, passes.unescaped.program,
                                    passes.escaped.drawn.program};
    // The escaped pass stores its larger draws where the context can.
    if (shader_vertex_stores()) programs.push_back(passes.escaped.stored.program);
    for (GLuint p : programs) {
      GLint linked = 0;
      glGetProgramiv(p, GL_LINK_STATUS, &linked);
      EXPECT_NE(p, 0u);
      EXPECT_EQ(linked, GL_TRUE) << "DE " << de;
    }
    // Every variant of the step program links.
    fpxx_step_pass variants;
    fpxx_step_pass_begin(&variants, false);
    for (int v = 0; v < fpxx_step_variants; ++v) {
      GLint linked = 0;
      glGetProgramiv(fpxx_step_pass_use(&variants, v), GL_LINK_STATUS, &linked);
      EXPECT_EQ(linked, GL_TRUE) << "DE " << de << " variant " << v;
    }
    fpxx_step_pass_end(&variants);
    // The series reaches both init programs, which write the starting records from it.
    for (GLuint p : {passes.init.program, passes.init.program_every}) {
      EXPECT_GE(glGetUniformLocation(p, "abcuvw"), 0) << "DE " << de;
      EXPECT_GE(glGetUniformLocation(p, "iters"), 0) << "DE " << de;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    fixture_end(&f);
  }
}

// The reference orbit read back from the orbit texture equals MPFR's iteration rounded
// to doubles, word for word, before and after it grows; with the table it starts at Z = 0.
TEST(Fpxx, OrbitReachesTheTextureBitForBit) {
  for (bool bla : {false, true}) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    const int prec = 200;
    mpfr_t rx, ry, zx, zy, dx, dy, t1, t2, t3;
    mpfr_inits2(prec, rx, ry, zx, zy, dx, dy, t1, t2, t3, (mpfr_ptr)nullptr);
    // Inside the main cardioid: the orbit neither escapes nor comes back to 0.
    mpfr_set_d(rx, -0.1, MPFR_RNDN);
    mpfr_set_d(ry, 0.1, MPFR_RNDN);
    mpfr_set(zx, rx, MPFR_RNDN);
    mpfr_set(zy, ry, MPFR_RNDN);
    mpfr_set_ui(dx, 1, MPFR_RNDN);
    mpfr_set_ui(dy, 0, MPFR_RNDN);
    mpfr_set_d(t1, 1e-30, MPFR_RNDN);
    gl_scratch_framebuffer target;
    gl_scratch_framebuffer_begin(&target);
    fpxx_step_configure(&f.s.fpxx_step, bla, t1, H, 1e-30);
    fpxx_step_desc start = {f.s.vbo[0], f.s.escaperadius2, &zx, &zy, &dx, &dy, &rx, &ry, true};
    fpxx_step_start(&f.s.fpxx_step, &start);
    EXPECT_EQ(mpfr_get_prec(f.s.fpxx_step.zx), prec);
    if (bla) mpfr_set_zero(zx, 1), mpfr_set_zero(zy, 1);
    int checked = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
      GLuint none = 0;
      fpxx_step_do(&f.s.fpxx_step, &none, f.s.vbo[1], f.s.query);
      const int len = int(f.s.fpxx_step.orbit.size() / 2);
      ASSERT_GE(len, checked + 256) << "the orbit grows ahead of the points";
      std::vector<GLuint> tex(size_t(len) * 4);
      glBindBuffer(GL_TEXTURE_BUFFER, f.s.fpxx_step.zdz0t.buffer);
      glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(tex.size() * 4), tex.data());
      glBindBuffer(GL_TEXTURE_BUFFER, 0);
      int bad = 0;
      for (int k = checked; k < len; ++k) {
        for (int part = 0; part < 2; ++part) {
          double d = mpfr_get_d(part ? zy : zx, MPFR_RNDN);
          uint64_t u;
          std::memcpy(&u, &d, 8);
          const GLuint *w = &tex[size_t(k) * 4 + part * 2];
          if (w[0] != GLuint(u) || w[1] != GLuint(u >> 32)) ++bad;
        }
        mpfr_sqr(t1, zx, MPFR_RNDN);
        mpfr_sqr(t2, zy, MPFR_RNDN);
        mpfr_mul(t3, zx, zy, MPFR_RNDN);
        mpfr_sub(zx, t1, t2, MPFR_RNDN);
        mpfr_add(zx, zx, rx, MPFR_RNDN);
        mpfr_mul_2ui(zy, t3, 1, MPFR_RNDN);
        mpfr_add(zy, zy, ry, MPFR_RNDN);
      }
      EXPECT_EQ(bad, 0) << "cycle " << cycle << " bla " << bla;
      checked = len;
    }
    // A later slice of the pass keeps the orbit and starts its points from the beginning.
    const size_t kept = f.s.fpxx_step.orbit.size();
    start.initial_slice = false;
    fpxx_step_start(&f.s.fpxx_step, &start);
    EXPECT_EQ(f.s.fpxx_step.orbit.size(), kept);
    EXPECT_EQ(f.s.fpxx_step.reach, bla ? 1 : 0);
    if (bla) {
      EXPECT_GT(f.s.fpxx_step.table.levels, 10);
    }
    mpfr_clears(rx, ry, zx, zy, dx, dy, t1, t2, t3, (mpfr_ptr)nullptr);
    gl_scratch_framebuffer_end(&target);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    fixture_end(&f);
  }
}

// Waiting for the orbit can be given up: the step says so and changes nothing, and the
// next call takes up the orbit the thread went on growing, entry for entry as if never
// interrupted.
TEST(Fpxx, OrbitWaitCanBeGivenUp) {
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  // 3000 bits: the first 65539 entries take a good part of a second.
  const int prec = 3000;
  mpfr_t rx, ry, zero, one, r;
  mpfr_inits2(prec, rx, ry, zero, one, r, (mpfr_ptr)nullptr);
  mpfr_set_d(rx, -0.1, MPFR_RNDN);
  mpfr_set_d(ry, 0.1, MPFR_RNDN);
  mpfr_set_zero(zero, 1);
  mpfr_set_ui(one, 1, MPFR_RNDN);
  mpfr_set_d(r, 1e-30, MPFR_RNDN);
  gl_scratch_framebuffer target;
  gl_scratch_framebuffer_begin(&target);
  fpxx_step_configure(&f.s.fpxx_step, true, r, H, 1e-30);
  fpxx_step_desc start = {f.s.vbo[0], f.s.escaperadius2, &zero, &zero, &one, &zero, &rx, &ry, true};
  fpxx_step_start(&f.s.fpxx_step, &start);
  cancel stop;
  cancel_begin(&stop, nullptr, nullptr);
  cancel_raise(&stop);
  f.s.fpxx_step.stop = &stop;
  EXPECT_EQ(fpxx_step_prepare(&f.s.fpxx_step), fpxx_prepared_stopped);
  EXPECT_EQ(f.s.fpxx_step.orbit.size(), 0u);
  EXPECT_EQ(f.s.fpxx_step.reach, 1);
  cancel_reset(&stop);
  EXPECT_EQ(fpxx_step_prepare(&f.s.fpxx_step), fpxx_prepared_ok);
  const std::vector<double> &orbit = f.s.fpxx_step.orbit;
  ASSERT_EQ(orbit.size(), 2u * 65539);
  EXPECT_EQ(f.s.fpxx_step.uploaded, 65539);
  mpfr_t zx, zy, t1, t2, t3;
  mpfr_inits2(prec, zx, zy, t1, t2, t3, (mpfr_ptr)nullptr);
  mpfr_set_zero(zx, 1);
  mpfr_set_zero(zy, 1);
  int bad = 0;
  for (size_t k = 0; k < orbit.size() / 2; ++k) {
    if (orbit[2 * k] != mpfr_get_d(zx, MPFR_RNDN) || orbit[2 * k + 1] != mpfr_get_d(zy, MPFR_RNDN)) ++bad;
    mpfr_sqr(t1, zx, MPFR_RNDN);
    mpfr_sqr(t2, zy, MPFR_RNDN);
    mpfr_mul(t3, zx, zy, MPFR_RNDN);
    mpfr_sub(zx, t1, t2, MPFR_RNDN);
    mpfr_add(zx, zx, rx, MPFR_RNDN);
    mpfr_mul_2ui(zy, t3, 1, MPFR_RNDN);
    mpfr_add(zy, zy, ry, MPFR_RNDN);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(f.s.fpxx_step.table.levels, 10);
  f.s.fpxx_step.stop = &f.s.cancel;
  mpfr_clears(rx, ry, zero, one, r, zx, zy, t1, t2, t3, (mpfr_ptr)nullptr);
  gl_scratch_framebuffer_end(&target);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  fixture_end(&f);
}

// The first reference search runs on a thread of its own from the render's start. A step
// that gives up waiting for it leaves it running; a render started over with another view
// meanwhile gives it up and takes the new view's reference, as a search of its own finds
// it; a render ended while a search runs stops it first.
TEST(Fpxx, RestartedRenderTakesItsOwnViewsReference) {
  // No component near: the search tries every period, for about a second.
  const view slow = {"1e-3000", "-0.1", "0.1", "1e-3000"};
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  f.o.bla = true;
  // The user steers at once: the wait is given up and the render abandoned.
  render_hooks steered = f.hooks;
  steered.interrupted = [](void *) { return true; };
  steered.poll = [](void *) { return render_poll_abort; };
  set_view(&f.o, slow);
  EXPECT_EQ(render_do(&f.s, &f.o, &steered).status, render_aborted);
  EXPECT_EQ(f.s.refs, nullptr);
  EXPECT_TRUE(f.s.idle.f == fpX_start);
  EXPECT_NE(f.s.search, nullptr);

  set_view(&f.o, spiral30);
  render_report r = render_once(&f);
  EXPECT_EQ(verdict(r), "ok") << describe(r);
  ASSERT_NE(f.s.refs, nullptr);
  const ref_set_node *first = f.s.refs->set;
  while (first->next) first = first->next;
  mpfr_t x, y;
  EXPECT_EQ(fpxx_first_reference(x, y, W, H, f.o.centerx, f.o.centery, f.o.radius),
            fpxx_view_ordinary);
  EXPECT_EQ(mpfr_get_prec(first->x), mpfr_get_prec(x));
  EXPECT_TRUE(mpfr_equal_p(first->x, x) && mpfr_equal_p(first->y, y))
      << mpfr_get_d(first->x, MPFR_RNDN) << " " << mpfr_get_d(first->y, MPFR_RNDN);
  mpfr_clears(x, y, (mpfr_ptr)nullptr);

  set_view(&f.o, slow);
  EXPECT_EQ(render_do(&f.s, &f.o, &steered).status, render_aborted);
  EXPECT_NE(f.s.search, nullptr);
  fixture_end(&f);
}

// Deep views against the MPFR reference, with and without the series approximation.
TEST(Fpxx, DeepViewsMatchMpfr) {
  for (const view *v : {&spiral20, &spiral30, &mini50, &needle100}) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    set_view(&f.o, *v);
    ASSERT_EQ(f.o.method, render_method_fpxx) << v->name;
    render_report r = render_once(&f);
    EXPECT_EQ(verdict(r), "ok") << v->name << ": " << describe(r);
    EXPECT_EQ(r.method, render_method_fpxx) << v->name;
    EXPECT_FALSE(f.s.fpxx_approx.too_deep);
    EXPECT_GT(f.s.fpxx_approx.n, 1) << v->name;  // the series skips iterations
    expect_matches_cpu(&f, *v, 0.0, 20000);

    // Without the series every count is one lower, the picture the same.
    f.o.series_approx = false;
    mpfr_nextabove(f.o.radius);  // a different view forces a new render
    r = render_once(&f);
    EXPECT_EQ(verdict(r), "ok") << v->name << " --no-approx: " << describe(r);
    EXPECT_EQ(f.s.fpxx_approx.n, 0);
    expect_matches_cpu(&f, *v, 1.0, 20000);
    std::vector<float> plain = render_get_ida(&f.s);

    // With the bilinear table (which replaces the series) the counts are those of the
    // series again, and the picture the same: classification, count and distance. A few
    // pixels that went on from the orbit's start (the glitch-prone spirals) are off by up
    // to a tenth of an iteration.
    f.o.bla = true;
    r = render_once(&f);
    EXPECT_EQ(verdict(r), "ok") << v->name << " bla: " << describe(r);
    EXPECT_GT(f.s.fpxx_step.table.levels, 0) << v->name;
    expect_matches_cpu(&f, *v, 0.0, 20000, 0.25);
    std::vector<float> bla = render_get_ida(&f.s);
    int classes = 0, far = 0;
    for (size_t k = 0; k < bla.size(); k += 4) {
      classes += (bla[k] > 0) != (plain[k] > 0);
      if (bla[k] > 0 && plain[k] > 0 &&
          std::fabs(bla[k + 1] - plain[k + 1]) > 0.01f * std::fabs(plain[k + 1]) + 1e-3f)
        ++far;
    }
    EXPECT_EQ(classes, 0) << v->name;
    EXPECT_LE(far, int(bla.size() / 4) / 100) << v->name << ": distance estimates apart";
    fixture_end(&f);
  }
}

// Short orbits take their runs of single steps in a loop of their own: the records, and so
// the image, are those of the one-step trips bit for bit.
TEST(Fpxx, LeanStepsGiveTheTripsResultsBitForBit) {
  const view shallow = {"-1.769 at 1e-14", "-1.7693831791955", "0.00423684791873", "1e-14"};
  for (const view *v : {&spiral30, &mini50, &needle100, &shallow}) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    f.o.bla = true;
    set_view(&f.o, *v);
    ASSERT_EQ(f.o.method, render_method_fpxx) << v->name;
    render_report r = render_once(&f);
    EXPECT_EQ(verdict(r), "ok") << v->name << ": " << describe(r);
    EXPECT_NE(f.s.fpxx_step.variant & fpxx_variant_lean, 0) << v->name;
    std::vector<float> lean = render_get_ida(&f.s);
    f.s.fpxx_step.lean_entries = 0;
    f.s.spoiled = true;
    r = render_once(&f);
    EXPECT_EQ(verdict(r), "ok") << v->name << ": " << describe(r);
    EXPECT_EQ(f.s.fpxx_step.variant & fpxx_variant_lean, 0) << v->name;
    std::vector<float> trips = render_get_ida(&f.s);
    ASSERT_EQ(lean.size(), trips.size());
    EXPECT_EQ(std::memcmp(lean.data(), trips.data(), lean.size() * sizeof(float)), 0) << v->name;
    fixture_end(&f);
  }
}

// One reference cannot render this view; the reference search finds more, and a later
// pass recomputes only the pixels that escaped glitched.
TEST(Fpxx, GlitchCorrectionRecomputesOnlyGlitchedPixels) {
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  set_view(&f.o, spiral30);
  render_update_options(&f.s, &f.o);
  render_start(&f.s, &f.o);
  while (f.s.idle.f) f.s.idle.f(&f.s);
  ASSERT_EQ(f.s.state, render_state_pass_end);
  gpu_image before = gpu_read(&f);
  int glitched = 0;
  for (float g : before.g) glitched += g != 0;
  ASSERT_GT(glitched, 1) << "the view should glitch with one reference";

  ASSERT_TRUE(render_pass_end(&f.s, &f.o, &f.hooks));  // another pass follows
  EXPECT_EQ(f.s.pass, 1);
  while (f.s.idle.f) f.s.idle.f(&f.s);
  gpu_image after = gpu_read(&f);
  int recomputed = 0, kept = 0;
  for (size_t k = 0; k < after.i.size(); ++k) {
    bool target = before.i[k] > 0 && before.g[k] != 0;
    if (!target) {
      EXPECT_EQ(std::memcmp(&before.i[k], &after.i[k], 4), 0) << "pixel " << k;
      EXPECT_EQ(std::memcmp(&before.g[k], &after.g[k], 4), 0) << "pixel " << k;
      ++kept;
    } else if (after.g[k] == 0) {
      ++recomputed;
    }
  }
  EXPECT_GT(recomputed, 0);
  EXPECT_GT(kept, 0);

  // The render goes on to a clean end.
  while (render_pass_end(&f.s, &f.o, &f.hooks))
    while (f.s.idle.f) f.s.idle.f(&f.s);
  const render_report &r = f.s.report;
  EXPECT_EQ(verdict(r), "ok") << describe(r);
  int passes = r.passes;
  EXPECT_GE(passes, 2) << describe(r);
  EXPECT_EQ(r.refcount, passes);
  int references = 0;
  for (ref_set_node *n = f.s.refs->set; n; n = n->next) ++references;
  EXPECT_EQ(references, passes);
  expect_matches_cpu(&f, spiral30, 0.0, 20000);
  fixture_end(&f);
}

// The distance estimate agrees with MPFR's at every depth the method reaches, also where
// the derivative itself is far beyond the range of doubles (below 1e-301).
TEST(Fpxx, DistanceEstimateMatchesMpfrAtEveryDepth) {
  const view misiurewicz[] = {{"i 1e-50", "0", "1", "1e-50"},
                              {"i 1e-303", "0", "1", "1e-303"},
                              {"i 1e-305", "0", "1", "1e-305"}};
  std::vector<cpu_image> reference(std::size(misiurewicz));  // the same with and without the table
  for (bool bla : {true, false}) {
    for (const view &v : misiurewicz) {
      fixture f;
      if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
      f.o.bla = bla;
      set_view(&f.o, v);
      render_report r = render_once(&f);
      EXPECT_EQ(verdict(r), "ok") << v.name << ": " << describe(r);
      gpu_image g = gpu_read(&f);
      cpu_image &c = reference[&v - misiurewicz];
      if (c.i.empty()) c = cpu_render(f.o, g.coords, f.s.escaperadius2, 5000);
      expect_distances_match(g, c, v, W * H / 2, bla);
      expect_matches(g, c, v, 0.0, bla ? 0.25 : 0.01);
      fixture_end(&f);
    }
  }
}

// Past 1e-600 on an orbit of about 400000 iterations: the derivative grows more than a
// double's range apart from the difference, and its returns near 0 take it below one.
// A few pixels against MPFR keep the reference cheap.
TEST(Fpxx, DistanceEstimateOnLongOrbitMatchesMpfr) {
  const view v = {"long orbit 1e-1000",
    "-1.7686104930146770745031756532702265202396779075886654948376772575753046409788084752746"
    "3570736246404425301437028994853855250887746473641587305295842286193277467016599420164341"
    "9934807500290056179906392909880374230601661671965436663874506006355684166693059189687544"
    "3264825263374533263601636397728189937530217406329378401153809577664250929407204399119208"
    "1239788044324127461621252638087155584653250215643989202635283161958776833676818634586756"
    "5251889103622267866223055366872757385322485553606302984011695749730200727740242949661790"
    "9069814494389239488177959271019808949170815916105624065542446752060997995221864464278843"
    "1477362699334792981027779088820201903584597388063783233529436822295793135473587896993853"
    "4303074032237618397187328436715391758039680667871461788151793412286894565873237610467572"
    "1741056296534380054333918739586395081248838604269688015372707569985604343355743798536592"
    "2118242231976341202253054542166476560350039820944453690843213686864890718893923896885384"
    "165974668671761754182841717319944833677344764556110287323",
    "-0.0012666135038687177020664111922426015761939405604714098171850101717625247925889036166"
    "9150134602850245253041759926938411681623700258646026127246217061538279026211075621538978"
    "0859682964779212455295242650488799024701023353984576434859496345393442867544784349509799"
    "9669968273745257295838226275648322078602350004918560392789752032535401191956611825321064"
    "4019405035251082520742819767516847946025215420876220407404103050271277277077243956724900"
    "8997886131809082319952112293668096363959700371035596685905429248221153089843201890985651"
    "9761519899284969690240278108745744348572101749142273911252179327251882147964573279817710"
    "2654461319403373696054235486191087970448956499993747345619104993798446197150813220431996"
    "1501958583967780282332682705656745932852354591955251196335374396883193221988201865629549"
    "5752593950902384635225578336597587391380436961671122577846496007438079444573885126394754"
    "1746611311192827401205604943434935861895336143812775891899957812095304536559635899748009"
    "1072548929426951083179599722132179281125708039705266879359",
                  "1e-1000"};
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  f.o.bla = true;
  set_view(&f.o, v);
  render_report r = render_once(&f);
  EXPECT_EQ(verdict(r), "ok") << describe(r);
  gpu_image g = gpu_read(&f);
  cpu_image c = cpu_render(f.o, g.coords, f.s.escaperadius2, 1 << 20, 97);
  // The counts themselves drift by a few iterations on this orbit: only pixels whose
  // counts agree say anything about the derivative.
  int agree = 0;
  for (size_t k = 0; k < g.d.size(); ++k) {
    if (!(c.i[k] > 0 && std::fabs(g.i[k] - c.i[k]) < 0.5)) continue;
    ++agree;
    EXPECT_GT(g.d[k], c.d[k] / 1.5) << k;
    EXPECT_LT(g.d[k], c.d[k] * 1.5) << k;
  }
  EXPECT_GE(agree, 3);
  fixture_end(&f);
}

// A view inside a minibrot, centred on its period-77 nucleus at a tenth of its size (too
// close to its edge for the first reference's shortcut): the step passes find every point
// on its attracting cycle, within the first two cycles rather than by the no-escape bound.
TEST(Fpxx, MinibrotInteriorEndsOnItsCycles) {
  const view inside = {"period-77 interior", "-0.101096363778986371256649717207620041611000", "0.9562865108929977643046784271409928019954950", "1.25e-21"};
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  f.o.bla = true;
  set_view(&f.o, inside);
  render_report r = render_once(&f);
  EXPECT_EQ(verdict(r), "ok") << describe(r);
  EXPECT_EQ(r.stats.interior, 100) << describe(r);
  EXPECT_EQ(f.s.view, fpxx_view_ordinary);
  EXPECT_GE(f.s.interior_found, GLuint(W * H * 99 / 100));
  EXPECT_LE(f.s.completion.iterations, 2);
  fixture_end(&f);
}

// Views below a double's range render; beyond the centre's precision cap they end "deep".
// None crashes or hangs.
TEST(Fpxx, TooDeepViewsEndCleanly) {
  const view deep300 = {"1e-300", spiral30.x, spiral30.y, "1e-300"};
  const view deep320 = {"1e-320", spiral30.x, spiral30.y, "1e-320"};
  const view deep20000 = {"1e-20000", spiral30.x, spiral30.y, "1e-20000"};
  for (const view *v : {&deep300, &deep320, &deep20000}) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    set_view(&f.o, *v);
    render_report r = render_once(&f);
    std::string result = verdict(r);
    const std::string line = describe(r);
    EXPECT_EQ(f.s.state, render_state_complete);
    if (v == &deep300) {
      // Its coefficients overflow doubles: the processor evaluated the series, correctly.
      EXPECT_FALSE(fpxx_approx_fits_doubles(&f.s.fpxx_approx));
      EXPECT_EQ(result, "ok") << line;
      expect_matches_cpu(&f, *v, 0.0, 20000);
    } else if (v == &deep320) {
      EXPECT_TRUE(result == "ok" || result == "glitch") << v->name << ": " << line;
    } else {
      EXPECT_EQ(result, "deep") << line;
    }
    fixture_end(&f);
  }
}

// Below a double's range the passes carry their differences scaled: counts and distance
// estimates still agree with MPFR's, with the table and without it.
TEST(Fpxx, PastDoubleRangeMatchesMpfr) {
  const view views[] = {{"i 1e-500", "0", "1", "1e-500"}, {"i 1e-1000", "0", "1", "1e-1000"}};
  // The MPFR reference dominates the time: each view's is computed once.
  std::vector<cpu_image> reference(std::size(views));
  for (bool bla : {true, false}) {
    for (const view &v : views) {
      if (!bla && &v != &views[0]) continue;  // one depth is enough for the plain steps
      fixture f;
      if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
      f.o.bla = bla;
      set_view(&f.o, v);
      render_report r = render_once(&f);
      EXPECT_EQ(verdict(r), "ok") << v.name << ": " << describe(r);
      EXPECT_EQ(r.method, render_method_fpxx) << v.name;
      gpu_image g = gpu_read(&f);
      cpu_image &c = reference[&v - views];
      if (c.i.empty()) c = cpu_render(f.o, g.coords, f.s.escaperadius2, 5000);
      expect_distances_match(g, c, v, W * H / 4, bla);
      // Without the table the series is not used at these depths: counts one lower.
      expect_matches(g, c, v, bla ? 0.0 : 1.0, bla ? 0.25 : 0.01);
      // With it, the points the reference no longer serves near its returns to 0 rebase:
      // none is left to the glitch passes.
      if (bla) {
        EXPECT_EQ(r.passes, 1) << v.name << ": " << describe(r);
        EXPECT_EQ(r.stats.glitch, 0.0) << v.name << ": " << describe(r);
      }
      fixture_end(&f);
    }
  }
}

namespace {

// The nucleus of period p nearest -2 on the needle, by Newton's method from where the
// doubling there puts it.
void needle_nucleus(mpfr_t c, int p) {
  const mpfr_prec_t prec = mpfr_get_prec(c);
  mpfr_t z, dz, t;
  mpfr_inits2(prec, z, dz, t, (mpfr_ptr)nullptr);
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_sqr(t, t, MPFR_RNDN);
  mpfr_div_ui(t, t, 3, MPFR_RNDN);
  mpfr_mul_2si(t, t, -2 * (p - 1), MPFR_RNDN);
  mpfr_sub_ui(c, t, 2, MPFR_RNDN);
  for (int step = 0; step < 16; ++step) {
    mpfr_set_zero(z, 1);
    mpfr_set_zero(dz, 1);
    for (int k = 0; k < p; ++k) {
      mpfr_mul(dz, dz, z, MPFR_RNDN);
      mpfr_mul_2ui(dz, dz, 1, MPFR_RNDN);
      mpfr_add_ui(dz, dz, 1, MPFR_RNDN);
      mpfr_sqr(z, z, MPFR_RNDN);
      mpfr_add(z, z, c, MPFR_RNDN);
    }
    mpfr_div(t, z, dz, MPFR_RNDN);
    mpfr_sub(c, c, t, MPFR_RNDN);
  }
  mpfr_clears(z, dz, t, (mpfr_ptr)nullptr);
}

}  // namespace

// Beside the period-800 nucleus of the needle the reference comes back within 2^-1300 of
// 0, below a double's range, and every pixel's difference, at that return its own square,
// falls more than a double's range at once, twice over. Followed as far as doubles go
// every pixel took the reference's own count. Every 23rd pixel against MPFR, with the
// table and without.
TEST(Fpxx, DifferencesSurviveReturnsBelowDoubleRange) {
  mpfr_t x, y, r;
  mpfr_init2(r, 53);
  mpfr_set_str(r, "1e-873", 10, MPFR_RNDN);
  mpfr_inits2(precision_for_radius(r), x, y, (mpfr_ptr)nullptr);
  needle_nucleus(x, 800);
  mpfr_set_zero(y, 1);
  const int stride = 23;
  cpu_image c;
  for (bool bla : {true, false}) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    f.o.bla = bla;
    render_options_set_location(&f.o, x, y, r);
    render_report rep = render_once(&f);
    EXPECT_EQ(verdict(rep), "ok") << describe(rep);
    gpu_image g = gpu_read(&f);
    if (c.i.empty()) c = cpu_render(f.o, g.coords, f.s.escaperadius2, 20000, stride);
    // Without the table the counts are one lower (no series at this depth).
    const double shift = bla ? 0.0 : 1.0;
    int both = 0, counts = 0, distances = 0;
    for (size_t k = 0; k < g.i.size(); k += stride) {
      if (!(g.i[k] > 0 && c.i[k] > 0)) continue;
      ++both;
      counts += std::fabs(g.i[k] + shift - c.i[k]) < 0.01;
      distances += std::fabs(g.d[k] - c.d[k]) <= 0.02 * c.d[k];
    }
    EXPECT_EQ(both, int((g.i.size() + stride - 1) / stride)) << "bla " << bla;
    EXPECT_GE(counts, both * 95 / 100) << "bla " << bla;
    EXPECT_GE(distances, both * 95 / 100) << "bla " << bla;
    fixture_end(&f);
  }
  mpfr_clears(x, y, r, (mpfr_ptr)nullptr);
}

// Beside a deep component whose points the reference orbit does not follow round their
// cycles (they rebase at every return near 0): those points are found on their cycles by
// their returns, not left to the end of the slice. A cycle of theirs takes more than a
// step pass, and near the component's edge the orbits close in on their cycles slowly:
// nine in ten are found only when each pass goes on from what the last saw of the cycle
// and the cycle's derivative tells it is attracting well before the orbit is on it.
TEST(Fpxx, InteriorFoundByReturnsNearZero) {
  const view v = {"6e-63 component edge",
                  "-0.10109636384562216102578544573889579370289246304875986805534153477238568901"
                  "111435421209216009289",
                  "0.956286510809141500771096057729396313988193724166192452726202504213304421300"
                  "14747545025819165422",
                  "6e-63"};
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  f.o.bla = true;
  set_view(&f.o, v);
  render_report r = render_once(&f);
  EXPECT_EQ(verdict(r), "ok") << describe(r);
  EXPECT_GT(r.stats.interior, 30) << describe(r);  // about a third of the view
  // Nearly all of them by their returns (without those checks none: they rebase before
  // the reference orbit's index comes round again).
  const double interior = r.stats.interior / 100 * W * H;
  EXPECT_GE(double(f.s.interior_found), interior * 0.9) << describe(r);
  fixture_end(&f);
}

// Beside a component whose points outlive a reference orbit that escapes: they start
// over from its start each time it ends, are found on their cycles all the same, and
// agree with MPFR (a sample of the pixels, to as many iterations as the view needs).
TEST(Fpxx, InteriorFoundWhereTheReferenceEscapes) {
  const view v = {"period-77 minibrot", "-0.101096363778986371256649717207620041611000",
                  "0.9562865108929977643046784271409928019954950", "2e-20"};
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  f.o.bla = true;
  f.o.max_glitch = 100;  // one pass: the points that outlive the reference count as glitched
  set_view(&f.o, v);
  // The first step takes the nucleus as the reference; the render then starts over
  // around the point of the top left pixel, whose orbit escapes early.
  render_hooks first = f.hooks;
  first.poll = [](void *) { return render_poll_abort; };
  render_do(&f.s, &f.o, &first);
  mpfr_t x, y;
  mpfr_inits2(53, x, y, (mpfr_ptr)nullptr);
  pixel_coordinate(x, y, W, H, f.o.centerx, f.o.centery, f.o.radius, 0.5, 0.5);
  ref_set_delete(f.s.refs);
  f.s.refs = ref_set_new();
  ref_set_insert(f.s.refs, x, y);
  mpfr_clears(x, y, (mpfr_ptr)nullptr);
  f.s.slice_n = 0;
  f.s.idle.f = fpX_start;
  render_report r = render_once(&f);
  ASSERT_TRUE(r.ended) << describe(r);
  EXPECT_EQ(f.s.fpxx_step.end, fpxx_orbit_escaped);
  EXPECT_LT(f.s.fpxx_step.orbit.size() / 2, size_t(2000));
  EXPECT_GT(r.stats.interior, 10) << describe(r);
  const double interior = r.stats.interior / 100 * W * H;
  EXPECT_GE(double(f.s.interior_found), interior * 0.9) << describe(r);
  gpu_image g = gpu_read(&f);
  const int maxiter = 20000;
  cpu_image c = cpu_render(f.o, g.coords, f.s.escaperadius2, maxiter, 5);
  int sampled = 0, inside = 0, both = 0, agree = 0;
  std::string where;
  for (int k = 0; k < W * H; k += 5) {
    ++sampled;
    const double gv = g.i[size_t(k)], cv = c.i[size_t(k)];
    // No pixel that escapes is called interior; every interior one is.
    if (gv <= 0) {
      ++inside;
      if (cv > 0) where += " (" + std::to_string(k % W) + "," + std::to_string(k / W) + ")";
    } else if (cv > 0) {
      ++both;
      agree += std::fabs(gv - cv) < 0.25;
    }
    if (cv <= 0 && gv > 0 && gv < maxiter)
      where += " escaped (" + std::to_string(k % W) + "," + std::to_string(k / W) + ")";
  }
  EXPECT_TRUE(where.empty()) << "verdicts differ from MPFR at" << where;
  EXPECT_GT(inside, sampled / 10);
  EXPECT_GE(agree, both * 98 / 100);
  fixture_end(&f);
}

// A step program that does not build, or a reference orbit that does not fit, makes no
// image: the render fails and says why, with no verdict.
TEST(Fpxx, RenderFailsWithoutItsProgramOrOrbit) {
  struct failure_case {
    const char *name;
    void (*arrange)(fixture *);
    render_failure_t kind;
  };
  const failure_case cases[] = {
      // Without the table the step variant is built on first use.
      {"step program", [](fixture *) { shader_break_for_test("fpxx_step"); },
       render_failure_program},
      {"orbit memory", [](fixture *f) { f->s.fpxx_step.memory_entries = 100; },
       render_failure_orbit_memory},
  };
  for (const failure_case &c : cases) {
    fixture f;
    if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
    set_view(&f.o, spiral20);
    c.arrange(&f);
    render_report r = render_once(&f);
    shader_break_for_test(nullptr);
    EXPECT_EQ(r.status, render_failed) << c.name << ": " << describe(r);
    EXPECT_FALSE(r.ended) << c.name;
    EXPECT_EQ(r.failure_kind, c.kind) << c.name;
    EXPECT_NE(r.failure, nullptr) << c.name;
    fixture_end(&f);
  }
}

// The escaped pass stores large draws into the ida texture where the context can, and
// draws small ones as points: the same records give the same texels and the same counts
// either way, escaped or not, a count that is not a number among them.
TEST(Fpxx, EscapedStoredAndDrawnWriteTheSameTexels) {
  fixture f;
  if (!fixture_begin(&f)) GL_SKIP("no OpenGL 4.1 context");
  constexpr int w = 96, h = 48, n = w * h;  // one draw of all is large enough to store
  const int doubles = fpxx_approx_record_doubles();
  std::vector<double> records(size_t(n) * size_t(doubles), 0.0);
  GLuint escaped_records = 0;
  for (int k = 0; k < n; ++k) {
    double *r = &records[size_t(k) * size_t(doubles)];
    const int i = k % w, j = k / w;
    // Each record's c at its pixel's centre, in units of the radius, the view centre 0.
    r[0] = ((i + 0.5) / (0.5 * w) - 1.0) * double(w) / double(h);
    r[1] = (j + 0.5) / (0.5 * h) - 1.0;
    r[2] = double(k % 97);
    r[3] = k % 3 == 0 ? -1.0 : k % 101 == 1 ? std::nan("") : 1.0 + k % 5;
    r[4] = 2.0 + 0.001 * k;
    r[5] = -1.5 + 0.0005 * k;
    r[6] = 3.0 + k % 7;
    r[7] = -4.0 + 0.01 * k;
    r[DE ? 8 : 6] = 0.25 * (k % 11);
    if (!(r[3] <= 0.0)) escaped_records += 1;
  }
  GLuint buffer = 0, fbo = 0, tex[2] = {0, 0};
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(records.size() * sizeof(double)), records.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenFramebuffers(1, &fbo);
  glGenTextures(2, tex);
  fpxx_escaped pass;
  fpxx_escaped_begin(&pass);
  mpfr_t zero, one;
  mpfr_inits2(53, zero, one, (mpfr_ptr)nullptr);
  mpfr_set_d(zero, 0.0, MPFR_RNDN);
  mpfr_set_d(one, 1.0, MPFR_RNDN);
  std::vector<float> texels[2];
  GLuint counted[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    glBindTexture(GL_TEXTURE_2D, tex[t]);
    const std::vector<float> clear(size_t(n) * 4, -1.0f);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, clear.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const fpxx_escaped_desc desc = {.ida_tex = tex[t], .fbo = fbo, .points = buffer,
                                    .escaperadius2 = 256.0, .width = w, .height = h,
                                    .centerx = &zero, .centery = &zero, .radius = &one,
                                    .refx = &zero, .refy = &zero};
    fpxx_escaped_start(&pass, &desc);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    // All in one draw, then in draws of 1000 points.
    const GLuint piece = t == 0 ? GLuint(n) : 1000;
    size_t draws = 0;
    for (GLuint at = 0; at < GLuint(n); at += piece, ++draws)
      fpxx_escaped_range(&pass, at, std::min(piece, GLuint(n) - at), draws);
    std::vector<GLuint> counts(draws, 0);
    fpxx_escaped_counts(&pass, draws, counts.data());
    for (GLuint c : counts) counted[t] += c;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    texels[t].assign(size_t(n) * 4, 0.0f);
    glBindTexture(GL_TEXTURE_2D, tex[t]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels[t].data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  EXPECT_EQ(counted[0], escaped_records);
  EXPECT_EQ(counted[1], escaped_records);
  size_t written = 0, differ = 0;
  for (size_t k = 0; k < size_t(n); ++k) {
    if (texels[1][4 * k] != -1.0f) written += 1;
    if (std::memcmp(&texels[0][4 * k], &texels[1][4 * k], 4 * sizeof(float)) != 0) differ += 1;
  }
  EXPECT_EQ(written, size_t(escaped_records));
  EXPECT_EQ(differ, 0u);
  mpfr_clears(zero, one, (mpfr_ptr)nullptr);
  fpxx_escaped_end(&pass);
  glDeleteTextures(2, tex);
  glDeleteFramebuffers(1, &fbo);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  fixture_end(&f);
}
