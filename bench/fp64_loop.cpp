// Baseline for the fp64 benchmark: one bare double-precision transform-feedback loop
// (z <- z^2 + c with its derivative, escape test, no passes around it) over the
// 1280x720 pixels of the 1e-10 view. Prints its time and iteration count.
// Built as bench_fp64_loop and run by bench/oneshot.sh.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>
#include <chrono>
#include <vector>
#include <cmath>
#include <string>
// Runs the whole escape loop for one point. e starts at -1 so that the loop is entered, and n
// counts the steps taken, the escaping one included. dz is updated before z because its formula
// needs the old z. Adding dz * 1e-300 to c makes the output depend on the derivative, so that work
// cannot be optimised away.
const char *vs = R"(#version 410 core
in dvec2 c0;
out dvec4 cne;
uniform int iters;
void main() {
  dvec2 c = c0; dvec2 z = dvec2(0.0); dvec2 dz = dvec2(0.0); double n = 0.0; double e = -1.0;
  for (int k = 0; k < ITERS; ++k) {
    if (e > 0.0) break;
    dz = 2.0 * dvec2(z.x*dz.x - z.y*dz.y, z.x*dz.y + z.y*dz.x) + dvec2(1.0, 0.0);
    z = dvec2(z.x*z.x - z.y*z.y, 2.0*z.x*z.y) + c;
    e = dot(z,z) - 363408.0;
    n += 1.0;
  }
  cne = dvec4(c + dz * 1e-300, n, e);
})";
int main(int argc, char **argv) {
  int iters = argc > 1 ? atoi(argv[1]) : 12000;
  glfwInit(); glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR,4); glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR,1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE); glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
  glfwWindowHint(GLFW_VISIBLE, 0);
  GLFWwindow *w = glfwCreateWindow(64,64,"b",0,0); glfwMakeContextCurrent(w); glewExperimental=1; glewInit(); glGetError();
  // Writes the limit into the source as a literal, so the default gives k < 12000. The search is
  // case-sensitive and passes over the lowercase iters.
  std::string src = vs; src.replace(src.find("ITERS"), 5, std::to_string(iters));
  const char *s = src.c_str();
  GLuint sh = glCreateShader(GL_VERTEX_SHADER); glShaderSource(sh,1,&s,0); glCompileShader(sh);
  GLuint p = glCreateProgram(); glAttachShader(p, sh); const char *v[] = {"cne"};
  // Captured outputs take effect at link time, so cne has to be named before glLinkProgram.
  glTransformFeedbackVaryings(p,1,v,GL_INTERLEAVED_ATTRIBS); glLinkProgram(p);
  char log[1000]; log[0] = 0; glGetProgramInfoLog(p,1000,0,log); printf("%s", log);
  int W=1280,H=720; std::vector<double> pts; 
  // The view's half-height is 1e-10 and x uses the same scale, so pixels are square. Pixel (0, 0)
  // lies at (-640*2/720, 360*2/720) * 1e-10 from the centre, about (-1.78e-10, 1e-10).
  for (int j=0;j<H;j++) for(int i=0;i<W;i++){ pts.push_back(-0.743643887037151 + 1e-10*(i-W/2)*2.0/H); pts.push_back(0.131825904205330 + 1e-10*(H/2-j)*2.0/H);}
  GLuint vao, b[2]; glGenVertexArrays(1,&vao); glBindVertexArray(vao); glGenBuffers(2,b);
  glBindBuffer(GL_ARRAY_BUFFER,b[0]); glBufferData(GL_ARRAY_BUFFER, pts.size()*8, pts.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER,b[1]); glBufferData(GL_ARRAY_BUFFER, W*H*32, 0, GL_DYNAMIC_COPY);
  glBindBuffer(GL_ARRAY_BUFFER,b[0]);
  GLint loc = glGetAttribLocation(p,"c0"); glEnableVertexAttribArray(loc); glVertexAttribLPointer(loc,2,GL_DOUBLE,0,0);
  glUseProgram(p); glEnable(GL_RASTERIZER_DISCARD);
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER,0,b[1]);
  GLuint q; glGenQueries(1,&q);
  auto t0 = std::chrono::steady_clock::now();
  glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,q);
  glBeginTransformFeedback(GL_POINTS); glDrawArrays(GL_POINTS,0,W*H); glEndTransformFeedback();
  // Reading the query result waits for the GPU to finish the draw, so t1 covers the work and not
  // just its submission.
  glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN); GLuint n; glGetQueryObjectuiv(q,GL_QUERY_RESULT,&n);
  auto t1 = std::chrono::steady_clock::now();
  std::vector<double> out(W*H*4); glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER,0,W*H*32,out.data());
  // Each point owns four doubles; index 2 is n.
  double total=0; for (int i=0;i<W*H;i++) total += out[i*4+2];
  printf("bare fp64 loop (max %d): %u points %.3f s, total iterations %.0f (%.2f Giter/s)\n", iters, n, std::chrono::duration<double>(t1-t0).count(), total, total/std::chrono::duration<double>(t1-t0).count()/1e9);
}
