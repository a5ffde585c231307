/*
 * Runs the iteration of points on the graphics processor in passes over buffers of point records,
 * with one code path for float and double. Init makes the records from the fill texture, step
 * advances them from one buffer into another, escaped puts the finished ones into the ida texture
 * and unescaped copies the live ones on. Init, step and unescaped write their records by transform
 * feedback with rasterisation off. Step, unescaped and escaped need a start call naming the source
 * buffer before they run; the vertex array remembers that buffer. Vertex arrays and queries are
 * not shared between contexts, so a pass belongs to the context that began it.
 */
#include <GL/glew.h>

#include "direct/direct.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

namespace {

// All four setters take doubles, so one function pointer type in direct_precision fits both
// precisions; the float pair narrows only here, at the last moment.
void uniform1f(GLint l, double x) { glUniform1f(l, float(x)); D; }
void uniform2f(GLint l, double x, double y) { glUniform2f(l, float(x), float(y)); D; }
void uniform1d(GLint l, double x) { glUniform1d(l, x); D; }
void uniform2d(GLint l, double x, double y) { glUniform2d(l, x, y); D; }

// GL takes the byte offset into the bound array buffer as a pointer, hence the cast through
// intptr_t.
void attribute_f(GLint index, GLint size, GLsizei stride, int offset) {
  glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, (const void *)(intptr_t)offset); D;
}

// Double attributes reach the shader unconverted only through the L variant.
void attribute_d(GLint index, GLint size, GLsizei stride, int offset) {
  glVertexAttribLPointer(index, size, GL_DOUBLE, stride, (const void *)(intptr_t)offset); D;
}

// Returned by value: the callers' c_str() stays valid just until the end of the full expression,
// which covers the compile call.
std::string program_name(const direct_precision *p, const char *pass) {
  return std::string(p->name) + "_" + pass;
}

// The order has to match direct_point_attributes, which reads cne from byte 0 and zdz after it;
// the output of one pass is the input of the next.
const char *const point_varyings[2] = {"cne", "zdz"};

}  // namespace

// The genuine differences of the two precisions, all here:
// - the cycle test of the step pass: two values closer than this are taken as the same,
//   near the rounding error of a point inside the set for each type;
// - the iterations a step pass runs, more where each is dearer per call;
// - double uniforms and attributes need their own calls, and a 4.1 context (without it
//   only single precision is built).
// GLSL has log, log2 and atan for floats only, so the escaped pass takes them in float
// for both.
const direct_precision direct_fp32 = {
    "fp32",
    "#define REAL float\n#define REAL2 vec2\n#define REAL4 vec4\n"
    "#define STEP_ITERS FP32_STEP_ITERS\n#define CYCLE_EPSILON 1.0e-12\n",
    uniform1f, uniform2f, attribute_f, 4, false,
};

const direct_precision direct_fp64 = {
    "fp64",
    "#define REAL double\n#define REAL2 dvec2\n#define REAL4 dvec4\n"
    "#define STEP_ITERS FP64_STEP_ITERS\n#define CYCLE_EPSILON 1.0e-30\n",
    uniform1d, uniform2d, attribute_d, 8, true,
};

namespace {

// Bytes of a point record: cne, and zdz (z alone without DE).
GLsizei record_bytes(const direct_precision *p) { return p->real_bytes * (DE ? 8 : 6); }

}  // namespace

// The vertex array and the source buffer must both be bound, as the attribute calls record the
// current GL_ARRAY_BUFFER. A float record with DE is 8 * 4 = 32 bytes with zdz at 16; a double one
// without DE is 6 * 8 = 48 bytes with zdz at 32.
void direct_point_attributes(const direct_precision *p, GLint cne0, GLint zdz0) {
  const GLsizei stride = record_bytes(p);
  glEnableVertexAttribArray(cne0); D;
  glEnableVertexAttribArray(zdz0); D;
  p->attribute(cne0, 4, stride, 0);
  p->attribute(zdz0, DE ? 4 : 2, stride, 4 * p->real_bytes);
}

// init

void direct_init_begin(direct_init *s, const direct_precision *p) {
  // Only the pointer is kept, so the descriptor must outlive the pass; direct_fp32 and direct_fp64
  // are globals and do.
  s->precision = p;
  s->program = compile_program_tf(program_name(p, "init").c_str(),
                                  (std::string(fill_record) + direct_init_vert).c_str(), nullptr,
                                  nullptr, 2, point_varyings, p->glsl);
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->fill = glGetUniformLocation(s->program, "fill"); D;
  s->fill_width = glGetUniformLocation(s->program, "fill_width"); D;
  // Has no attributes, but a core profile context refuses to draw with no vertex array bound.
  glGenVertexArrays(1, &s->vao); D;
  s->warm = false;
}

