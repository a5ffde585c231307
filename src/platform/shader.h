#pragma once
// Building the GLSL programs of the passes: every stage is compiled behind the
// shared prologue (language version, configuration, DE switch, complex helpers).

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gl_types.h"

// `types` (may be null) goes in front of every stage after the configuration: the
// precision text of the direct passes. `extensions` (may be null): #extension lines,
// which must come before any declaration, so right after the language version.
GLint compile_program_tf(const char *name, const char *vert, const char *geom, const char *frag,
                         int nvaryings, const char *const *varyings,
                         const char *types = nullptr, const char *extensions = nullptr);
GLint compile_program(const char *name, const char *vert, const char *geom, const char *frag,
                      const char *types = nullptr, const char *extensions = nullptr);
// Compiles one stage and attaches it; a stage that fails is reported with the program's
// name, the stage and the compiler's log.
void compile_shader(GLint program, GLenum type, const char *source, const char *types = nullptr,
                    const char *name = nullptr, const char *extensions = nullptr);
void debug_program(GLuint program, const char *name);

// Programs that failed to compile or link in this process, in any context: an image drawn
// with one is no image, so the render that built it, or goes on using it, fails.
int shader_build_failures();
// For tests: every later build of the program `name` (none: no program) fails to compile
// as under a broken driver, with the compiler's own log.
void shader_break_for_test(const char *name);

// Whether the current context can store to images and count with atomic counters from
// the vertex stage (extensions to a 4.1 context, which a software renderer offers): the
// escaped passes can then write their points straight into the ida texture instead of
// drawing them. The answer is the same for every context of the run. A program that
// does so is built with the #extension lines `shader_vertex_stores_extensions`.
bool shader_vertex_stores();
extern const char *const shader_vertex_stores_extensions;

// Fills `vbo` with the quad that covers the viewport, four (x, y, s, t) vertices of a
// triangle strip, and has `vao` read them into `attribute`: the vertex input of every
// program built on the fp32_colour_vert stage.
void shader_quad_attach(GLuint vao, GLuint vbo, GLint attribute);

// Draws `count` points from the bound vertex array through the bound program, capturing
// the vertices it emits into `vbo` by transform feedback; returns how many were captured.
GLuint shader_capture_points(GLuint query, GLuint vbo, GLuint count);

// Draws points [first, first + count) of the bound vertex array through the bound
// program, capturing what it emits into `vbo` from record `out` on (records of `stride`
// bytes); returns how many were captured, counted by `query`, or `count` without one
// (for passes that emit one vertex a point). Contexts sharing `vbo` may capture into
// disjoint parts of it at the same time.
GLuint shader_capture_range(GLuint query, GLuint vbo, GLuint first, GLuint count, GLuint out,
                            GLsizei stride);
// shader_capture_range counted by `query` without waiting for the count: the caller reads
// it when it needs it. Reading a result waits for all the context's work so far (in the
// software renderer a trip through its rasteriser), so a context that issues several
// captures reads their counts after the last of them.
void shader_capture_range_deferred(GLuint query, GLuint vbo, GLuint first, GLuint count,
                                   GLuint out, GLsizei stride);
// Query name j of `names`, made in the current context when there are not yet so many.
GLuint shader_query_at(std::vector<GLuint> *names, size_t j);

// The values of a program's active uniforms, read in one context to be given to another
// context's build of the same program: uniforms are state of the program object, and
// each context draws with programs of its own.
struct shader_uniform {
  std::string name;  // one element of an array each
  GLenum kind;       // GL_INT (samplers and booleans too), GL_FLOAT or GL_DOUBLE
  int components;
  double d[4];
  GLint i[4];
  float f[4];
};

void shader_uniforms_read(GLuint program, std::vector<shader_uniform> *u);
void shader_uniforms_write(const std::vector<shader_uniform> &u, GLuint program);
