// Paints the pack's pictures and writes them as the viewer shows them: three GIFs (a sunset over
// the sea, a plasma, a starfield with a planet) and three 256-colour PCX files (the logo over a
// grid, mountains over a lake at dawn, a dive into the Mandelbrot set). Everything is computed:
// the same pixels on every build.
//
//   make_pack_pictures FOLDER

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/make_pack_picture_files.h"
#include "tools/write_file.h"

namespace {

using pack_pictures::IndexedPicture;
using pack_pictures::Palette;
using pack_pictures::Rgb8;

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r = 0, g = 0, b = 0;
};
Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator*(Colour a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
Colour Mix(Colour a, Colour b, double t) {
    return a * (1 - t) + b * t;
}

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double SmoothStep(double a, double b, double v) {
    const double t = Clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// A colour along stops at rising positions from 0 to 1.
struct Stop {
    double at;
    Colour colour;
};
Colour Gradient(const std::vector<Stop>& stops, double t) {
    if (t <= stops.front().at) return stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].at)
            return Mix(stops[i - 1].colour, stops[i].colour,
                       (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops.back().colour;
}

// ---- noise: a hash of the lattice, smoothed between its points

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
double Random01(int32_t x, int32_t y, uint32_t seed) {
    return Hash(x, y, seed) / 4294967296.0;
}

double ValueNoise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const double tx = SmoothStep(0, 1, x - fx), ty = SmoothStep(0, 1, y - fy);
    const double a = Random01(ix, iy, seed), b = Random01(ix + 1, iy, seed);
    const double c = Random01(ix, iy + 1, seed), d = Random01(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

double Fbm(double x, double y, uint32_t seed, int octaves = 5) {
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += ValueNoise(x, y, seed + i) * amplitude;
        norm += amplitude;
        x = x * 2.03 + 17.1;
        y = y * 2.03 + 5.7;
        amplitude *= 0.5;
    }
    return sum / norm;
}

// ---- a true-colour painting and its reduction to 256 colours

struct Painting {
    int width, height;
    std::vector<Colour> pixels;
    Painting(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    Colour& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    void Paint(const std::function<Colour(double x, double y)>& shade) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) At(x, y) = shade(x + 0.5, y + 0.5);
    }
};

uint8_t Byte(double v) {
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255));
}

// Median cut over a histogram of 5 bits a component: 256 boxes, each colour the mean of its box.
Palette MedianCut(const Painting& painting) {
    struct Entry {
        int r, g, b;
        uint32_t count;
    };
    std::vector<uint32_t> histogram(32768, 0);
    for (const Colour& c : painting.pixels)
        ++histogram[(Byte(c.r) >> 3) << 10 | (Byte(c.g) >> 3) << 5 | Byte(c.b) >> 3];
    std::vector<Entry> entries;
    for (int i = 0; i < 32768; ++i)
        if (histogram[i]) entries.push_back({i >> 10, (i >> 5) & 31, i & 31, histogram[i]});
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, entries.size()}};
    auto channel = [](const Entry& e, int which) {
        return which == 0 ? e.r : which == 1 ? e.g : e.b;
    };
    // The box to split: the one with the widest range weighted by its pixels.
    auto score = [&](const Box& box, int& widest) {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        uint64_t pixels = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], channel(entries[i], c));
                hi[c] = std::max(hi[c], channel(entries[i], c));
            }
            pixels += entries[i].count;
        }
        widest = 0;
        for (int c = 1; c < 3; ++c)
            if (hi[c] - lo[c] > hi[widest] - lo[widest]) widest = c;
        return box.end - box.begin < 2 ? 0.0
                                       : (hi[widest] - lo[widest]) * std::sqrt(double(pixels));
    };
    while (boxes.size() < 256) {
        size_t best = 0;
        int bestChannel = 0;
        double bestScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            int widest;
            const double s = score(boxes[i], widest);
            if (s > bestScore) bestScore = s, best = i, bestChannel = widest;
        }
        if (bestScore == 0) break;
        Box box = boxes[best];
        std::sort(entries.begin() + box.begin, entries.begin() + box.end,
                  [&](const Entry& a, const Entry& b) {
                      return channel(a, bestChannel) < channel(b, bestChannel);
                  });
        uint64_t total = 0, half = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            half += entries[i].count;
            cut = i + 1;
            if (half * 2 >= total) break;
        }
        boxes[best] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    Palette palette{};
    for (size_t i = 0; i < boxes.size(); ++i) {
        double r = 0, g = 0, b = 0, n = 0;
        for (size_t e = boxes[i].begin; e < boxes[i].end; ++e) {
            r += (entries[e].r * 8 + 4) * double(entries[e].count);
            g += (entries[e].g * 8 + 4) * double(entries[e].count);
            b += (entries[e].b * 8 + 4) * double(entries[e].count);
            n += entries[e].count;
        }
        palette[i] = {static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n),
                      static_cast<uint8_t>(b / n)};
    }
    // Dark colours first, as a palette of the time kept black at 0.
    std::sort(palette.begin(), palette.begin() + boxes.size(), [](const Rgb8& a, const Rgb8& b) {
        return a.r * 3 + a.g * 6 + a.b < b.r * 3 + b.g * 6 + b.b;
    });
    return palette;
}

