// Whole renders through render_do, checked against a double-precision escape-time
// computation of the same pixels on the processor.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <mpfr.h>

#include "gl_retry.h"
#include "shell/poll.h"
#include "render/render_engine.h"

namespace {

constexpr int W = 128, H = 72;

struct cpu_pixel {
  bool exterior;
  int n;  // iterations until |z|^2 > er2
};

// Pixel (X from the left, Y from the bottom), as the fill pass places it.
std::vector<cpu_pixel> cpu_render(double cx, double cy, double r, int maxiter, double er2) {
  std::vector<cpu_pixel> out(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The fill pass hands the offset from the centre over as a float.
      double a = r * double(float((2.0 * (x + 0.5) - W) / H)) + cx;
      double b = r * double(float((2.0 * (y + 0.5) - H) / H)) + cy;
      double zx = 0, zy = 0;
      int n = 0;
      bool escaped = false;
      while (n < maxiter) {
        double t = zx * zx - zy * zy + a;
        zy = 2 * zx * zy + b;
        zx = t;
        ++n;
        if (zx * zx + zy * zy > er2) {
          escaped = true;
          break;
        }
      }
      out[y * W + x] = {escaped, n};
    }
  return out;
}

struct Render : testing::Test {
  gl_context ctx;
  render s{};
  render_options o;
  struct poll *poll = nullptr;
  render_hooks hooks{};
  bool have_context = false;

  void SetUp() override {
    if (!log_target) log_target = stderr;
    render_options_init(&o);
    DE = true;
    if (!gl_context_begin_retry(&ctx, W, H, true)) GL_SKIP("no OpenGL context");
    have_context = true;
    render_begin(&s);
    o.calculate_de = o.show_de = true;
    o.sharpness = 0.01;
    o.max_glitch = 0.02;
    o.max_blob = 1;
    o.width = o.win_width = W;
    o.height = o.win_height = H;
    view(-0.75, 0.0, 2.0);
    poll = poll_new(ctx.window, false, &o, 0.1, 1.0, nullptr, nullptr);
    poll->state = &s;
    hooks = poll_hooks(poll);
  }
  void TearDown() override {
    if (have_context) {
      // Any OpenGL error raised during the test is still pending here.
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      poll_delete(poll);
      render_end(&s);
      gl_context_end(&ctx);
    }
    render_options_end(&o);
  }
  void view(double x, double y, double r) {
    mpfr_t cx, cy, rr;
    mpfr_inits2(53, cx, cy, rr, (mpfr_ptr)nullptr);
    mpfr_set_d(cx, x, MPFR_RNDN);
    mpfr_set_d(cy, y, MPFR_RNDN);
    mpfr_set_d(rr, r, MPFR_RNDN);
    render_options_set_location(&o, cx, cy, rr);
    mpfr_clears(cx, cy, rr, (mpfr_ptr)nullptr);
  }
  // Runs render_do and returns its report.
  render_report run(render_result expect = render_complete) {
    render_report r = render_do(&s, &o, &hooks);
    EXPECT_EQ(r.status, expect);
    return r;
  }
};

// The report as the result line gives it, for failure messages.
std::string describe(const render_report &r) {
  char text[200];
  std::snprintf(text, sizeof text, "%s %s %s %f %f %f %f %d", r.ended ? "ended" : "going on",
                result_name[r.stats.result], render_method_name[r.method], r.stats.iterations,
                r.stats.exterior, r.stats.interior, r.stats.glitch, r.passes);
  return text;
}

bool ended_ok(const render_report &r, render_method_t method) {
  return r.ended && r.stats.result == result_ok && r.method == method;
}

// Bounds the shares of pixels whose interior/exterior verdicts differ, and of exterior
// pixels whose iteration count differs from the processor's by more than `tolerance`
// of itself.
void compare(const std::vector<float> &ida, const std::vector<cpu_pixel> &cpu,
             double max_class, double max_count, double tolerance = 0) {
  int class_mismatch = 0, both = 0, count_mismatch = 0;
  for (int k = 0; k < W * H; ++k) {
    float i = ida[4 * k];
    bool exterior = i > 0;
    if (exterior != cpu[k].exterior) ++class_mismatch;
    if (exterior && cpu[k].exterior) {
      ++both;
      // Below 1000 a float still resolves the fraction that the count carries.
      if (i < 1000) {
        EXPECT_GT(i - std::floor(i), 0.0f) << k;
      }
      if (std::fabs(std::floor(i) - cpu[k].n) > tolerance * cpu[k].n) ++count_mismatch;
    }
  }
  ASSERT_GT(both, W * H / 4);
  EXPECT_LE(class_mismatch, max_class * W * H) << class_mismatch << " pixels";
  EXPECT_LE(count_mismatch, max_count * both) << count_mismatch << " of " << both;
}

}  // namespace

