#pragma once
// Reading back the PPM files the program saves.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_run.h"

struct ppm_image {
  bool ok = false;
  std::vector<std::string> comments;  // header comment lines without "# "
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

inline ppm_image ppm_load(const std::string &path) {
  ppm_image img;
  std::string s = cli_slurp(path);
  size_t pos = 0;
  auto line = [&]() {
    size_t e = s.find('\n', pos);
    if (e == std::string::npos) return std::string();
    std::string l = s.substr(pos, e - pos);
    pos = e + 1;
    return l;
  };
  if (line() != "P6") return img;
  std::string l;
  while ((l = line()).size() && l[0] == '#') img.comments.push_back(l.substr(l.size() > 1 ? 2 : 1));
  if (std::sscanf(l.c_str(), "%d %d", &img.width, &img.height) != 2) return img;
  if (line() != "255") return img;
  size_t n = size_t(img.width) * img.height * 3;
  if (s.size() - pos != n) return img;
  img.rgb.assign(s.begin() + pos, s.end());
  img.ok = true;
  return img;
}

// Value of "key value" in the header comments, or "" when absent.
inline std::string ppm_meta(const ppm_image &img, const std::string &key) {
  for (const auto &c : img.comments)
    if (c.rfind(key + " ", 0) == 0) return c.substr(key.size() + 1);
  return "";
}