// Floyd-Steinberg dithering onto the palette, row by row in alternating directions.
IndexedPicture Reduce(const Painting& painting) {
    IndexedPicture picture;
    picture.width = painting.width;
    picture.height = painting.height;
    picture.palette = MedianCut(painting);
    picture.pixels.resize(painting.pixels.size());
    std::vector<Colour> error(painting.pixels.size() + 2 * painting.width + 2);
    std::vector<int16_t> nearest(262144, -1);  // by 6 bits a component
    auto Nearest = [&](double r, double g, double b) {
        const int key = (Byte(r) >> 2) << 12 | (Byte(g) >> 2) << 6 | Byte(b) >> 2;
        if (nearest[key] >= 0) return static_cast<uint8_t>(nearest[key]);
        const int kr = (key >> 12) * 4 + 2, kg = ((key >> 6) & 63) * 4 + 2, kb = (key & 63) * 4 + 2;
        int best = 0, bestDistance = INT32_MAX;
        for (int i = 0; i < 256; ++i) {
            const Rgb8& p = picture.palette[i];
            const int dr = p.r - kr, dg = p.g - kg, db = p.b - kb;
            const int d = 3 * dr * dr + 6 * dg * dg + 2 * db * db;
            if (d < bestDistance) bestDistance = d, best = i;
        }
        nearest[key] = static_cast<int16_t>(best);
        return static_cast<uint8_t>(best);
    };
    const int w = painting.width;
    for (int y = 0; y < painting.height; ++y) {
        const bool forward = y % 2 == 0;
        for (int i = 0; i < w; ++i) {
            const int x = forward ? i : w - 1 - i;
            const size_t at = static_cast<size_t>(y) * w + x;
            const Colour want = painting.pixels[at] + error[at];
            const uint8_t index = Nearest(want.r, want.g, want.b);
            picture.pixels[at] = index;
            const Rgb8& got = picture.palette[index];
            const Colour e{Clamp01(want.r) - got.r / 255.0, Clamp01(want.g) - got.g / 255.0,
                           Clamp01(want.b) - got.b / 255.0};
            const int ahead = forward ? 1 : -1;
            auto spread = [&](int dx, int dy, double k) {
                const int nx = x + dx;
                if (nx < 0 || nx >= w || y + dy >= painting.height) return;
                Colour& slot = error[static_cast<size_t>(y + dy) * w + nx];
                slot = slot + e * k;
            };
            spread(ahead, 0, 7 / 16.0);
            spread(-ahead, 1, 3 / 16.0);
            spread(0, 1, 5 / 16.0);
            spread(ahead, 1, 1 / 16.0);
        }
    }
    return picture;
}

// ---- the pictures