void direct_init_end(direct_init *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  // GL ignores the name 0 when deleting, so a second end does nothing.
  s->program = 0;
  s->vao = 0;
}

namespace {

// Binds the init pass to read the coordinate records from the fill texture, bound on
// texture_unit_fill, with the view's uniforms.
void direct_init_bind(direct_init *s, const direct_init_desc *d) {
  glEnable(GL_RASTERIZER_DISCARD); D;
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  // The view is rounded to double here, whatever its MPFR precision, and the fp32 setter rounds
  // once more to float.
  s->precision->uniform1(s->radius, mpfr_get_d(*d->radius, MPFR_RNDN));
  s->precision->uniform2(s->center, mpfr_get_d(*d->centerx, MPFR_RNDN),
                         mpfr_get_d(*d->centery, MPFR_RNDN));
  glUniform1i(s->fill, texture_unit_fill); D;
  glUniform1i(s->fill_width, d->width); D;
}

void direct_init_unbind() {
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
}

}  // namespace

GLuint direct_init_do(direct_init *s, const direct_init_desc *d) {
  debug_message("VBO init: fill -> %d\n", d->points);
  // One vertex for each pixel of the slice: 1280 x 720 gives 921600. The variable then takes the
  // number of records written.
  GLuint count = GLuint(d->width) * GLuint(d->height);
  direct_init_bind(s, d);
  count = shader_capture_points(d->query, d->points, count);
  direct_init_unbind();
  return count;
}

GLuint direct_init_range(direct_init *s, const direct_init_desc *d, GLuint first, GLuint count,
                         GLsizei stride) {
  direct_init_bind(s, d);
  // `first` is passed twice, for the points to read and for the place to write them, so record n
  // lands at index n whichever range it came in.
  GLuint written = shader_capture_range(d->query, d->points, first, count, first, stride);
  direct_init_unbind();
  return written;
}

// Of `d` only the size and the view are used; its points and query stay untouched, so it can run
// before those hold anything.
void direct_init_warm(direct_init *s, const direct_init_desc *d) {
  if (s->warm) return;
  s->warm = true;
  const GLsizei stride = record_bytes(s->precision);
  GLuint scratch = 0, fill = 0;
  glGenBuffers(1, &scratch); D;
  glBindBuffer(GL_ARRAY_BUFFER, scratch); D;
  // Room for exactly the one record that the single point below captures.
  glBufferData(GL_ARRAY_BUFFER, stride, nullptr, GL_DYNAMIC_COPY); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  // The driver's code for a texture read depends on the texture's kind, down to whether
  // each side is a power of two: one like the slice's fill texture.
  const int w = (d->width & (d->width - 1)) == 0 ? 1 : 3;
  // n & (n - 1) clears the lowest set bit and is 0 for a power of two: 1024 gives side 1, itself a
  // power of two, while 720 leaves 704 and gives side 3, which is not.
  const int h = (d->height & (d->height - 1)) == 0 ? 1 : 3;
  const std::vector<float> origin(size_t(w * h * 4), 0.0f);
  glGenTextures(1, &fill); D;
  // This unit is still the active one on return, so a later glBindTexture acts on it unless the
  // caller selects another.
  glActiveTexture(GL_TEXTURE0 + texture_unit_fill); D;
  glBindTexture(GL_TEXTURE_2D, fill); D;
  // The default minifying filter wants mipmaps; with level 0 alone the texture would be incomplete
  // and not read as specified.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, origin.data()); D;
  direct_init_bind(s, d);
  // No count read: that would wait for what the context drew before.
  shader_capture_range(0, scratch, 0, 1, 0, stride);
  direct_init_unbind();
  glBindTexture(GL_TEXTURE_2D, 0); D;
  glDeleteTextures(1, &fill); D;
  glDeleteBuffers(1, &scratch); D;
}

// step

