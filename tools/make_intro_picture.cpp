// Draws the intro's picture from its description (intro/art/intro_logo.txt): glyph strokes,
// colour ramps and a layout. The result is IntroPicture (320x200, one palette index a pixel) and
// IntroPalette (256 DAC entries of 6-bit components), written as C++ data.
//
//   make_intro_picture DESCRIPTION.txt OUT.cpp HEADER [PREVIEW.ppm]
//
// Every pixel is sampled 4x4 times; the averaged colour is matched to the nearest palette entry.
// The palette is built from the ramps: the chrome in 24 shades of 8 levels of light, the gold,
// the outline and the shadow in smaller sets, white glints. Entry 0 is black and is everything
// that is not artwork.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Draw, the zoom check and both writers index pixels row by row as y * kWidth + x, so these two
// sizes fix the layout of every picture buffer.
constexpr int kWidth = 320, kHeight = 200;
// All four bounds are inclusive: 130 rows by 232 columns. Draw refuses ink outside them, and the
// zoom check copies only this rectangle.
constexpr int kTop = 20, kBottom = 149, kLeft = 34, kRight = 265;  // the picture region
constexpr double kPi = 3.14159265358979323846;

// Throws rather than exits, so main catches every failure in one place and turns it into exit code
// 1.
[[noreturn]] void Fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Used for points and for offsets; y grows downwards like screen rows, so a negative y points up.
struct Vec {
    double x = 0, y = 0;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator*(Vec a, double s) {
    return {a.x * s, a.y * s};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

// Components are on the DAC's 0-63 scale throughout, so {63, 63, 63} is white. They stay
// fractional until Palette::Add rounds them.
struct Colour {
    double r = 0, g = 0, b = 0;
};
// t is not clamped here: 0 gives a, 1 gives b, and callers must keep it in that range.
Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Scale(Colour c, double s) {
    return {c.r * s, c.g * s, c.b * s};
}

struct Segment {
    Vec a, b;
};

// Glyph units make a letter 10 units high, since LayOut scales by height / 10.
struct Glyph {
    double advance = 0;
    std::vector<Segment> segments;  // in glyph units
};

// The stops must be in ascending order; they are searched in the order the description lists them
// and never sorted. Two stops at one position make a hard step.
struct Ramp {
    std::vector<std::pair<double, Colour>> stops;
    // Outside the stops the end colours hold. With stops at 0 and 0.5, t = 0.25 lies halfway
    // between the two colours and t = 0.8 gives the second one.
    Colour At(double t) const {
        if (stops.empty()) return {};
        t = std::clamp(t, 0.0, 1.0);
        if (t <= stops.front().first) return stops.front().second;
        for (size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const double span = stops[i].first - stops[i - 1].first;
                return Mix(stops[i - 1].second, stops[i].second,
                           span > 0 ? (t - stops[i - 1].first) / span : 1.0);
            }
        }
        return stops.back().second;
    }
};

// The units are mixed. gap and radius are in glyph units and grow with height; origin, height,
// outline and shadow are in picture pixels. shear is the pixels moved right for each pixel above
// the bottom line.
struct Logo {
    Vec origin;
    double height = 0, gap = 0, shear = 0, radius = 0, outline = 0;
    Vec shadow;
    std::string text;
};
struct Name {
    // Only x is a middle: Draw centres the text on it but passes y to LayOut as the top of the
    // letters.
    Vec centre;
    double height = 0, gap = 0, radius = 0;
    std::string text;
};
// x0 is the bright end and x1 the faded one, so x0 may be the larger of the two.
struct Rule {
    double x0 = 0, x1 = 0, y = 0;
};
struct Glint {
    Vec at;
    // The length of each ray in pixels, measured from the centre.
    double size = 0;
};

struct Description {
    std::map<char, Glyph> glyphs;
    std::map<std::string, Ramp> ramps;
    Logo logo;
    Name name;
    std::vector<Rule> rules;
    std::vector<Glint> glints;
};

// Joins neighbouring points, so n points give n - 1 segments. A closed shape has to repeat its
// first point at the end.
void AddPolyline(Glyph& glyph, const std::vector<Vec>& points) {
    for (size_t i = 1; i < points.size(); ++i) glyph.segments.push_back({points[i - 1], points[i]});
}

Description ReadDescription(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot open " + path);
    Description d;
    // The glyph that following path, arc and ellipse lines add to. The pointer stays good while
    // more glyphs are read because std::map does not move its elements on insertion.
    Glyph* glyph = nullptr;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        // Never returns, since Fail throws. The code after each check relies on this, for example
        // when it indexes n.
        auto bad = [&] { Fail(path + ":" + std::to_string(lineNo) + ": not understood"); };
        if (word == "glyph") {
            std::string c;
            double advance = 0;
            if (!(words >> c >> advance) || c.size() != 1) bad();
            // Naming a glyph a second time reopens it: the new advance replaces the old one, but
            // the strokes already read stay.
            glyph = &d.glyphs[c[0]];
            glyph->advance = advance;
        } else if (word == "path" || word == "arc" || word == "ellipse") {
            if (!glyph) bad();
            std::vector<double> n;
            // Stops at the first word that is not a number; the count checks below then judge what
            // was read.
            for (double v; words >> v;) n.push_back(v);
            std::vector<Vec> points;
            if (word == "path") {
                if (n.size() < 4 || n.size() % 2) bad();
                for (size_t i = 0; i < n.size(); i += 2) points.push_back({n[i], n[i + 1]});
            } else {
                // An arc is centre x, centre y, radius, start and end angle in degrees; an ellipse
                // is centre x, centre y and its two radii.
                if (n.size() != (word == "arc" ? 5u : 4u)) bad();
                const double rx = n[2], ry = word == "arc" ? n[2] : n[3];
                const double from = word == "arc" ? n[3] : 0, to = word == "arc" ? n[4] : 360;
                constexpr int kPieces = 24;
                // The <= gives 25 points for 24 chords, so the end angle itself is included and an
                // ellipse closes. As y grows downwards, 90 degrees is the lowest point: an arc
                // from 0 to 180 goes through it at i = 12.
                for (int i = 0; i <= kPieces; ++i) {
                    const double a = (from + (to - from) * i / kPieces) * kPi / 180;
                    points.push_back({n[0] + rx * std::cos(a), n[1] + ry * std::sin(a)});
                }
            }
            AddPolyline(*glyph, points);
        } else if (word == "ramp") {
            std::string name;
            double t = 0;
            Colour c;
            if (!(words >> name >> t >> c.r >> c.g >> c.b)) bad();
            // Each ramp line adds one stop, so a ramp is built up over several lines with the same
            // name.
            d.ramps[name].stops.push_back({t, c});
        } else if (word == "logo") {
            Logo& l = d.logo;
            if (!(words >> l.origin.x >> l.origin.y >> l.height >> l.gap >> l.shear >> l.radius >>
                  l.outline >> l.shadow.x >> l.shadow.y >> l.text))
                bad();
        } else if (word == "name") {
            Name& n = d.name;
            if (!(words >> n.centre.x >> n.centre.y >> n.height >> n.gap >> n.radius >> n.text))
                bad();
        } else if (word == "rule") {
            Rule r;
            if (!(words >> r.x0 >> r.x1 >> r.y)) bad();
            d.rules.push_back(r);
        } else if (word == "glint") {
            Glint g;
            if (!(words >> g.at.x >> g.at.y >> g.size)) bad();
            d.glints.push_back(g);
        } else {
            bad();
        }
    }
    // Checked once the whole text is read, so the lines may come in any order. The later lookups
    // with at() depend on these ramps and glyphs being there.
    for (const char* ramp : {"chrome", "gold", "outline", "shadow"})
        if (!d.ramps.count(ramp)) Fail(std::string("no ramp ") + ramp);
    for (const std::string* text : {&d.logo.text, &d.name.text})
        for (char c : *text)
            if (!d.glyphs.count(c)) Fail(std::string("no glyph ") + c);
    return d;
}

