// Places each point that escaped in the last step on its pixel of the ida texture.
layout(points) in;
layout(points, max_vertices = 1) out;
uniform vec2 center;
uniform float radius;
uniform float aspect;
in vec4 cne1[];
flat out vec4 cne;
#ifdef DE
in vec4 zdz1[];
flat out vec4 zdz;
#else
in vec2 zdz1[];
flat out vec2 zdz;
#endif
void main() {
  if (cne1[0].w > 0.0) {
    vec2 p = (cne1[0].xy - center) / radius;
    gl_Position = vec4(p.x * aspect, p.y, 0.0, 1.0);
    cne = cne1[0];
    zdz = zdz1[0];
    EmitVertex();
    EndPrimitive();
  }
}