TEST_F(Render, DefaultViewMatchesDoublePrecisionEscapeTime) {
  ASSERT_EQ(o.method, render_method_fp32);
  render_report r = run();
  EXPECT_TRUE(ended_ok(r, render_method_fp32)) << describe(r);
  auto cpu = cpu_render(-0.75, 0, 2, 1 << 16, s.escaperadius2);
  compare(render_get_ida(&s), cpu, 0.01, 0.02);
  // Interior pixels show the interior colour; escaped ones are greyscale. The read-back
  // leaves the pack alignment as it found it.
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  std::vector<unsigned char> rgb = render_get_rgb(&s);
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 8);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  int interior_ok = 0, interior = 0;
  for (int k = 0; k < W * H; ++k)
    if (!cpu[k].exterior) {
      ++interior;
      interior_ok += rgb[3 * k] == 255 && rgb[3 * k + 1] == 178 && rgb[3 * k + 2] == 0;
    } else if (cpu[k].n < 100) {
      EXPECT_EQ(rgb[3 * k], rgb[3 * k + 2]) << k;
    }
  ASSERT_GT(interior, 0);
  EXPECT_GE(interior_ok, 0.98 * interior);
}

TEST_F(Render, SlicingLevelsAgreeUpToBoundaryPixels) {
  run();
  std::vector<float> level0 = render_get_ida(&s);
  for (int slice : {1, 2}) {
    o.slice = slice;
    render_report r = run();
    EXPECT_TRUE(r.ended) << describe(r);
    std::vector<float> sliced = render_get_ida(&s);
    int differ = 0;
    for (int k = 0; k < W * H; ++k) {
      float a = level0[4 * k], b = sliced[4 * k];
      if ((a > 0) != (b > 0) || (a > 0 && std::fabs(a - b) > 1e-3f * a)) ++differ;
    }
    EXPECT_LE(differ, 0.01 * W * H) << "slice " << slice << ": " << differ;
  }
}