// A line of glyphs laid out in picture pixels: segments, already scaled, slanted and placed.
struct Strokes {
    std::vector<Segment> segments;
    // Already multiplied by the scale, unlike the radius in Logo and Name.
    double radius = 0;  // pixels
    double top = 0, bottom = 0;
};

// The result is in glyph units. The gap counts only between letters: advances of 6 and 8 with a
// gap of 1 give 15, not 16.
double TextWidth(const Description& d, const std::string& text, double gap) {
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i)
        width += d.glyphs.at(text[i]).advance + (i + 1 < text.size() ? gap : 0);
    return width;
}

// origin is the top left corner of the text before slanting.
Strokes LayOut(const Description& d, const std::string& text, Vec origin, double height, double gap,
               double shear, double radius) {
    Strokes s;
    const double scale = height / 10;
    s.radius = radius * scale;
    s.top = origin.y;
    s.bottom = origin.y + height;
    double pen = 0;
    for (char c : text) {
        const Glyph& g = d.glyphs.at(c);
        for (const Segment& seg : g.segments) {
            auto place = [&](Vec p) {
                const double y = origin.y + p.y * scale;
                // The slant is zero on the bottom line and greatest at the top: with height 40 and
                // shear 0.25, points on the top line move 10 pixels right and those on the bottom
                // line stay put.
                return Vec{origin.x + (pen + p.x) * scale + shear * (s.bottom - y), y};
            };
            s.segments.push_back({place(seg.a), place(seg.b)});
        }
        // pen stays in glyph units; place scales it together with the point.
        pen += g.advance + gap;
    }
    return s;
}

