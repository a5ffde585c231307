// The passes of one context, the main one's or a worker's, and the point records they
// pass on.
#include <GL/glew.h>

#include "render/render_engine.h"

// Builds the four passes of one method the first time it is asked for. Later calls return at once,
// so the `scaled` of the first fpxx call holds until render_passes_end.
void render_passes_begin(render_passes *p, render_method_t method, bool scaled) {
  if (p->made[method]) return;
  switch (method) {
  case render_method_fp32:
    fp32_init_begin(&p->fp32.init);
    fp32_step_begin(&p->fp32.step);
    fp32_unescaped_begin(&p->fp32.unescaped);
    fp32_escaped_begin(&p->fp32.escaped);
    break;
  case render_method_fp64:
    fp64_init_begin(&p->fp64.init);
    fp64_step_begin(&p->fp64.step);
    fp64_unescaped_begin(&p->fp64.unescaped);
    fp64_escaped_begin(&p->fp64.escaped);
    break;
  case render_method_fpxx:
    fpxx_init_begin(&p->fpxx.init);
    fpxx_step_pass_begin(&p->fpxx.step, scaled);
    fpxx_unescaped_begin(&p->fpxx.unescaped);
    fpxx_escaped_begin(&p->fpxx.escaped);
    break;
  }
  // render_passes_end releases only what is marked here.
  p->made[method] = true;
}

namespace {

// Serves fp32 and fp64 alike, since both sets have this type.
void direct_passes_end(direct_passes *d) {
  direct_init_end(&d->init);
  direct_step_end(&d->step);
  direct_unescaped_end(&d->unescaped);
  direct_escaped_end(&d->escaped);
}

}  // namespace

// The reset at the end clears the marks, so a second call releases nothing and a later begin
// builds afresh.
void render_passes_end(render_passes *p) {
  if (p->made[render_method_fp32]) direct_passes_end(&p->fp32);
  if (p->made[render_method_fp64]) direct_passes_end(&p->fp64);
  if (p->made[render_method_fpxx]) {
    fpxx_init_end(&p->fpxx.init);
    fpxx_step_pass_end(&p->fpxx.step);
    fpxx_unescaped_end(&p->fpxx.unescaped);
    fpxx_escaped_end(&p->fpxx.escaped);
  }
  *p = render_passes{};
}

// Any method but fp64, fpxx included, gets the fp32 set, whether or not it has been made.
direct_passes *render_direct_passes(render_passes *p, render_method_t method) {
  return method == render_method_fp64 ? &p->fp64 : &p->fp32;
}

// Distance estimates add 8 bytes a point for fp32 (24 to 32) and 16 for the others.
int render_point_bytes(render_method_t method, bool de) {
  return method == render_method_fp32   ? (de ? 32 : 24)
         : method == render_method_fp64 ? (de ? 64 : 48)
                                        : (de ? 112 : 96);
}
