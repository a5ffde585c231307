// Writes each point that escaped in the last step straight into its pixel of the ida
// texture, the pixel it would rasterise to, and counts it. Points drawn instead are held
// by a software renderer, with their shading inputs, until it has rasterised them: a
// whole cycle's of them in every context.
in dvec4 cne0;
#ifdef DE
in dvec4 zdz0;
#else
in dvec2 zdz0;
#endif
in double err0;

void main() {
  dvec4 cne = cne0;
  if (!(cne.w <= 0.0)) {
    vec2 q;
    vec4 texel = escaped_ida(cne, zdz0, err0, q);
    escaped_store(q, texel);
  }
  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
