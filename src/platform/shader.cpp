/*
 * Builds OpenGL programs from source text, captures points with transform feedback and carries
 * uniform values from one program to another. A build compiles and attaches each stage given,
 * links, and logs what the driver said; failure shows in the log and in a process-wide count,
 * while the program name is returned regardless. The captures use transform feedback binding 0 and
 * leave it unbound, and they either wait for the number of points written or leave the query for
 * the caller to read. Uniforms are read into a list of names and values and written back by name,
 * since locations may differ between programs.
 */
#include <GL/glew.h>

#include "platform/shader.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/context.h"
#include "platform/logging.h"
#include "shaders.h"
#include "platform/utility.h"

namespace {

// Grows by one for each program that does not link, a program that could not be created included.
std::atomic<int> build_failures{0};
std::mutex broken_lock;
std::string broken_name;

bool broken_for_test(const char *name) {
  std::lock_guard<std::mutex> hold(broken_lock);
  // An empty broken_name means that no program is to be broken, and a build without a name never
  // is.
  return name && !broken_name.empty() && broken_name == name;
}

}  // namespace

int shader_build_failures() { return build_failures.load(); }

// Affects only programs built after the call; null goes back to breaking none.
void shader_break_for_test(const char *name) {
  std::lock_guard<std::mutex> hold(broken_lock);
  broken_name = name ? name : "";
}

GLint compile_program_tf(const char *name, const char *vert, const char *geom, const char *frag,
                         int nvaryings, const char *const *varyings, const char *types,
                         const char *extensions) {
  GLint program = glCreateProgram(); D;
  // Calls an undeclared function, so the stage fails to compile and the build goes through the
  // same error path as a real mistake in a shader.
  if (broken_for_test(name)) vert = "void main() { no_such_function(); }\n";
  if (vert) compile_shader(program, GL_VERTEX_SHADER, vert, types, name, extensions);
  if (geom) compile_shader(program, GL_GEOMETRY_SHADER, geom, types, name, extensions);
  if (frag) compile_shader(program, GL_FRAGMENT_SHADER, frag, types, name, extensions);
  // Varyings take effect at the next link, so they are named before it. Interleaved, they form one
  // record per vertex in a single buffer, which is why the captures need just one binding.
  if (nvaryings) {
    glTransformFeedbackVaryings(program, nvaryings, varyings, GL_INTERLEAVED_ATTRIBS); D;
  }
  glLinkProgram(program); D;
  debug_program(program, name);
  // Stays 0 when there is no program to ask, so that case is counted as a failure below.
  GLint linked = 0;
  if (program) {
    glGetProgramiv(program, GL_LINK_STATUS, &linked); D;
  }
  if (linked != GL_TRUE) build_failures.fetch_add(1);
  return program;
}

GLint compile_program(const char *name, const char *vert, const char *geom, const char *frag,
                      const char *types, const char *extensions) {
  return compile_program_tf(name, vert, geom, frag, 0, nullptr, types, extensions);
}

namespace {

// The shared numbers as the shaders see them.
std::string config_text() {
  std::string text;
  // Each entry becomes a line of its own, as a preprocessor directive must: orbit_tiny_bits, at 8,
  // gives "#define ORBIT_TINY_BITS 8".
  for (const config_define &d : config_defines)
    text += "#define " + std::string(d.name) + " " + std::to_string(d.value) + "\n";
  return text;
}

const char *stage_name(GLenum type) {
  switch (type) {
  case GL_VERTEX_SHADER: return "vertex";
  case GL_GEOMETRY_SHADER: return "geometry";
  case GL_FRAGMENT_SHADER: return "fragment";
  default: return "unknown";
  }
}

// A driver's log text, as it stands, after its heading line.
void log_driver_text(const std::vector<char> &text, log_level_t level) {
  // The text is printed directly, past log_message and its level check, so the level is tested
  // here.
  if (text.empty() || !text[0] || !log_enabled(level)) return;
  std::fprintf(log_target, "%s\n", text.data());
  std::fflush(log_target);
}

}  // namespace