// Evening over the sea: the sun behind the far hills, its light on the water, headlands dark.
IndexedPicture Sunset() {
    Painting p(320, 200);
    const double horizon = 124, sunX = 160, sunY = 110, sunR = 24;
    const std::vector<Stop> sky = {{0.0, {0.04, 0.03, 0.16}},
                                   {0.35, {0.25, 0.08, 0.36}},
                                   {0.62, {0.70, 0.20, 0.32}},
                                   {0.85, {0.98, 0.48, 0.22}},
                                   {1.0, {1.0, 0.76, 0.38}}};
    auto farHills = [](double x) {
        return 116 + 7 * Fbm(x / 55, 0.5, 11, 3) - 5 * std::exp(-std::pow((x - 60) / 40, 2));
    };
    // The headlands: how high the land rises above the horizon at x.
    auto headland = [](double x) {
        const double left = 40 * std::exp(-std::pow(x / 70, 2)) + 6 * Fbm(x / 12, 1.5, 12, 3);
        const double right =
            28 * std::exp(-std::pow((x - 330) / 60, 2)) + 5 * Fbm(x / 10, 2.5, 13, 3);
        return std::max(left, right) - 4;
    };
    // Above the water the land stands up to its height; below, its shore comes nearer.
    auto isLand = [&](double x, double y) {
        const double rise = headland(x);
        return y < horizon ? y > horizon - rise : rise > 6 - (y - horizon) * 0.12;
    };
    auto skyAt = [&](double x, double y) {
        Colour c = Gradient(sky, y / horizon);
        const double d = std::hypot(x - sunX, (y - sunY) * 1.2);
        c = c + Colour{1.0, 0.55, 0.2} * (0.55 * std::exp(-d / 38));
        // Long clouds, dark against the light and lit along their lower edges.
        const double cloud = SmoothStep(0.55, 0.72, Fbm(x / 70, y / 9, 21, 4)) *
                             SmoothStep(20, 50, y) * (1 - SmoothStep(88, 104, y));
        const double rim = SmoothStep(0.55, 0.72, Fbm(x / 70, (y - 2) / 9, 21, 4)) - cloud;
        c = Mix(c, Colour{0.28, 0.08, 0.24}, cloud * 0.85);
        c = c + Colour{1.0, 0.6, 0.3} * std::max(0.0, rim) * 0.8;
        if (d < sunR)
            c = Mix(Colour{1.0, 0.95, 0.7}, Colour{1.0, 0.62, 0.25},
                    (y - (sunY - sunR)) / (2 * sunR));
        return c;
    };
    p.Paint([&](double x, double y) {
        if (y < horizon) {
            if (isLand(x, y)) return Colour{0.05, 0.02, 0.07};
            if (y > farHills(x))
                return Mix(Colour{0.32, 0.10, 0.26}, Colour{0.18, 0.05, 0.16},
                           (y - farHills(x)) / 10);
            return skyAt(x, y);
        }
        if (isLand(x, y)) return Colour{0.05, 0.02, 0.07};
        const double depth = (y - horizon) / (200 - horizon);
        Colour c = Mix(Colour{0.55, 0.22, 0.32}, Colour{0.04, 0.03, 0.14}, std::pow(depth, 0.6));
        // The reflection: the sky above, broken into streaks by the swell.
        const double swell = Fbm(x / 18, y * y / 60, 31, 3);
        const double wide = 18 + depth * 70;
        const double streak =
            SmoothStep(0.45, 0.75, swell) * (1 - SmoothStep(wide * 0.4, wide, std::fabs(x - sunX)));
        c = c + Colour{1.0, 0.62, 0.3} * (streak * (1.0 - depth * 0.6));
        c = c + Colour{0.5, 0.25, 0.35} *
                    (0.25 * SmoothStep(0.6, 0.8, Fbm(x / 30, y / 2.5, 32, 3)) * (1 - depth));
        return c;
    });
    return Reduce(p);
}

// The classic plasma: sines over the plane through a palette that runs round.
IndexedPicture Plasma() {
    IndexedPicture picture;
    picture.width = 640;
    picture.height = 480;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 256.0;
        auto wave = [&](double phase) { return 0.5 + 0.5 * std::cos(2 * kPi * (t + phase)); };
        const double glow = std::pow(wave(0.0), 6);  // a white crest once a turn
        picture.palette[i] = {Byte(0.55 * wave(0.0) + 0.35 * wave(0.55) + glow * 0.2),
                              Byte(0.15 + 0.6 * wave(0.18) * wave(0.18) + glow * 0.3),
                              Byte(0.25 + 0.75 * wave(0.36))};
    }
    picture.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const double v = std::sin(x / 41.0) + std::sin(y / 27.0 + 1.3) +
                             std::sin((x + y) / 53.0) +
                             std::sin(std::hypot(x - 420, y - 180) / 31.0) +
                             std::sin(std::hypot(x - 110, y - 390) / 23.0);
            const double t = (v + 5) / 10 * 2.5;
            picture.pixels[static_cast<size_t>(y) * 640 + x] =
                static_cast<uint8_t>(static_cast<int>(t * 256) & 0xFF);
        }
    return picture;
}