// Distance to the nearest stroke centre line, and the direction from it.
double Nearest(const Strokes& s, Vec p, Vec* away = nullptr) {
    // With no segments this large value is returned and away is left as it was, so an empty text
    // draws nothing.
    double best = 1e9;
    for (const Segment& seg : s.segments) {
        const Vec ab = seg.b - seg.a;
        const double len2 = Dot(ab, ab);
        // Clamping the projection to the segment gives strokes round ends. A segment of no length
        // is treated as a point, which also avoids dividing by zero.
        const double t = len2 > 0 ? std::clamp(Dot(p - seg.a, ab) / len2, 0.0, 1.0) : 0.0;
        const Vec q = seg.a + ab * t;
        const double dist = std::sqrt(Dot(p - q, p - q));
        if (dist < best) {
            best = dist;
            // Not a unit vector: its length is the distance returned.
            if (away) *away = p - q;
        }
    }
    return best;
}

// The palette: entry 0 black, then the sets the picture is matched against.
struct Palette {
    std::array<Colour, 256> entries{};
    // Starts at 1 so that entry 0 keeps its initial black.
    int count = 1;
    void Add(Colour c) {
        if (count >= 256) Fail("palette full");
        // Rounding to whole numbers here makes the int conversions in the writers exact, and
        // matches the picture against the colours that are really written.
        entries[count++] = {std::round(std::clamp(c.r, 0.0, 63.0)),
                            std::round(std::clamp(c.g, 0.0, 63.0)),
                            std::round(std::clamp(c.b, 0.0, 63.0))};
    }
};

constexpr int kChromeShades = 24;
// One value for each of the 8 levels. The last is 1.0 again because BuildPalette replaces that
// level with a mix towards white.
constexpr double kChromeLevels[] = {0.18, 0.32, 0.48, 0.64, 0.8, 0.92, 1.0, 1.0};

// The sets take 192 chrome, 32 gold, 16 outline and 4 shadow entries; with entry 0 that is 245.
// The glints fill the remaining 11, from a third of the way to white (5 / 15) up to pure white at
// entry 255. A larger set takes entries from the glints, and past 256 Add fails.
Palette BuildPalette(const Description& d) {
    Palette p;
    const Colour white{63, 63, 63};
    for (int shade = 0; shade < kChromeShades; ++shade) {
        // Dividing by 23 rather than 24 makes the shades reach both ends of the ramp.
        const Colour c = d.ramps.at("chrome").At(shade / double(kChromeShades - 1));
        for (int level = 0; level < 8; ++level) {
            Colour lit = Scale(c, kChromeLevels[level]);
            if (level == 7) lit = Mix(c, white, 0.55);  // the glossy highlight
            p.Add(lit);
        }
    }
    for (int shade = 0; shade < 8; ++shade)
        for (double level : {0.3, 0.55, 0.8, 1.0})
            p.Add(Scale(d.ramps.at("gold").At(shade / 7.0), level));
    for (int shade = 0; shade < 8; ++shade)
        for (double level : {0.45, 1.0}) p.Add(Scale(d.ramps.at("outline").At(shade / 7.0), level));
    for (double level : {0.3, 0.5, 0.75, 1.0}) p.Add(Scale(d.ramps.at("shadow").At(0), level));
    while (p.count < 256) p.Add(Mix({12, 16, 28}, white, (p.count - 240) / 15.0));  // glints
    return p;
}

