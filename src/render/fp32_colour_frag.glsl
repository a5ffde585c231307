// The ida texture to colours. While the first sweep over the slices runs, a pixel not
// yet computed shows the nearest computed pixel of its block.
uniform sampler2D ida0;
uniform usampler2D slice_number;
uniform usampler2D slice_coords;
uniform int update;
uniform int update2;
uniform float thickness;
uniform ivec2 slicing;  // (current slice number, level)
// An escaped pixel's colour: white, or with PALETTE the gradient turned once every
// palette_scale iterations, shifted by palette_offset turns. ERRS shows glitches.
uniform sampler2D palette;
uniform float palette_scale;
uniform float palette_offset;
uniform vec3 interior_colour;
in vec2 t;
layout(location = 0, index = 0) out vec4 colour;

// Slice number of in-block position p = (i, j) at level k: texel column j, row i.
int number_at(int k, ivec2 p) {
  return int(texelFetch(slice_number, ivec2(p.y, p.x), SLICE_MAX - k).r);
}

// In-block position of slice number n at level k: texel row n / 2^k, column n mod 2^k.
ivec2 position_of(int k, int n) {
  int size = 1 << k;
  return ivec2(texelFetch(slice_coords, ivec2(n - (n / size) * size, n / size), SLICE_MAX - k).rg);
}

int block_number(ivec2 local) {
  int n = slicing.x;
  int b = number_at(slicing.y, local);
  if (b <= n) return b;
  ivec2 p = local;
  for (int k = slicing.y; k >= 1; --k) {
    ivec2 p0 = (p / 2) * 2;
    int best = -1;
    for (int di = 0; di < 2; ++di)
      for (int dj = 0; dj < 2; ++dj) {
        int m = number_at(k, p0 + ivec2(di, dj));
        if (m <= n && m > best) best = m;
      }
    if (best >= 0) return best;
    p /= 2;
  }
  return 0;
}

// Built with WHOLE for an image whose every pixel is computed: each shows its own. The
// search below finds the same, at a cost to every pixel.
ivec2 quantize(ivec2 q) {
#ifdef WHOLE
  return q;
#endif
  if (update2 != 0) return q;
  int size = 1 << slicing.y;
  ivec2 base = (q / size) * size;
  return base + position_of(slicing.y, block_number(q - base));
}

int delta() {
#ifdef WHOLE
  return 1;
#endif
  if (update2 != 0) return 1;
  for (int k = slicing.y; k >= 1; --k)
    if (slicing.x >= (1 << (2 * k))) return 1 << (slicing.y - k);
  return 1;
}

bool outside(ivec2 q, ivec2 size) {
  return q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y;
}

vec3 colour_of(ivec2 q, ivec2 size) {
  ivec2 r = quantize(q);
  vec4 v = texelFetch(ida0, r, 0);
  bool escaped = v.r > 0.0;
  vec3 rgb = vec3(1.0);
  float de = 1.0;
  if (!escaped) rgb = interior_colour;
#ifdef PALETTE
  if (escaped)
    rgb = textureLod(palette, vec2(fract(v.r / palette_scale + palette_offset), 0.5), 0.0).rgb;
#endif
  if (escaped) {
#ifdef DE
    de = tanh(clamp(v.g * thickness / 2.0, 0.0, 4.0));
#else
    int d = delta();
    bool found = false;
    for (int a = -d; a <= d; a += d)
      for (int b = -d; b <= d; b += d) {
        if (a == 0 && b == 0) continue;
        ivec2 q2 = r + ivec2(a, b);
        if (outside(q2, size)) continue;
        ivec2 r2 = quantize(q2);
        if (r2 == r || outside(r2, size)) continue;
        float i2 = texelFetch(ida0, r2, 0).r;
        if (i2 > 0.0) {
          found = true;
          float dist = length(vec2(r2 - r));
          float w = 3.0 * thickness * dist;
          de = min(de, w / sqrt((v.r - i2) * (v.r - i2) + w * w));
        }
      }
    if (!found) de = 0.5;
#endif
  }
#ifdef ERRS
  rgb = mix(rgb, vec3(1.0, 0.0, 0.0), tanh(clamp(v.a / 16.0, 0.0, 4.0)));
  rgb = mix(rgb, vec3(1.0, 0.0, 1.0), tanh(clamp(-v.a / 16.0, 0.0, 4.0)));
  if (escaped) rgb *= v.a != 0.0 ? de * 0.875 + 0.125 : de;
#else
  if (escaped) rgb *= de;
#endif
  return rgb;
}

void main() {
  ivec2 size = textureSize(ida0, 0);
  ivec2 q = ivec2(floor(t * vec2(size)));
  ivec2 r = quantize(q);
  vec4 v = texelFetch(ida0, r, 0);
  bool glitched = v.a != 0.0;
  if (update == 0 && v.r <= 0.0) discard;
  vec3 rgb = vec3(0.0);
  bool shown = !glitched;
#ifdef ERRS
  shown = true;
#endif
  if (shown) {
    rgb = colour_of(q, size);
  } else {
    // A masked glitch: the distance-weighted colours of its sound neighbours.
    int d = delta();
    float total = 0.0;
    vec3 sum = vec3(0.0);
    for (int a = -d; a <= d; a += d)
      for (int b = -d; b <= d; b += d) {
        if (a == 0 && b == 0) continue;
        ivec2 q2 = r + ivec2(a, b);
        if (outside(q2, size)) continue;
        ivec2 r2 = quantize(q2);
        if (r2 == r || outside(r2, size)) continue;
        if (texelFetch(ida0, r2, 0).a == 0.0) {
          float dist = length(vec2(r2 - r));
          total += dist;
          sum += dist * colour_of(r2, size);
        }
      }
    if (total > 0.0) rgb = sum / total;
  }
  colour = vec4(rgb, 1.0);
}
