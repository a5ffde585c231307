// Places each point that escaped in the last step on its pixel of the ida texture.
layout(points) in;
layout(points, max_vertices = 1) out;
in dvec4 cne1[];
#ifdef DE
in dvec4 zdz1[];
#else
in dvec2 zdz1[];
#endif
in double err1[];
flat out vec4 ida1;

void main() {
  dvec4 cne = cne1[0];
  if (!(cne.w <= 0.0)) {
    vec2 q;
    ida1 = escaped_ida(cne, zdz1[0], err1[0], q);
    gl_Position = vec4(q, 0.0, 1.0);
    EmitVertex();
    EndPrimitive();
  }
}
