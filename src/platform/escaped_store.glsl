// What the escaped passes that store from the vertex stage share: the ida texture as an
// image, the draw's count, and the store of a point's texel into its pixel.
uniform vec2 half_size;  // half the ida texture's size in pixels
layout(rgba32f) uniform writeonly image2D ida;
layout(binding = 0, offset = 0) uniform atomic_uint escaped;

// Writes the texel of the point at q (normalised device coordinates) into the pixel it
// would rasterise to, and counts it.
void escaped_store(vec2 q, vec4 texel) {
  // The viewport transform as the rasteriser applies it.
  imageStore(ida, ivec2(floor(q * half_size + half_size)), texel);
  atomicCounterIncrement(escaped);
}