// Deep space: clouds of gas, thousands of stars, and a banded planet lit from the upper left.
IndexedPicture Starfield() {
    Painting p(1024, 768);
    const double px = 770, py = 560, pr = 170;
    p.Paint([&](double x, double y) {
        const double wx = x / 260 + 0.8 * Fbm(x / 400, y / 400, 41, 3);
        const double wy = y / 260 + 0.8 * Fbm(x / 400 + 9, y / 400, 42, 3);
        const double gas = std::pow(Fbm(wx, wy, 43, 6), 2.2) * 2.2;
        const double tint = Fbm(x / 500, y / 500, 44, 3);
        Colour c =
            Colour{0.01, 0.01, 0.03} +
            Mix(Colour{0.40, 0.10, 0.45}, Colour{0.05, 0.30, 0.45}, SmoothStep(0.35, 0.65, tint)) *
                (gas * 0.55);
        c = c + Colour{0.9, 0.5, 0.6} * (std::pow(std::max(0.0, gas - 0.5), 2) * 0.6);
        const double d = std::hypot(x - px, y - py);
        if (d < pr) {
            // A sphere: light from the upper left, bands along its latitude.
            const double nx = (x - px) / pr, ny = (y - py) / pr,
                         nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
            const double light = std::max(0.0, -0.6 * nx - 0.5 * ny + 0.62 * nz);
            const double lat = std::asin(std::clamp(ny, -1.0, 1.0));
            const double band = Fbm(lat * 5, (std::atan2(nx, nz) + 2) * 1.5, 45, 4);
            Colour surface = Gradient({{0.0, {0.55, 0.32, 0.20}},
                                       {0.45, {0.85, 0.66, 0.45}},
                                       {0.6, {0.70, 0.42, 0.30}},
                                       {1.0, {0.95, 0.85, 0.70}}},
                                      band);
            c = surface * (0.04 + 1.05 * std::pow(light, 0.9));
            c = c + Colour{0.3, 0.5, 0.9} * (0.35 * std::pow(1 - nz, 3) * (0.3 + light));
        } else {
            c = c + Colour{0.25, 0.45, 0.9} * (0.5 * std::exp(-(d - pr) / 9) *
                                               SmoothStep(-0.6, 0.4, -(x - px + y - py) / pr));
        }
        return c;
    });
    // The stars, on top: most faint, a few bright with a glow and four spikes.
    for (int i = 0; i < 4200; ++i) {
        const double sx = Random01(i, 1, 51) * 1024, sy = Random01(i, 2, 51) * 768;
        if (std::hypot(sx - px, sy - py) < pr + 2) continue;
        const double bright = std::pow(Random01(i, 3, 51), 20) * 1.8 + 0.15 * Random01(i, 4, 51);
        const double warm = Random01(i, 5, 51);
        const Colour tint = warm < 0.3    ? Colour{0.75, 0.85, 1.0}
                            : warm > 0.85 ? Colour{1.0, 0.85, 0.6}
                                          : Colour{1, 1, 1};
        const int reach = bright > 0.6 ? 12 : 2;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int x = static_cast<int>(sx) + dx, y = static_cast<int>(sy) + dy;
                if (x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
                const double r = std::hypot(x + 0.5 - sx, y + 0.5 - sy);
                double k = bright * std::exp(-r * r / 0.8);
                if (bright > 1.0) {
                    k += bright * 0.25 * std::exp(-r / 2.5);
                    if (dx == 0 || dy == 0) k += bright * 0.5 * std::exp(-r / 4.5);
                }
                p.At(x, y) = p.At(x, y) + tint * k;
            }
    }
    return Reduce(p);
}