// Reports a failed compile only in the log. The shader is attached all the same, so the link fails
// too and compile_program_tf counts it.
void compile_shader(GLint program, GLenum type, const char *source, const char *types,
                    const char *name, const char *extensions) {
  GLuint shader = glCreateShader(type); D;
  const char *de = DE ? "#define DE 1\n" : "";
  if (!types) types = "";
  // The preamble begins with the language version.
  const std::string preamble = FP64 ? fp64_preamble : fp32_preamble;
  // GLSL wants #version first and #extension lines before any ordinary code, so the preamble is
  // cut after its version line to let the extensions in between. If it began with "#version 150",
  // the newline would be at 12 and eol would be 13.
  const size_t eol = preamble.find('\n', preamble.find("#version")) + 1;
  const std::string version = preamble.substr(0, eol), rest = preamble.substr(eol);
  const char *ext = extensions ? extensions : "";
  // Built on the first call only; the table is constant, so the text stays right for later
  // shaders.
  static const std::string config = config_text();
  if (FP64) {
    // The driver joins the strings in this order, so shared definitions come before the source
    // that uses them. The count passed below must match the array: nine here, eight without the
    // fp64_complex text.
    const char *sources[] = {version.c_str(), ext,          rest.c_str(), config.c_str(), de,
                             types,           fp32_complex, fp64_complex, source};
    glShaderSource(shader, 9, sources, nullptr); D;
  } else {
    const char *sources[] = {version.c_str(), ext,   rest.c_str(),  config.c_str(),
                             de,              types, fp32_complex, source};
    glShaderSource(shader, 8, sources, nullptr); D;
  }
  glCompileShader(shader); D;
  // The link failure alone would not say which stage broke, nor what the compiler said.
  GLint compiled = 0, length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled); D;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length); D;
  // The extra zeroed element keeps info[0] readable, as an empty string, when the driver has no
  // log.
  std::vector<char> info(size_t(length > 0 ? length : 0) + 1, 0);
  if (length > 0) {
    glGetShaderInfoLog(shader, length, nullptr, info.data()); D;
  }
  const char *n = name ? name : "shader";
  if (compiled != GL_TRUE)
    log_message(LOG_ERROR, "%s: OpenGL %s shader compile failed\n", n, stage_name(type));
  // The compiler's log of a stage that failed is part of the error.
  const log_level_t level = compiled == GL_TRUE ? LOG_WARN : LOG_ERROR;
  // Drivers may also comment on a stage that compiled; such remarks go out as warnings.
  if (info[0]) {
    log_message(level, "%s: %s shader compile log\n", n, stage_name(type));
    log_driver_text(info, level);
  }
  glAttachShader(program, shader); D;
  // Only marks the shader for deletion: it lives on while attached and goes away with the program.
  glDeleteShader(shader); D;
}

void debug_program(GLuint program, const char *name) {
  // Returns early because 0 names no program, and querying it would only raise OpenGL errors.
  if (!program) {
    log_message(LOG_ERROR, "%s: OpenGL program creation failed\n", name);
    return;
  }
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked); D;
  if (linked != GL_TRUE) log_message(LOG_ERROR, "%s: OpenGL shader program link failed\n", name);
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length); D;
  std::vector<char> info(size_t(length > 0 ? length : 0) + 1, 0);
  if (length > 0) {
    glGetProgramInfoLog(program, length, nullptr, info.data()); D;
  }
  info[size_t(length > 0 ? length : 0)] = 0;
  const log_level_t level = linked == GL_TRUE ? LOG_WARN : LOG_ERROR;
  if (info[0]) {
    log_message(level, "%s: shader compile log\n", name);
    log_driver_text(info, level);
  }
}

// Meant for the extensions argument of a build, which lands right after the version line.
// "require" makes the compile fail where an extension is absent, so shader_vertex_stores has to be
// asked first.
const char *const shader_vertex_stores_extensions =
    "#extension GL_ARB_shader_image_load_store : require\n"
    "#extension GL_ARB_shader_atomic_counters : require\n";

