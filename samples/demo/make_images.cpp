// Draws the sample game's pictures and writes them in several image formats: the title (BMP), the background
// (JPEG), the two characters (PNG and lossless WebP, both with soft alpha edges), the message-window frame (qdg)
// and the click prompt (QOI). Everything is computed, so the repository holds no picture files.
//
//   demo_images OUTPUT_FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/qvmake/image_writers.h"
#include "tools/qvmake/qdg_writer.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& error) {
  if (bytes.empty()) {
    std::fprintf(stderr, "demo_images: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

uint8_t Mix(int a, int b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

// Coverage of a pixel by a shape given as a signed distance (negative inside): a one-pixel soft edge.
double Coverage(double distance) { return std::fmin(1.0, std::fmax(0.0, 0.5 - distance)); }

RgbaImage Title() {
  RgbaImage img(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      double t = y / 479.0;
      img.Set(x, y, Mix(40, 10, t), Mix(20, 10, t), Mix(90, 40, t));
    }
  // A logo of three bars.
  for (int bar = 0; bar < 3; ++bar)
    for (int y = 160 + bar * 40; y < 190 + bar * 40; ++y)
      for (int x = 170 + bar * 30; x < 470 - bar * 30; ++x) img.Set(x, y, 240, 200, Mix(80, 220, bar / 2.0));
  return img;
}

RgbaImage Background() {
  RgbaImage img(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (y < 320) {
        double t = y / 319.0;
        img.Set(x, y, Mix(90, 170, t), Mix(140, 210, t), Mix(230, 250, t));
      } else {
        double t = (y - 320) / 159.0;
        img.Set(x, y, Mix(70, 40, t), Mix(150, 100, t), Mix(60, 40, t));
      }
    }
  // The sun.
  for (int y = 20; y < 120; ++y)
    for (int x = 480; x < 600; ++x) {
      double c = Coverage(std::hypot(x + 0.5 - 540, y + 0.5 - 70) - 40);
      if (c > 0) {
        uint8_t* p = img.At(x, y);
        img.Set(x, y, Mix(p[0], 255, c), Mix(p[1], 230, c), Mix(p[2], 120, c));
      }
    }
  return img;
}

// A character: a body (rounded) and a head, in the given colours, with soft edges on a transparent ground.
RgbaImage Character(uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage img(120, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 120; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double head = std::hypot(px - 60, py - 40) - 30;
      double bodyX = std::fabs(px - 60) - 40, bodyY = std::fabs(py - 135) - 60;
      double body = std::fmin(std::fmax(bodyX, bodyY), 0.0) + std::hypot(std::fmax(bodyX, 0.0), std::fmax(bodyY, 0.0)) - 0;
      double ch = Coverage(head), cb = Coverage(body);
      if (ch > 0)
        img.Set(x, y, 250, 220, 190, static_cast<uint8_t>(std::lround(255 * ch)));
      else if (cb > 0)
        img.Set(x, y, r, g, b, static_cast<uint8_t>(std::lround(255 * cb)));
    }
  return img;
}

RgbaImage Window() {
  RgbaImage img(600, 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 600; ++x) {
      bool border = x < 3 || y < 3 || x >= 597 || y >= 117;
      if (border)
        img.Set(x, y, 255, 255, 255, 255);
      else
        img.Set(x, y, 20, 20, 60, 160);
    }
  return img;
}

RgbaImage Prompt() {
  RgbaImage img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (x >= y / 2 && x < 20 - y / 2) img.Set(x, y, 255, 255, 255, 255);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_images OUTPUT_FOLDER\n");
    return 2;
  }
  std::string out = argv[1];
  std::string error;
  bool ok = true;
  ok &= Save(out + "/title.bmp", BuildBmp(Title()), "");
  ok &= Save(out + "/bg.jpg", EncodeJpeg(Background(), JpegColour::kRgb, 90, error), error);
  ok &= Save(out + "/chara_a.png", EncodePng(Character(200, 40, 40), PngColour::kRgba, error), error);
  ok &= Save(out + "/chara_b.webp", EncodeWebpLossless(Character(40, 60, 200), error), error);
  // The message window as qdg: three strips, QOI, WebP and QOI.
  ok &= Save(
      out + "/window.qdg",
      BuildQdg(Window(), {{40, QdgStripCodec::kQoi}, {40, QdgStripCodec::kWebp}, {40, QdgStripCodec::kQoi}}, error),
      error);
  ok &= Save(out + "/prompt.qoi", BuildQoi(Prompt()), "");
  return ok ? 0 : 1;
}