// The letters of the logo, in blocks of `unit` pixels.
const std::vector<std::vector<std::string>> kLogoLetters = {
    {"..........", "..........", "..........", "..........", "###....###", "###....###",
     ".###..###.", ".###..###.", "..######..", "..######..", "...####..."},
    {"###......", "###......", "###......", "###......", "###......", "###......", "###......",
     "###......", "###......", "#########", "#########"},
    {"###......###", "####....####", "#####..#####", "###.####.###", "###..##..###", "###......###",
     "###......###", "###......###", "###......###", "###......###", "###......###"},
};

// The logo in chrome over a grid running to the horizon, under a setting sun in stripes.
IndexedPicture LogoPicture() {
    Painting p(320, 240);
    const int unit = 7, left = 22, top = 40;
    std::vector<uint8_t> mask(320 * 240, 0);
    int x0 = left;
    for (const auto& letter : kLogoLetters) {
        for (size_t r = 0; r < letter.size(); ++r)
            for (size_t c = 0; c < letter[r].size(); ++c)
                if (letter[r][c] == '#')
                    for (int dy = 0; dy < unit; ++dy)
                        for (int dx = 0; dx < unit; ++dx) {
                            // A slant to the right as the letters rise.
                            const int y = top + static_cast<int>(r) * unit + dy;
                            const int x =
                                x0 + static_cast<int>(c) * unit + dx + (top + 11 * unit - y) / 4;
                            if (x >= 0 && x < 320 && y >= 0 && y < 240) mask[y * 320 + x] = 1;
                        }
        x0 += static_cast<int>(letter[0].size()) * unit + unit;
    }
    auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < 320 && y < 240 && mask[y * 320 + x];
    };
    const double horizon = 150;
    p.Paint([&](double fx, double fy) {
        const int x = static_cast<int>(fx), y = static_cast<int>(fy);
        if (in(x, y)) {
            // Chrome: sky above the letters' middle, a dark line, the warm ground below; a bevel
            // bright on the upper left edges.
            const double t = (fy - top) / (11.0 * unit);
            Colour c = Gradient({{0.0, {1.0, 1.0, 1.0}},
                                 {0.35, {0.55, 0.80, 1.0}},
                                 {0.52, {0.10, 0.20, 0.55}},
                                 {0.56, {0.05, 0.05, 0.20}},
                                 {0.75, {0.85, 0.45, 0.25}},
                                 {1.0, {1.0, 0.85, 0.55}}},
                                t);
            if (!in(x - 1, y) || !in(x, y - 1))
                c = c * 0.4 + Colour{1, 1, 1} * 0.6;
            else if (!in(x + 1, y) || !in(x, y + 1))
                c = c * 0.45;
            return c;
        }
        bool outline = false;
        for (int d = 1; d <= 2 && !outline; ++d)
            outline = in(x - d, y) || in(x + d, y) || in(x, y - d) || in(x, y + d);
        if (outline) return Colour{0.02, 0.0, 0.05};
        if (in(x - 4, y - 4)) return Colour{0.08, 0.02, 0.14};  // the shadow
        if (fy < horizon) {
            Colour c = Gradient(
                {{0.0, {0.02, 0.01, 0.10}}, {0.6, {0.20, 0.05, 0.35}}, {1.0, {0.75, 0.20, 0.45}}},
                fy / horizon);
            const double d = std::hypot(fx - 160, fy - horizon);
            // The sun's lower half in stripes that widen towards the horizon.
            const double above = horizon - fy;
            const bool gap = above < 40 && static_cast<int>(above) % 8 < 1 + (40 - above) / 10;
            if (d < 70 && !gap)
                c = Gradient({{0.0, {1.0, 0.9, 0.35}}, {1.0, {1.0, 0.30, 0.45}}},
                             (fy - (horizon - 70)) / 70);
            c = c + Colour{1.0, 0.4, 0.6} * (0.25 * std::exp(-std::fabs(d - 70) / 14));
            return c;
        }
        // The ground: lines to the vanishing point and across, closer together far away.
        const double depth = 40.0 / (fy - horizon + 1);
        const double gx = (fx - 160) * depth, gz = depth * 12;
        const double lineX = std::fabs(gx / 6 - std::round(gx / 6)) * 6 / depth;
        const double lineZ = std::fabs(gz - std::round(gz)) / depth * 6;
        const double line = std::max(SmoothStep(1.6, 0.0, lineX), SmoothStep(1.2, 0.0, lineZ));
        Colour c =
            Mix(Colour{0.10, 0.02, 0.18}, Colour{0.02, 0.0, 0.05}, Clamp01((fy - horizon) / 90));
        return c + Colour{0.95, 0.25, 0.85} * (line * (0.35 + 0.65 * Clamp01(1.5 / depth)));
    });
    return Reduce(p);
}