// The colouring at a render's end draws every pixel, an interior one too: what the
// displays of the unfinished image left in the colour image (a sliced image shows a
// pixel not yet computed as its block's nearest computed one) does not stay.
TEST_F(Render, FinishedImageHidesWhatEarlierDisplaysLeft) {
  o.slice = 1;
  struct stain {
    render *s;
    int polls;
  } st{&s, 0};
  render_hooks stained{};
  stained.data = &st;
  stained.shown = [](void *) {};
  // Paints the colour image magenta at the first step, as a display of blocks might.
  stained.poll = [](void *data) {
    stain *t = static_cast<stain *>(data);
    if (t->polls++ == 0) {
      GLint fbo = 0, viewport[4] = {};
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
      glGetIntegerv(GL_VIEWPORT, viewport);
      glBindFramebuffer(GL_FRAMEBUFFER, t->s->fp32_colour.fbo);
      glViewport(0, 0, W, H);
      glClearColor(1, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(fbo));
      glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    return render_poll_continue;
  };
  render_report r = render_do(&s, &o, &stained);
  ASSERT_TRUE(ended_ok(r, render_method_fp32)) << describe(r);
  ASSERT_GT(st.polls, 1);
  std::vector<float> ida = render_get_ida(&s);
  std::vector<unsigned char> rgb = render_get_rgb(&s);
  int interior = 0, wrong = 0;
  for (int k = 0; k < W * H; ++k)
    if (!(ida[4 * k] > 0)) {
      ++interior;
      wrong += !(rgb[3 * k] == 255 && rgb[3 * k + 1] == 178 && rgb[3 * k + 2] == 0);
    }
  ASSERT_GT(interior, 100);
  EXPECT_EQ(wrong, 0) << "of " << interior << " interior pixels";
}

TEST_F(Render, SecondCallOnlyRedrawsAndWeightNeedsNoRestart) {
  EXPECT_TRUE(run().ended);
  std::vector<float> ida = render_get_ida(&s);
  std::vector<unsigned char> rgb = render_get_rgb(&s);
  EXPECT_FALSE(run().ended);
  EXPECT_EQ(render_get_rgb(&s), rgb);
  o.weight = 3;  // a thicker, darker boundary
  EXPECT_FALSE(run().ended);
  EXPECT_EQ(render_get_ida(&s), ida);
  std::vector<unsigned char> heavier = render_get_rgb(&s);
  long sum0 = 0, sum1 = 0;
  for (size_t k = 0; k < rgb.size(); ++k) {
    sum0 += rgb[k];
    sum1 += heavier[k];
  }
  EXPECT_LT(sum1, sum0);
  // A new view starts over and reports once more.
  view(-0.75, 0.1, 1.5);
  EXPECT_TRUE(run().ended);
}

TEST_F(Render, ViewInsideTheCardioidEndsWithInteriorColour) {
  view(-0.1, 0.0, 0.01);
  poll_set_timeout(poll, 120);
  render_report r = run();
  EXPECT_TRUE(ended_ok(r, render_method_fp32)) << describe(r);
  EXPECT_EQ(r.stats.iterations, 1) << describe(r);
  EXPECT_EQ(r.stats.exterior, 0) << describe(r);
  EXPECT_EQ(r.stats.interior, 100) << describe(r);
  std::vector<unsigned char> rgb = render_get_rgb(&s);
  for (int k = 0; k < W * H; ++k) {
    ASSERT_EQ(rgb[3 * k], 255);
    ASSERT_EQ(rgb[3 * k + 1], 178);
    ASSERT_EQ(rgb[3 * k + 2], 0);
  }
}

TEST_F(Render, ViewInsideAPeriodThreeBulbEnds) {
  // Not caught by the cardioid and disc tests: every point iterates until the bound.
  view(-0.1225611668766536, 0.7448617666197442, 0.005);
  o.slice = 1;
  poll_set_timeout(poll, 240);
  render_report r = run();
  EXPECT_TRUE(ended_ok(r, render_method_fp32)) << describe(r);
  EXPECT_EQ(r.stats.iterations, 1) << describe(r);
  EXPECT_EQ(r.stats.exterior, 0) << describe(r);
  EXPECT_EQ(r.stats.interior, 100) << describe(r);
}

TEST_F(Render, DoublePrecisionViewMatchesProcessor) {
  if (!FP64) GL_SKIP("no double precision shaders");
  const double cx = -0.743643887037151, cy = 0.131825904205330, r = 1e-7;
  view(cx, cy, r);
  ASSERT_EQ(o.method, render_method_fp64);
  render_report report = run();
  EXPECT_TRUE(ended_ok(report, render_method_fp64)) << describe(report);
  // Orbits of many thousand iterations near this spiral are chaotic: two double
  // precision computations drift apart by a few percent of their counts. Single
  // precision cannot tell these pixels apart at all.
  compare(render_get_ida(&s), cpu_render(cx, cy, r, 1 << 15, s.escaperadius2), 0.02, 0.05, 0.05);
}

TEST_F(Render, WithoutDistanceEstimation) {
  render_end(&s);
  DE = false;
  s = render{};
  render_begin(&s);
  o.calculate_de = o.show_de = false;
  render_report r = run();
  DE = true;
  EXPECT_TRUE(ended_ok(r, render_method_fp32)) << describe(r);
  std::vector<float> ida = render_get_ida(&s);
  compare(ida, cpu_render(-0.75, 0, 2, 1 << 16, s.escaperadius2), 0.01, 0.02);
  for (int k = 0; k < W * H; ++k) ASSERT_EQ(ida[4 * k + 1], 0.0f);
}

// Programs built when first needed (the direct passes at a method's first render, the
// preview when it is turned on) fail the render when they do not build: no image is ok.
TEST_F(Render, ProgramThatDoesNotBuildFailsTheRender) {
  for (const char *name : {"fp32_step", "preview"}) {
    render_end(&s);
    render_begin(&s);
    shader_break_for_test(name);
    if (std::string(name) == "preview") render_set_preview(&s, true);
    render_report r = run(render_failed);
    shader_break_for_test(nullptr);
    render_set_preview(&s, false);
    EXPECT_FALSE(r.ended) << name;
    EXPECT_EQ(r.failure_kind, render_failure_program) << name;
  }
  // The broken programs' uniforms were asked for: errors a real failure raises too.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// A point buffer's store, mapped by the process where a software renderer takes it: it
// reads zero, keeps what is written, and a larger one replaces it (zero again, the old
// mapping gone); none at all releases it.
TEST(BufferStore, ReadsZeroKeepsWritesAndIsReplaced) {
  gl_context ctx;
  if (!gl_context_begin_retry(&ctx, 128, 72, true)) GL_SKIP("no OpenGL context");
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  buffer_store store{};
  const std::vector<float> written = {1.5f, -2.0f, 3.25f, 0.0f};
  GLsizeiptr last = 0;  // where the last store was written
  for (GLsizeiptr bytes : {GLsizeiptr(1) << 20, GLsizeiptr(3) << 20}) {
    ASSERT_TRUE(buffer_store_set(&store, buffer, bytes));
    if (context_is_software()) {
      EXPECT_NE(store.data, nullptr) << "a mapped store";
    }
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, bytes);
    std::vector<float> tail(4, -1.0f);
    for (GLsizeiptr at : {last, bytes - 16}) {
      glGetBufferSubData(GL_ARRAY_BUFFER, at, 16, tail.data());
      EXPECT_EQ(tail, std::vector<float>(4, 0.0f)) << bytes << " at " << at;
    }
    last = bytes - 16;
    glBufferSubData(GL_ARRAY_BUFFER, bytes - 16, 16, written.data());
    glGetBufferSubData(GL_ARRAY_BUFFER, bytes - 16, 16, tail.data());
    EXPECT_EQ(tail, written) << bytes;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ASSERT_TRUE(buffer_store_set(&store, buffer, 0));
  EXPECT_EQ(store.data, nullptr);
  glDeleteBuffers(1, &buffer);
  buffer_store_end(&store);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  gl_context_end(&ctx);
}