bool shader_vertex_stores() {
  // -1 means not asked yet, then 0 or 1 for good. The first call therefore needs a current
  // context, and its answer serves the whole process.
  static std::atomic<int> stores{-1};
  if (stores.load() < 0) {
    GLint images = 0, atomics = 0;
    if (context_has_extension("GL_ARB_shader_image_load_store") &&
        context_has_extension("GL_ARB_shader_atomic_counters")) {
      // Having the extensions is not enough: an implementation may offer them and still allow zero
      // images or counters in the vertex stage.
      glGetIntegerv(GL_MAX_VERTEX_IMAGE_UNIFORMS, &images); D;
      glGetIntegerv(GL_MAX_VERTEX_ATOMIC_COUNTERS, &atomics); D;
    }
    stores = images > 0 && atomics > 0 ? 1 : 0;
    debug_message("escaped points %s\n", stores.load() ? "stored" : "drawn");
  }
  return stores.load() == 1;
}

void shader_quad_attach(GLuint vao, GLuint vbo, GLint attribute) {
  // Four vertices of position and texture coordinate, x y u v, in triangle strip order: (-1,-1)
  // has (0,0), (1,-1) has (1,0), (-1,1) has (0,1) and (1,1) has (1,1).
  const GLfloat quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW); D;
  glBindVertexArray(vao); D;
  // Records the buffer bound at this moment in the vertex array, so vbo can be unbound afterwards.
  // A stride of 0 means tightly packed, 16 bytes a vertex.
  glVertexAttribPointer(GLuint(attribute), 4, GL_FLOAT, GL_FALSE, 0, nullptr); D;
  glEnableVertexAttribArray(GLuint(attribute)); D;
  glBindVertexArray(0); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
}

GLuint shader_capture_points(GLuint query, GLuint vbo, GLuint count) {
  GLuint written = 0;
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, vbo); D;
  glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query); D;
  glBeginTransformFeedback(GL_POINTS); D;
  glDrawArrays(GL_POINTS, 0, GLsizei(count)); D;
  glEndTransformFeedback(); D;
  glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN); D;
  // Waits until the draw has finished. The number can be below count when a geometry stage drops
  // points or the buffer is full.
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written); D;
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0); D;
  return written;
}

void shader_capture_range_deferred(GLuint query, GLuint vbo, GLuint first, GLuint count,
                                   GLuint out, GLsizei stride) {
  // Places the output at record `out`, with room for count records: out 100, count 50 and stride
  // 16 give offset 1600 and size 800. The casts widen before multiplying, so large offsets don't
  // overflow 32 bits. Points beyond the range are not written.
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, vbo, GLintptr(out) * stride,
                    GLsizeiptr(count) * stride); D;
  // A query of 0 means nobody wants the number; otherwise the caller reads the result later and
  // must not reuse the query before that.
  if (query) {
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query); D;
  }
  glBeginTransformFeedback(GL_POINTS); D;
  glDrawArrays(GL_POINTS, GLint(first), GLsizei(count)); D;
  glEndTransformFeedback(); D;
  if (query) {
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN); D;
  }
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0); D;
}

GLuint shader_query_at(std::vector<GLuint> *names, size_t j) {
  // Makes the names up to j on demand: with one name present, j = 3 adds three. Query objects are
  // not shared between contexts, so a list belongs to the context it was filled in.
  while (names->size() <= j) {
    GLuint q = 0;
    glGenQueries(1, &q); D;
    names->push_back(q);
  }
  return (*names)[j];
}

GLuint shader_capture_range(GLuint query, GLuint vbo, GLuint first, GLuint count, GLuint out,
                            GLsizei stride) {
  shader_capture_range_deferred(query, vbo, first, count, out, stride);
  // Without a query the result is assumed to be count, which holds only for a program that emits
  // exactly one point for each it is given.
  GLuint written = count;
  if (query) {
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written); D;
  }
  return written;
}

