// What the passes that start points from the fill pass's coordinate records share: the
// records are read where the fill pass drew them, a slice-size texture whose rows lie
// end to end in point order.
uniform sampler2D fill;   // on texture_unit_fill
uniform int fill_width;   // the slice's width: records a row

// Record i of the slice, (t.x, t.y, ida.r, ida.a).
vec4 fill_record(int i) {
  int y = i / fill_width;
  return texelFetch(fill, ivec2(i - y * fill_width, y), 0);
}