void direct_step_begin(direct_step *s, const direct_precision *p) {
  s->precision = p;
  // With a vertex stage alone, each point read gives one point written, so stepping never shortens
  // the list; dropping points is left to the unescaped pass.
  s->program = compile_program_tf(program_name(p, "step").c_str(), direct_step_vert, nullptr,
                                  nullptr, 2, point_varyings, p->glsl);
  s->er2 = glGetUniformLocation(s->program, "er2"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void direct_step_end(direct_step *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void direct_step_start(direct_step *s, GLuint vbo, double escaperadius2) {
  debug_message("VBO step: %d -> ?\n", vbo);
  glUseProgram(s->program); D;
  // A uniform can be set only while its program is current, but it stays with the program
  // afterwards, so direct_step_do need not set it again.
  s->precision->uniform1(s->er2, escaperadius2);
  glUseProgram(0); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  direct_point_attributes(s->precision, s->cne0, s->zdz0);
  // Unbinding loses nothing: the attribute calls have already stored the source buffer in the
  // vertex array. The bindings are dropped so that later calls cannot change them by accident.
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

// `vbo` is the destination here, while in direct_step_start it is the source. The two must be
// different buffers, since GL leaves reading and capturing the same one undefined. When the
// buffers change roles, start has to be called again.
GLuint direct_step_do(direct_step *s, GLuint count, GLuint vbo, GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  count = shader_capture_points(query, vbo, count);
  debug_message("VBO step: ? -> %d\n", vbo);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
  return count;
}

// unescaped

void direct_unescaped_begin(direct_unescaped *s, const direct_precision *p) {
  s->precision = p;
  // The geometry stage is what makes compaction possible: it may emit nothing for a point, and
  // transform feedback packs what is emitted without gaps.
  s->program = compile_program_tf(program_name(p, "unescaped").c_str(), direct_points_vert,
                                  direct_unescaped_geom, nullptr, 2, point_varyings, p->glsl);
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void direct_unescaped_end(direct_unescaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void direct_unescaped_start(direct_unescaped *s, GLuint vbo) {
  debug_message("VBO unescaped: %d -> ?\n", vbo);
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  direct_point_attributes(s->precision, s->cne0, s->zdz0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

GLuint direct_unescaped_do(direct_unescaped *s, GLuint count, GLuint vbo, GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  // May be less than `count`, down to 0; only this many records at the front of `vbo` are
  // meaningful afterwards.
  GLuint kept = shader_capture_points(query, vbo, count);
  debug_message("VBO unescaped: ? -> %d\n", vbo);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
  return kept;
}

// escaped

void direct_escaped_begin(direct_escaped *s, const direct_precision *p) {
  s->precision = p;
  // Decided once at begin, since it selects the program; the start, range and finish calls must
  // follow the same form and test this field.
  s->store = shader_vertex_stores();
  if (s->store)
    s->program = compile_program(program_name(p, "escaped").c_str(),
                                 (std::string(escaped_store) + direct_escaped_store_vert).c_str(),
                                 nullptr, nullptr, p->glsl, shader_vertex_stores_extensions);
  else
    s->program = compile_program(program_name(p, "escaped").c_str(), direct_points_vert,
                                 direct_escaped_geom, direct_escaped_frag, p->glsl);
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->loger2 = glGetUniformLocation(s->program, "loger2"); D;
  s->pxs = glGetUniformLocation(s->program, "pxs"); D;
  // A name that the chosen program lacks gives location -1, which the glUniform calls ignore, so
  // both forms can share these lookups.
  s->half_size = glGetUniformLocation(s->program, "half_size"); D;
  s->ida = glGetUniformLocation(s->program, "ida"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
  glGenQueries(1, &s->query); D;
  s->counter = 0;
  s->drawn = 0;
  if (s->store) {
    glGenBuffers(1, &s->counter); D;
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, s->counter); D;
    // The count grows over all ranges until a finish, so it has to start from 0; the contents of a
    // buffer created without data are undefined.
    const GLuint zero = 0;
    glBufferData(GL_ATOMIC_COUNTER_BUFFER, sizeof(GLuint), &zero, GL_DYNAMIC_READ); D;
    glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0); D;
  }
}

void direct_escaped_end(direct_escaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteQueries(1, &s->query); D;
  if (s->counter) {
    glDeleteBuffers(1, &s->counter); D;
  }
  s->program = 0;
  s->vao = 0;
  s->counter = 0;
}

void direct_escaped_start(direct_escaped *s, const direct_escaped_desc *d) {
  debug_message("VBO escaped: %d -> ?\n", d->points);
  glBindFramebuffer(GL_FRAMEBUFFER, d->fbo); D;
  // The attachment is stored in the framebuffer object and outlasts the unbinding below; the
  // caller binds the framebuffer again to draw.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->ida_tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, d->points); D;
  glUseProgram(s->program); D;
  const direct_precision *p = s->precision;
  double radius = mpfr_get_d(*d->radius, MPFR_RNDN);
  p->uniform1(s->loger2, std::log(d->escaperadius2));
  p->uniform2(s->center, mpfr_get_d(*d->centerx, MPFR_RNDN), mpfr_get_d(*d->centery, MPFR_RNDN));
  p->uniform1(s->radius, radius);
  // Height over width, so 1280 x 720 gives 0.5625.
  p->uniform1(s->aspect, 1.0 / (double(d->width) / double(d->height)));
  // Pixels for one unit of the plane when 2 * radius spans the height: 720 rows at radius 1.5 give
  // 240. The radius must not round to 0 as a double.
  p->uniform1(s->pxs, double(d->height) / (2.0 * radius));
  if (s->store) {
    // Image units are each context's own.
    glBindImageTexture(0, d->ida_tex, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F); D;
    glUniform1i(s->ida, 0); D;
    // Plain floats in both precisions, so this goes round the descriptor's setter; 1280 x 720
    // gives 640 and 360.
    glUniform2f(s->half_size, float(d->width) * 0.5f, float(d->height) * 0.5f); D;
  }
  direct_point_attributes(p, s->cne0, s->zdz0);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
}

GLuint direct_escaped_do(direct_escaped *s, GLuint active_count, bool count) {
  if (s->store) {
    // The atomic counter runs in any case, so this form returns the number whether or not `count`
    // is set.
    direct_escaped_range(s, 0, active_count);
    return direct_escaped_finish(s);
  }
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  if (count) {
    glBeginQuery(GL_PRIMITIVES_GENERATED, s->query); D;
  }
  glDrawArrays(GL_POINTS, 0, GLsizei(active_count)); D;
  GLuint drawn = 0;
  if (count) {
    glEndQuery(GL_PRIMITIVES_GENERATED); D;
    // Fetching the result waits until the draw is done, a stall that callers avoid by leaving
    // `count` off. The query counts the points the geometry stage emits, not those it was given.
    glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &drawn); D;
  }
  debug_message("VBO escaped: ? -> frag\n");
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  return drawn;
}

void direct_escaped_range(direct_escaped *s, GLuint first, GLuint count) {
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  if (s->store) {
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, s->counter); D;
    // This form has no fragment stage; the vertex stage's image stores are its whole output, so
    // rasterising is turned off around the draw.
    glEnable(GL_RASTERIZER_DISCARD); D;
    glDrawArrays(GL_POINTS, GLint(first), GLsizei(count)); D;
    glDisable(GL_RASTERIZER_DISCARD); D;
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0); D;
  } else {
    // A software renderer holds every point drawn, with its shading inputs, until it has
    // rasterised them: drawn in pieces, each awaited by its count, a context holds little
    // of that at a time, however many contexts draw.
    constexpr GLuint piece = 65536;
    // From 0 with 150000 points the draws take 65536, 65536 and 18928. An empty range draws
    // nothing.
    for (GLuint at = first, end = first + count; at < end; at += piece) {
      GLuint drawn = 0, n = end - at < piece ? end - at : piece;
      glBeginQuery(GL_PRIMITIVES_GENERATED, s->query); D;
      glDrawArrays(GL_POINTS, GLint(at), GLsizei(n)); D;
      glEndQuery(GL_PRIMITIVES_GENERATED); D;
      // Reading the result is what holds the next piece back until this one is finished.
      glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &drawn); D;
      s->drawn += drawn;
    }
  }
  glBindVertexArray(0); D;
  glUseProgram(0); D;
}

GLuint direct_escaped_finish(direct_escaped *s) {
  // Stays 0 in the storing form, where the value is replaced by the buffer's counter below.
  GLuint escaped = s->drawn;
  s->drawn = 0;
  if (!s->store) return escaped;
  // The stores reach the texture's readers, and the count the buffer's, only after a
  // barrier.
  glMemoryBarrier(GL_ALL_BARRIER_BITS); D;
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, s->counter); D;
  glGetBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, sizeof(GLuint), &escaped); D;
  const GLuint zero = 0;
  // Cleared only after the read, so that the next ranges count from 0 again.
  glBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, sizeof(GLuint), &zero); D;
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0); D;
  return escaped;
}

// Only the begin calls come by precision: the descriptor they store in the pass steers the later
// calls.
void fp32_init_begin(direct_init *s) { direct_init_begin(s, &direct_fp32); }
void fp32_step_begin(direct_step *s) { direct_step_begin(s, &direct_fp32); }
void fp32_unescaped_begin(direct_unescaped *s) { direct_unescaped_begin(s, &direct_fp32); }
void fp32_escaped_begin(direct_escaped *s) { direct_escaped_begin(s, &direct_fp32); }
void fp64_init_begin(direct_init *s) { direct_init_begin(s, &direct_fp64); }
void fp64_step_begin(direct_step *s) { direct_step_begin(s, &direct_fp64); }
void fp64_unescaped_begin(direct_unescaped *s) { direct_unescaped_begin(s, &direct_fp64); }
void fp64_escaped_begin(direct_escaped *s) { direct_escaped_begin(s, &direct_fp64); }