// Dawn in the mountains: ranges fading into the haze, a peak with snow, the lake holding it all.
IndexedPicture Mountains() {
    Painting p(800, 600);
    const double shore = 400;
    const Colour hazeTop{0.16, 0.22, 0.45}, hazeLow{0.98, 0.72, 0.58};
    auto sky = [&](double x, double y) {
        Colour c = Gradient({{0.0, {0.08, 0.10, 0.30}},
                             {0.55, {0.45, 0.40, 0.62}},
                             {0.85, {0.95, 0.66, 0.60}},
                             {1.0, {1.0, 0.82, 0.62}}},
                            y / shore);
        const double d = std::hypot(x - 560, (y - 360) * 1.3);
        c = c + Colour{1.0, 0.75, 0.45} * (0.5 * std::exp(-d / 90));
        const double cloud =
            SmoothStep(0.58, 0.75, Fbm(x / 160, y / 22, 61, 5)) * (1 - SmoothStep(180, 300, y));
        return Mix(c, Colour{1.0, 0.78, 0.72}, cloud * 0.6);
    };
    struct Range {
        double base, height, scale;
        uint32_t seed;
        double haze;
        Colour shade, lit;
    };
    const Range ranges[] = {{335, 230, 240, 71, 0.35, {0.30, 0.28, 0.45}, {0.88, 0.72, 0.74}},
                            {362, 125, 160, 72, 0.25, {0.20, 0.16, 0.32}, {0.62, 0.46, 0.52}},
                            {388, 70, 100, 73, 0.12, {0.10, 0.09, 0.18}, {0.38, 0.27, 0.32}},
                            {404, 38, 60, 74, 0.0, {0.02, 0.05, 0.05}, {0.10, 0.15, 0.10}}};
    auto ridge = [&](const Range& r, double x) {
        const double n = 1 - std::fabs(2 * Fbm(x / r.scale, 0.3, r.seed, 5) - 1);
        const double envelope = 0.45 + 0.55 * Fbm(x / 600, 0.7, r.seed + 20, 2);
        return r.base - r.height * envelope * std::pow(n, 1.6);
    };
    auto land = [&](double x, double y, bool& hit) {
        for (int i = 3; i >= 0; --i) {
            const Range& r = ranges[i];
            const double top = ridge(r, x);
            if (y < top) continue;
            hit = true;
            const double slope = ridge(r, x + 2) - ridge(r, x - 2);
            // Light from the left on the ridge's slope and on the folds of the rock.
            const double fold =
                Fbm(x / 35, y / 18, r.seed + 10, 4) - Fbm((x - 3) / 35, y / 18, r.seed + 10, 4);
            const double light = Clamp01(0.45 - slope * 0.05 * std::exp(-(y - top) / 25) +
                                         fold * 3 + 0.25 * (1 - (y - top) / r.height));
            Colour rock = Mix(r.shade, r.lit, light);
            if (i == 0 && y < 200 + 30 * Fbm(x / 30, y / 30, 75, 3))
                rock = Mix(Colour{0.55, 0.55, 0.75}, Colour{1.0, 0.92, 0.88}, light);  // snow
            // Haze with the distance, and mist lying at the foot of each range.
            const double mist =
                r.haze + 0.45 * SmoothStep(top + (r.base - top) * 0.3, r.base, y) * (i < 3);
            return Mix(rock, Mix(hazeTop, hazeLow, Clamp01(y / shore)), Clamp01(mist));
        }
        return Colour{};
    };
    // Pines along the near shore.
    auto pine = [&](double x, double y) {
        const int slot = static_cast<int>(x / 9);
        if (Random01(slot, 0, 81) < 0.35) return false;
        const double height = 22 + 40 * Random01(slot, 1, 81);
        const double cx = slot * 9 + 4.5, base = shore + 2;
        const double t = (base - y) / height;
        return t >= 0 && t <= 1 &&
               std::fabs(x - cx) < (1 - t) * 7 * (0.75 + 0.25 * std::sin(t * 40)) + 0.6 &&
               (x < 260 || x > 610);
    };
    auto scene = [&](double x, double y) {
        if (pine(x, y)) return Colour{0.02, 0.04, 0.04};
        bool hit = false;
        const Colour c = land(x, y, hit);
        return hit ? c : sky(x, y);
    };
    p.Paint([&](double x, double y) {
        if (y < shore) return scene(x, y);
        // The lake mirrors the scene, rippled, darker and bluer with depth.
        const double depth = (y - shore) / (600 - shore);
        const double ripple = (Fbm(x / 40, y / 3.5, 91, 3) - 0.5) * (4 + 30 * depth);
        const double my = std::max(0.0, 2 * shore - y + ripple * 0.4);
        Colour c = scene(x + ripple, my);
        c = Mix(c * 0.78, Colour{0.05, 0.10, 0.20}, 0.15 + 0.45 * depth);
        c = c + Colour{1.0, 0.8, 0.6} *
                    (0.12 * SmoothStep(0.7, 0.85, Fbm(x / 80, y / 2, 92, 3)) * (1 - depth));
        return c;
    });
    return Reduce(p);
}

