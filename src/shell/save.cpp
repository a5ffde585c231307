/*
 * Gathers the view, settings and statistics of a render as key and value entries, flattens them
 * into one comment string, and separately reads the pixels back and hands them to the recorder
 * with such a string. The two functions share nothing but that string: a null from the first is
 * accepted by the second, which counts it as a failed save. Supersampling is undone in both, so
 * the recorded sizes match the pixels written.
 */
#include "shell/save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mpfr.h>

#include "output/metadata.h"
#include "output/record.h"
#include "render/render_options.h"
#include "shell/startup.h"
#include "shell/tiling.h"
#include "shell/zoom.h"

char *collect_metadata_to_string(const char *prefix, const render_options *o,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass,
                                 const render_stats *stats) {
  metadata *s = metadata_new();
  if (!s) return nullptr;
  metadata_update(s, "software", "abyssquester");
  metadata_update(s, "version", ABYSSQUESTER_VERSION);
  if (o->filename) {
    // Only the part after the last slash is kept, so "views/deep/a.ppm" is recorded as "a.ppm" and
    // the directories stay out of the image.
    const char *slash = strrchr(o->filename, '/');
    metadata_update(s, "filename", slash ? slash + 1 : o->filename);
  }
  metadata_put_mpfr(s, "view.real", o->centerx);
  metadata_put_mpfr(s, "view.imag", o->centery);
  metadata_put_mpfr(s, "view.radius", o->radius);
  // The sample counts serve as well as the pixel counts here, since supersampling scales both
  // sides alike.
  metadata_put_double(s, "view.aspect", "%f", double(o->width) / double(o->height));
  // A supersampled render is saved at its pixels, not its samples.
  const int n = o->supersample > 1 ? o->supersample : 1;
  const int width = o->width / n, height = o->height / n;
  metadata_put_int(s, "image.width", width);
  metadata_put_int(s, "image.height", height);
  // The cast comes before the product: 50000 x 50000 pixels is 2,500,000,000, which an int cannot
  // hold.
  metadata_put_int(s, "image.pixels", (long long)width * height);
  metadata_update(s, "calc.escaperadius", "602.833931527923");
  // The radius is half the image's height, so radius 1.5 over 720 saved rows gives 3 / 720, about
  // 0.00417 per pixel. The divided height is used, as the spacing is that of pixels and not of
  // samples.
  metadata_put_double(s, "calc.pixelspacing", "%.16e",
                      2 * mpfr_get_d(o->radius, MPFR_RNDN) / height);
  bool perturb = o->method == render_method_fpxx;
  // Every method but fp32 is written as fp64, perturbation included; calc.perturb tells those
  // apart.
  metadata_update(s, "calc.fp", o->method == render_method_fp32 ? "fp32" : "fp64");
  metadata_put_bool(s, "calc.perturb", perturb);
  // The caller already counts the references (pass index + 1); screenshots pass -1.
  metadata_put_int(s, "calc.perturb.refcount", perturb && pass > 0 ? pass : 0);
  metadata_put_bool(s, "colour.distanceestimate", o->show_de);
  metadata_put_bool(s, "zoom", zoom);
  if (zoom) {
    metadata_put_mpfr(s, "zoom.real", zoom->centerx);
    metadata_put_mpfr(s, "zoom.imag", zoom->centery);
    metadata_put_mpfr(s, "zoom.radius", zoom->radius);
    metadata_put_int(s, "zoom.frame", zoom->frame);
    metadata_put_int(s, "zoom.frames", zoom->zoom_frames);
  }
  metadata_put_bool(s, "tiling", tiling);
  if (tiling) {
    metadata_put_mpfr(s, "tiling.real", tiling->tiled_centerx);
    metadata_put_mpfr(s, "tiling.imag", tiling->tiled_centery);
    metadata_put_mpfr(s, "tiling.radius", tiling->tiled_radius);
    metadata_put_int(s, "tiling.cols", tiling->tiled_cols);
    metadata_put_int(s, "tiling.rows", tiling->tiled_rows);
    metadata_put_int(s, "tiling.col", tiling->col);
    metadata_put_int(s, "tiling.row", tiling->row);
  }
  if (stats) {
    metadata_update(s, "stats.result", result_name[stats->result]);
    metadata_put_double(s, "stats.maxiters", "%f", stats->iterations);
    metadata_put_double(s, "stats.exterior", "%f", stats->exterior);
    metadata_put_double(s, "stats.interior", "%f", stats->interior);
    metadata_put_double(s, "stats.glitch", "%f", stats->glitch);
  }
  // The options' entries go in among these, each after the key its row names; those of
  // later options come last, so readers of the earlier keys find them where they were.
  options_metadata(o, s);
  // What the default does not show goes only into images that differ from it.
  if (n > 1) metadata_put_int(s, "image.supersample", n);
  // A factor of 0 means that none was given.
  if (zoom && zoom->factor != 0) metadata_put_double(s, "zoom.factor", "%.16e", zoom->factor);
  const palette_settings &c = o->colours;
  if (palette_settings_changed(&c)) {
    metadata_update(s, "colour.palette", c.gradient ? c.gradient->name.c_str() : "none");
    metadata_put_double(s, "colour.palette.scale", "%.16e", c.scale);
    metadata_put_double(s, "colour.palette.offset", "%.16e", c.offset);
    char v[128];
    snprintf(v, sizeof(v), "%.9g,%.9g,%.9g", double(c.interior[0]), double(c.interior[1]),
             double(c.interior[2]));
    metadata_update(s, "colour.interior", v);
  }

  char *title = nullptr;
  char *text = nullptr;
  // MPFR allocates the title, so it goes back through mpfr_free_str and not free(). When
  // formatting fails, text stays null and the caller gets null, after the metadata is deleted all
  // the same.
  if (mpfr_asprintf(&title, "abyssquester %Re + %Re i @ %Re", o->centerx, o->centery,
                    o->radius) >= 0 && title) {
    text = metadata_text(s, prefix, title);
    mpfr_free_str(title);
  }
  metadata_delete(s);
  return text;
}

bool save_image(struct record *rec, render *state, const char *name, int width, int height,
                const char *comment) {
  if (!name || !comment) {
    rec->failures++;
    return false;
  }
  unsigned char *rgb = record_buffer(rec, width, height, name);
  if (!rgb) return false;
  // The buffer was asked for at the full sample size, which is what the engine writes; it is not
  // freed here.
  render_read_rgb(state, rgb);
  // A supersampled render is read back at its samples and saved at its pixels.
  if (const int n = rec->supersample; n > 1) {
    // Averages down within the same buffer, so the sizes are divided only afterwards: 2560x1440
    // samples with n = 2 are saved as 1280x720.
    record_downsample(rgb, width, height, n);
    width /= n;
    height /= n;
  }
  return record_do(rec, name, width, height, comment);
}