// The colour of one sample point, and whether anything is drawn there.
struct Sample {
    Colour colour;
    // Kept apart from the colour because artwork may itself be black, while an empty sample must
    // not count as drawn.
    bool ink = false;
};

struct Scene {
    // Only a reference, so the description must outlive the scene.
    const Description& d;
    Strokes logo, name;
    Vec light;  // towards the light, in the picture plane
};

// The first layer that covers the point wins, so the order of the tests is the stacking order:
// logo tube, its outline, its shadow, the name, then the rules.
Sample Shade(const Scene& scene, Vec p) {
    const Description& d = scene.d;
    const Logo& logo = d.logo;
    Vec away;
    const double dist = Nearest(scene.logo, p, &away);
    const double r = scene.logo.radius;
    if (dist < r) {
        // A tube: its surface normal from where the point lies across it.
        const Vec n = dist > 1e-9 ? away * (1.0 / dist) : Vec{0, 0};
        // 0 on the centre line and 1 at the rim. With nz it makes a unit normal: across 0.6 gives
        // nz 0.8, and the max keeps rounding from taking the root of a negative number.
        const double across = dist / r;
        const double nz = std::sqrt(std::max(0.0, 1 - across * across));
        const double nx = n.x * across, ny = n.y * across;
        // Chrome reflects the horizon: what a tube shows depends on which way its surface faces,
        // with a little of the height on the screen so the logo darkens towards the bottom.
        const double height = (p.y - scene.logo.top) / (scene.logo.bottom - scene.logo.top);
        // Mostly the tilt decides: at mid-height a rim facing straight up gives -0.05, clamped to
        // 0, and one facing straight down ends at 1. The height shifts t by no more than about
        // 0.09 between the top and bottom lines.
        const double t = std::clamp(0.5 + 0.55 * ny + 0.18 * (height - 0.5), 0.0, 1.0);
        const Colour base = d.ramps.at("chrome").At(t);
        const double diffuse =
            std::clamp(nx * scene.light.x + ny * scene.light.y + nz * 0.62, 0.0, 1.0);
        // The 0.35 is ambient light, so sides turned away do not go black. On a centre line
        // diffuse is 0.62 and light about 0.75.
        const double light = 0.35 + 0.65 * diffuse;
        // A specular spot where the surface faces the light.
        const double specular = std::pow(std::max(0.0, diffuse), 24);
        // The high power keeps the spot small: diffuse 0.9 leaves specular at about 0.08, which
        // adds only 6% white, against 75% at diffuse 1.
        return {Mix(Scale(base, light), {63, 63, 63}, 0.75 * specular), true};
    }
    if (dist < r + logo.outline) {
        // The outline reaches above and below the letters, so t can leave 0-1 here; Ramp::At
        // clamps it.
        const double t = (p.y - scene.logo.top) / (scene.logo.bottom - scene.logo.top);
        return {d.ramps.at("outline").At(t), true};
    }
    // Moving the point back by the offset is the same as moving the logo forward, so no second
    // layout is needed. The shadow is as wide as the outlined logo.
    if (Nearest(scene.logo, p - logo.shadow) < r + logo.outline) {
        return {d.ramps.at("shadow").At(0), true};
    }
    const double nameDist = Nearest(scene.name, p);
    if (nameDist < scene.name.radius) {
        const double t = (p.y - scene.name.top) / (scene.name.bottom - scene.name.top);
        return {d.ramps.at("gold").At(t), true};
    }
    for (const Rule& rule : d.rules) {
        const double lo = std::min(rule.x0, rule.x1), hi = std::max(rule.x0, rule.x1);
        // The rule is 1.2 pixels thick, centred on its y.
        if (p.x >= lo && p.x <= hi && std::abs(p.y - rule.y) < 0.6) {
            // Measured from x0, whichever side that is on. With x0 = 100 and x1 = 60, the point x
            // = 80 has fade 0.5 and is drawn at 0.625 of the gold.
            const double fade = 1 - std::abs(p.x - rule.x0) / (hi - lo);
            return {Scale(d.ramps.at("gold").At(0.45), 0.25 + 0.75 * fade), true};
        }
    }
    return {};
}