// Into the valley of the seahorses, coloured by the smoothed escape time.
IndexedPicture Mandelbrot() {
    IndexedPicture picture;
    picture.width = 640;
    picture.height = 400;
    picture.palette[0] = {0, 0, 0};
    for (int i = 1; i < 256; ++i) {
        const double t = (i - 1) / 255.0;
        const Colour c = Gradient({{0.0, {0.0, 0.03, 0.15}},
                                   {0.16, {0.05, 0.35, 0.75}},
                                   {0.30, {0.85, 0.95, 1.0}},
                                   {0.42, {1.0, 0.75, 0.15}},
                                   {0.58, {0.55, 0.10, 0.05}},
                                   {0.75, {0.10, 0.02, 0.20}},
                                   {0.9, {0.20, 0.45, 0.55}},
                                   {1.0, {0.0, 0.03, 0.15}}},
                                  t);
        picture.palette[i] = {Byte(c.r), Byte(c.g), Byte(c.b)};
    }
    picture.pixels.resize(640 * 400);
    const double centreX = -0.7453, centreY = 0.1127, span = 0.0065;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const double cr = centreX + (x - 320) * span / 640,
                         ci = centreY + (y - 200) * span / 640;
            double zr = 0, zi = 0;
            int n = 0;
            constexpr int kLimit = 700;
            while (n < kLimit && zr * zr + zi * zi < 256) {
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            uint8_t index = 0;
            if (n < kLimit) {
                const double smooth = n + 1 - std::log2(std::log(std::sqrt(zr * zr + zi * zi)));
                index = static_cast<uint8_t>(
                    1 + static_cast<int>(std::sqrt(std::max(0.0, smooth)) * 24) % 255);
            }
            picture.pixels[static_cast<size_t>(y) * 640 + x] = index;
        }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pack_pictures FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        tools::WriteFile(folder / "SUNSET.GIF", pack_pictures::EncodeGif(Sunset()));
        tools::WriteFile(folder / "PLASMA.GIF", pack_pictures::EncodeGif(Plasma()));
        tools::WriteFile(folder / "STARS.GIF", pack_pictures::EncodeGif(Starfield()));
        tools::WriteFile(folder / "VLMLOGO.PCX", pack_pictures::EncodePcx(LogoPicture()));
        tools::WriteFile(folder / "DAWN.PCX", pack_pictures::EncodePcx(Mountains()));
        tools::WriteFile(folder / "SEAHORSE.PCX", pack_pictures::EncodePcx(Mandelbrot()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pack_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