namespace {

// The kind and number of components a uniform of `type` is set with; false for types
// no pass uses (matrices, unsigned vectors).
bool uniform_shape(GLenum type, GLenum *kind, int *components) {
  // Samplers and images count as one integer because their value is a unit number; booleans are
  // read and set as integers too.
  switch (type) {
  case GL_INT: case GL_BOOL: case GL_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D:
  case GL_INT_SAMPLER_2D: case GL_IMAGE_2D: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    *kind = GL_INT; *components = 1; return true;
  case GL_INT_VEC2: case GL_BOOL_VEC2: *kind = GL_INT; *components = 2; return true;
  case GL_INT_VEC3: case GL_BOOL_VEC3: *kind = GL_INT; *components = 3; return true;
  case GL_INT_VEC4: case GL_BOOL_VEC4: *kind = GL_INT; *components = 4; return true;
  case GL_FLOAT: *kind = GL_FLOAT; *components = 1; return true;
  case GL_FLOAT_VEC2: *kind = GL_FLOAT; *components = 2; return true;
  case GL_FLOAT_VEC3: *kind = GL_FLOAT; *components = 3; return true;
  case GL_FLOAT_VEC4: *kind = GL_FLOAT; *components = 4; return true;
  case GL_DOUBLE: *kind = GL_DOUBLE; *components = 1; return true;
  case GL_DOUBLE_VEC2: *kind = GL_DOUBLE; *components = 2; return true;
  case GL_DOUBLE_VEC3: *kind = GL_DOUBLE; *components = 3; return true;
  case GL_DOUBLE_VEC4: *kind = GL_DOUBLE; *components = 4; return true;
  default: return false;
  }
}

}  // namespace

void shader_uniforms_read(GLuint program, std::vector<shader_uniform> *u) {
  u->clear();
  GLint count = 0, longest = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count); D;
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest); D;
  std::vector<char> name(size_t(longest > 0 ? longest : 1) + 1);
  for (GLint k = 0; k < count; ++k) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(k), GLsizei(name.size()), nullptr, &size, &type,
                       name.data()); D;
    shader_uniform x{};
    if (!uniform_shape(type, &x.kind, &x.components)) {
      log_message(LOG_WARN, "uniform %s of type 0x%x not copied between contexts\n",
                  name.data(), unsigned(type));
      continue;
    }
    std::string base = name.data();
    // An array is reported under its first element: "w[0]" of size 3 is cut to "w" and then read
    // as "w[0]", "w[1]" and "w[2]". An array of one is kept as "w", which names the same location.
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
      base.resize(base.size() - 3);
    for (GLint e = 0; e < size; ++e) {
      x.name = size > 1 ? base + "[" + std::to_string(e) + "]" : base;
      GLint at = glGetUniformLocation(program, x.name.c_str()); D;
      // Built-in uniforms and members of uniform blocks have no location and are set by other
      // means, so they are left out.
      if (at < 0) continue;
      if (x.kind == GL_INT) glGetUniformiv(program, at, x.i);
      else if (x.kind == GL_FLOAT) glGetUniformfv(program, at, x.f);
      else glGetUniformdv(program, at, x.d);
      D;
      u->push_back(x);
    }
  }
}

// The glUniform calls act on the program in use, so it is bound first; on return no program is in
// use, whatever was before.
void shader_uniforms_write(const std::vector<shader_uniform> &u, GLuint program) {
  glUseProgram(program); D;
  for (const shader_uniform &x : u) {
    GLint at = glGetUniformLocation(program, x.name.c_str()); D;
    // A uniform that this program lacks, or that its linker removed as unused, is skipped.
    if (at < 0) continue;
    if (x.kind == GL_INT) {
      switch (x.components) {
      case 1: glUniform1iv(at, 1, x.i); break;
      case 2: glUniform2iv(at, 1, x.i); break;
      case 3: glUniform3iv(at, 1, x.i); break;
      default: glUniform4iv(at, 1, x.i); break;
      }
    } else if (x.kind == GL_FLOAT) {
      switch (x.components) {
      case 1: glUniform1fv(at, 1, x.f); break;
      case 2: glUniform2fv(at, 1, x.f); break;
      case 3: glUniform3fv(at, 1, x.f); break;
      default: glUniform4fv(at, 1, x.f); break;
      }
    } else {
      switch (x.components) {
      case 1: glUniform1dv(at, 1, x.d); break;
      case 2: glUniform2dv(at, 1, x.d); break;
      case 3: glUniform3dv(at, 1, x.d); break;
      default: glUniform4dv(at, 1, x.d); break;
      }
    }
    D;
  }
  glUseProgram(0); D;
}