// A glint adds light on top of whatever is there: two thin rays and a soft centre.
Colour AddGlints(const Description& d, Vec p, Colour c, bool& ink) {
    // Glints are applied one after another, so overlapping ones brighten further.
    for (const Glint& g : d.glints) {
        const Vec q = p - g.at;
        const double ax = std::abs(q.x), ay = std::abs(q.y);
        double glow = 0;
        // The horizontal ray, 1.4 pixels thick, fades evenly from the centre to nothing at size.
        // For size 10, a point 5 pixels to the side has glow 0.5, and the mix below takes it 0.6
        // of the way to white.
        if (ay < 0.7) glow = std::max(glow, 1 - ax / g.size);
        if (ax < 0.7) glow = std::max(glow, 1 - ay / g.size);
        glow = std::max(glow, 1 - std::sqrt(Dot(q, q)) / (g.size * 0.35));
        if (glow > 0) {
            c = Mix(c, {63, 63, 63}, std::min(1.0, glow * 1.2));
            // Lets a glint show over empty background too, where it starts from black.
            ink = true;
        }
    }
    return c;
}

struct Picture {
    // Palette indices, row by row; 0 is background.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
    // The same picture as palette colours, so the preview shows the matched result and not the
    // smoother averages.
    std::vector<Colour> preview = std::vector<Colour>(kWidth * kHeight);
};

Picture Draw(const Description& d, const Palette& palette) {
    // The light comes from the upper left, both components being negative.
    Scene scene{d, {}, {}, {-0.55, -0.62}};
    scene.logo = LayOut(d, d.logo.text, d.logo.origin, d.logo.height, d.logo.gap, d.logo.shear,
                        d.logo.radius);
    // The factor height / 10 must match the scale in LayOut, or the name would sit off centre.
    const double nameWidth = TextWidth(d, d.name.text, d.name.gap) * d.name.height / 10;
    scene.name = LayOut(d, d.name.text, {d.name.centre.x - nameWidth / 2, d.name.centre.y},
                        d.name.height, d.name.gap, 0, d.name.radius);
    Picture picture;
    constexpr int kSamples = 4;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum;
            int inked = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4x4 grid: 0.125, 0.375, 0.625 and 0.875 of
                    // the pixel.
                    const Vec p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
                    Sample s = Shade(scene, p);
                    s.colour = AddGlints(d, p, s.colour, s.ink);
                    // Empty samples add nothing to the sum but still count in the division by 16.
                    // A pixel with 4 white samples and 12 empty ones therefore averages 15.75 in
                    // each component.
                    if (!s.ink) continue;
                    ++inked;
                    sum = {sum.r + s.colour.r, sum.g + s.colour.g, sum.b + s.colour.b};
                }
            }
            if (inked == 0) continue;
            // Comes before the test for nearly black pixels, so even artwork too dark to be stored
            // is refused outside the region.
            if (x < kLeft || x > kRight || y < kTop || y > kBottom)
                Fail("the artwork reaches (" + std::to_string(x) + ", " + std::to_string(y) +
                     "), outside the picture region");
            // Edges blend into the black around them.
            const Colour c = Scale(sum, 1.0 / (kSamples * kSamples));
            // The search leaves out entry 0, which is kept for the background. On a tie the lower
            // index stays, because only a smaller distance replaces it.
            int best = 1;
            double bestDistance = 1e18;
            for (int i = 1; i < palette.count; ++i) {
                const Colour& e = palette.entries[i];
                // Weighted as the eye weighs the three.
                const double dr = e.r - c.r, dg = e.g - c.g, db = e.b - c.b;
                const double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (distance < bestDistance) bestDistance = distance, best = i;
            }
            // Nearly black edge samples are better left as background.
            if (c.r + c.g + c.b < 1.5) continue;
            picture.pixels[y * kWidth + x] = static_cast<uint8_t>(best);
            picture.preview[y * kWidth + x] = palette.entries[best];
        }
    }
    return picture;
}

