// The path from a finished render to its file: reading the image back for the
// statistics, the metadata text, and writing the colour image (read-back, file, sync,
// rename). A 1280x720 image with a pattern of exterior, interior and glitched pixels in
// its textures, saved repeatedly; prints the median of each phase in milliseconds.
// Built and run by bench/save.sh: save_path DIR [RUNS [png]].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "platform/context.h"
#include "platform/gl_types.h"
#include "perturb/image.h"
#include "platform/logging.h"
#include "output/record.h"
#include "render/render_engine.h"
#include "render/render_options.h"
#include "shell/save.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fills texture `t` (a new one when 0) on `unit`.
GLuint texture(GLuint t, int unit, GLint internal, GLenum format, GLenum type, int w, int h,
               const void *p) {
  if (!t) glGenTextures(1, &t);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, p);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: save_path DIR [RUNS [png]]\n");
    return 1;
  }
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const bool png = argc > 3 && std::string(argv[3]) == "png";
  log_target = stderr;
  log_level = LOG_WARN;
  const int w = 1280, h = 720;
  context ctx{};
  context_desc desc{w, h, "save_path", false, true, false, false, false};
  if (context_begin(&ctx, &desc) != context_ok) return 1;
  std::vector<float> ida(size_t(w) * h * 4);
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t k = size_t(y) * w + x;
      float i = (x * 7 + y * 3) % 5 == 0 ? -1.0f : float((x ^ y) % 1000 + 1);
      ida[4 * k] = i;
      ida[4 * k + 1] = 0.5f;
      ida[4 * k + 2] = 0.25f;
      ida[4 * k + 3] = (x / 64 + y / 64) % 9 == 0 ? 1.0f : 0.0f;
      rgb[3 * k] = (unsigned char)x, rgb[3 * k + 1] = (unsigned char)y,
      rgb[3 * k + 2] = (unsigned char)(x + y);
    }
  // The colour image is read back from the render engine's own texture, as a save does.
  render *state = render_new();
  texture(0, texture_unit_ida, GL_RGBA32F, GL_RGBA, GL_FLOAT, w, h, ida.data());
  texture(state->rgb_tex, texture_unit_rgb, GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE, w, h, rgb.data());
  render_options ro;
  render_options_init(&ro);
  ro.width = w;
  ro.height = h;
  record rec;
  record_begin(&rec);
  rec.format = png ? record_format_png : record_format_ppm;
  std::vector<double> t_stats, t_meta, t_write, t_all;
  for (int run = 0; run < runs + 2; ++run) {
    glFinish();
    double t0 = now_ms();
    render_stats stats{};
    stats.result = image_result(w, h, &stats.iterations, &stats.exterior, &stats.interior,
                                &stats.glitch);
    double t1 = now_ms();
    char *comment = collect_metadata_to_string("# ", &ro, nullptr, nullptr, 0, &stats);
    double t2 = now_ms();
    std::string name = dir + "/save_path." + record_extension(&rec);
    bool ok = save_image(&rec, state, name.c_str(), w, h, comment);
    double t3 = now_ms();
    std::free(comment);
    std::remove(name.c_str());
    if (!ok) return 1;
    if (run < 2) continue;  // warm-up
    t_stats.push_back(t1 - t0);
    t_meta.push_back(t2 - t1);
    t_write.push_back(t3 - t2);
    t_all.push_back(t3 - t0);
  }
  std::printf("%-10s %s: read-back+stats %.2f ms, metadata %.3f ms, write %.2f ms, total %.2f ms\n",
              dir.c_str(), png ? "png" : "ppm", median(t_stats), median(t_meta), median(t_write),
              median(t_all));
  record_end(&rec);
  render_options_end(&ro);
  render_delete(state);
  context_end(&ctx);
  return 0;
}
