#include "output/metadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mpfr.h>

#include "render/render_options.h"
#include "shell/tiling.h"
#include "shell/zoom.h"

metadata *metadata_new() {
  metadata *s = static_cast<metadata *>(calloc(1, sizeof(metadata)));
  if (!s) return nullptr;
  s->head.next = &s->tail;
  s->tail.prev = &s->head;
  return s;
}

void metadata_delete(metadata *s) {
  if (!s) return;
  for (metadata_node *n = s->head.next; n != &s->tail;) {
    metadata_node *next = n->next;
    free(n->key);
    free(n->value);
    free(n);
    n = next;
  }
  free(s);
}

metadata_node *metadata_find(metadata *s, const char *key) {
  for (metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    if (strcmp(n->key, key) == 0) return n;
  return nullptr;
}

const char *metadata_lookup(metadata *s, const char *key) {
  metadata_node *n = metadata_find(s, key);
  return n ? n->value : nullptr;
}

void metadata_update(metadata *s, const char *key, const char *value) {
  char *v = strdup(value);
  if (!v) return;
  if (metadata_node *n = metadata_find(s, key)) {
    free(n->value);
    n->value = v;
    return;
  }
  metadata_node *n = static_cast<metadata_node *>(malloc(sizeof(metadata_node)));
  char *k = strdup(key);
  if (!n || !k) {
    free(n);
    free(k);
    free(v);
    return;
  }
  n->key = k;
  n->value = v;
  n->prev = s->tail.prev;
  n->next = &s->tail;
  s->tail.prev->next = n;
  s->tail.prev = n;
}

void metadata_remove(metadata *s, const char *key) {
  metadata_node *n = metadata_find(s, key);
  if (!n) return;
  n->prev->next = n->next;
  n->next->prev = n->prev;
  free(n->key);
  free(n->value);
  free(n);
}

size_t metadata_strlen(const metadata *s, const char *prefix) {
  size_t p = strlen(prefix), total = 0;
  for (const metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    total += p + strlen(n->key) + 1 + strlen(n->value) + 1;
  return total;
}

bool metadata_string(const metadata *s, const char *prefix, char *string, size_t length) {
  if (length == 0) return s->head.next == &s->tail;
  size_t used = 0;
  string[0] = 0;
  for (const metadata_node *n = s->head.next; n != &s->tail; n = n->next) {
    int w = snprintf(string + used, length - used, "%s%s %s\n", prefix, n->key, n->value);
    if (w < 0 || size_t(w) >= length - used) {
      // snprintf has filled the rest of the room with a terminated prefix of the line.
      return false;
    }
    used += size_t(w);
  }
  return true;
}

namespace {

const char *yes_no(bool b) { return b ? "yes" : "no"; }

// A value that cannot be formatted leaves its entry out.
void put_mpfr(metadata *s, const char *key, const mpfr_t x) {
  char *v = nullptr;
  if (mpfr_asprintf(&v, "%Re", x) < 0 || !v) return;
  metadata_update(s, key, v);
  mpfr_free_str(v);
}

void put_int(metadata *s, const char *key, int x) {
  char v[32];
  snprintf(v, sizeof(v), "%d", x);
  metadata_update(s, key, v);
}

void put_double(metadata *s, const char *key, const char *format, double x) {
  char v[512];  // "%f" of a huge double needs more than 300 characters
  snprintf(v, sizeof(v), format, x);
  metadata_update(s, key, v);
}

}  // namespace

char *collect_metadata_to_string(const char *prefix, const render_options *o,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass,
                                 const metadata_stats *stats) {
  metadata *s = metadata_new();
  if (!s) return nullptr;
  metadata_update(s, "software", "abyssquester");
  metadata_update(s, "version", ABYSSQUESTER_VERSION);
  if (o->filename) {
    const char *slash = strrchr(o->filename, '/');
    metadata_update(s, "filename", slash ? slash + 1 : o->filename);
  }
  put_mpfr(s, "view.real", o->centerx);
  put_mpfr(s, "view.imag", o->centery);
  put_mpfr(s, "view.radius", o->radius);
  put_double(s, "view.aspect", "%f", double(o->width) / double(o->height));
  put_int(s, "image.width", o->width);
  put_int(s, "image.height", o->height);
  put_int(s, "image.pixels", o->width * o->height);
  metadata_update(s, "calc.escaperadius", "602.833931527923");
  put_double(s, "calc.pixelspacing", "%.16e", 2 * mpfr_get_d(o->radius, MPFR_RNDN) / o->height);
  bool perturb = o->method == render_method_fpxx;
  metadata_update(s, "calc.fp", o->method == render_method_fp32 ? "fp32" : "fp64");
  metadata_update(s, "calc.perturb", yes_no(perturb));
  metadata_update(s, "calc.perturb.approx", yes_no(o->series_approx));
  // The caller already counts the references (pass index + 1); screenshots pass -1.
  put_int(s, "calc.perturb.refcount", perturb && pass > 0 ? pass : 0);
  put_double(s, "calc.perturb.maxglitch", "%.16e", o->max_glitch);
  put_int(s, "calc.perturb.maxblob", o->max_blob);
  put_double(s, "calc.sharpness", "%.16e", o->sharpness);
  metadata_update(s, "calc.distanceestimate", yes_no(o->calculate_de));
  metadata_update(s, "colour.distanceestimate", yes_no(o->show_de));
  put_double(s, "colour.weight", "%.16e", o->weight);
  metadata_update(s, "colour.showglitches", yes_no(o->show_glitches));
  metadata_update(s, "zoom", yes_no(zoom));
  if (zoom) {
    put_mpfr(s, "zoom.real", zoom->centerx);
    put_mpfr(s, "zoom.imag", zoom->centery);
    put_mpfr(s, "zoom.radius", zoom->radius);
    put_int(s, "zoom.frame", zoom->frame);
    put_int(s, "zoom.frames", zoom->zoom_frames);
  }
  metadata_update(s, "tiling", yes_no(tiling));
  if (tiling) {
    put_mpfr(s, "tiling.real", tiling->tiled_centerx);
    put_mpfr(s, "tiling.imag", tiling->tiled_centery);
    put_mpfr(s, "tiling.radius", tiling->tiled_radius);
    put_int(s, "tiling.cols", tiling->tiled_cols);
    put_int(s, "tiling.rows", tiling->tiled_rows);
    put_int(s, "tiling.col", tiling->col);
    put_int(s, "tiling.row", tiling->row);
  }
  if (stats) {
    metadata_update(s, "stats.result", result_name[stats->result]);
    put_double(s, "stats.maxiters", "%f", stats->iterations);
    put_double(s, "stats.exterior", "%f", stats->exterior);
    put_double(s, "stats.interior", "%f", stats->interior);
    put_double(s, "stats.glitch", "%f", stats->glitch);
  }
  // Appended last, so readers of the earlier keys see them where they always were.
  metadata_update(s, "calc.perturb.bla", yes_no(o->bla));

  char *title = nullptr;
  int title_length =
      mpfr_asprintf(&title, "%sabyssquester %Re + %Re i @ %Re\n", prefix, o->centerx, o->centery,
                    o->radius);
  if (title_length < 0 || !title) {
    metadata_delete(s);
    return nullptr;
  }
  size_t length = size_t(title_length) + metadata_strlen(s, prefix) + 1;
  char *text = static_cast<char *>(malloc(length));
  if (text) {
    memcpy(text, title, size_t(title_length));
    metadata_string(s, prefix, text + title_length, length - size_t(title_length));
  }
  mpfr_free_str(title);
  metadata_delete(s);
  return text;
}