// The zoom draws each frame over the last and clears nothing, so what smaller frames leave outside
// the full-size frame (rows 20-149, columns 37-268) stays on the screen. The artwork is placed so
// that all of that is black (inside rows 40-149 and columns 62-230 it is).
void CheckZoomLeavesNoTrace(const Picture& picture) {
    // One buffer for all the frames, deliberately not cleared between them, so it ends up holding
    // whatever the whole zoom leaves behind.
    std::vector<uint8_t> screen(kWidth * kHeight, 0);
    // Runs from the smallest frame to full size. At factor 2 the picture pixel at row 100, column
    // 100 lands on row 50, column 100 / 2 + 6 = 56. Where several pixels share a cell the last one
    // written stays, so the loop order matters.
    for (int factor = 23; factor >= 1; --factor)
        for (int i = kTop; i <= kBottom; ++i)
            for (int j = kLeft; j <= kRight; ++j)
                screen[i / factor * kWidth + j / factor + 3 * factor] =
                    picture.pixels[i * kWidth + j];
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            // The part covered by the factor 1 frame, which is shifted 3 columns right. Anything
            // older there has been overwritten, so only cells outside it can hold a trace.
            const bool last =
                row >= kTop && row <= kBottom && column >= kLeft + 3 && column <= kRight + 3;
            if (!last && screen[row * kWidth + column])
                Fail("the zoom leaves a trace of the artwork at screen row " + std::to_string(row) +
                     ", column " + std::to_string(column));
        }
    }
}

void WriteCpp(const std::string& path, const std::string& header, const std::string& source,
              const Picture& picture, const Palette& palette) {
    // The text is built in memory first, so the file is opened only when its content is complete.
    std::ostringstream out;
    // The generated file includes nothing else, so the header has to supply std::array, uint8_t
    // and the two size constants.
    out << "// Made by make_intro_picture from " << source << "; edit that, not this.\n"
        << "#include \"" << header << "\"\n\n"
        << "constinit const std::array<uint8_t, kIntroPictureBytes> IntroPicture = {{\n";
    // Converted to int so that the stream prints numbers and not characters. With 40 values a
    // line, each picture row takes 8 lines.
    for (int i = 0; i < kWidth * kHeight; ++i)
        out << int(picture.pixels[i]) << (i % 40 == 39 ? ",\n" : ",");
    out << "}};\n\nconstinit const std::array<uint8_t, kIntroPaletteBytes> IntroPalette = {{\n";
    for (int i = 0; i < 256; ++i) {
        const Colour& c = palette.entries[i];
        out << "    " << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ",\n";
    }
    out << "}};\n";
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    // Also catches a file that could not be opened, as the stream is then already in a failed
    // state.
    if (!file.flush()) Fail("cannot write " + path);
}

// Binary mode matters: the P6 format holds raw bytes, which newline translation would damage.
void WritePreview(const std::string& path, const Picture& picture) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (const Colour& c : picture.preview) {
        // Stretches 0-63 to 0-255 with whole numbers: 63 becomes 255 and 32 becomes 129.
        const char rgb[3] = {char(int(c.r) * 255 / 63), char(int(c.g) * 255 / 63),
                             char(int(c.b) * 255 / 63)};
        file.write(rgb, 3);
    }
    if (!file.flush()) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: make_intro_picture DESCRIPTION.txt OUT.cpp HEADER [PREVIEW.ppm]\n");
        return 2;
    }
    try {
        const Description description = ReadDescription(argv[1]);
        const Palette palette = BuildPalette(description);
        const Picture picture = Draw(description, palette);
        // Written before the zoom check, so a picture that fails the check can still be looked at.
        if (argc == 5) WritePreview(argv[4], picture);
        CheckZoomLeavesNoTrace(picture);
        // Comes last, so a bad description or a failed check leaves an existing output file as it
        // was.
        WriteCpp(argv[2], argv[3], argv[1], picture, palette);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_intro_picture: %s\n", e.what());
        return 1;
    }
    return 0;
}
