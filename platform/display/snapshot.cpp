#include "platform/display/snapshot.h"

#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/display/cp437.h"
#include "platform/display/render.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

void Report(std::string* error, const std::string& path, const std::string& reason) {
    if (error) *error = path + ": " + reason;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes `bytes` to `path`. A regular file left half written is removed; anything else (a device
// such as /dev/full, a pipe) is never removed.
bool WriteFile(const std::string& path, const void* bytes, size_t size, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        Report(error, path, std::strerror(errno));
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
    int failure = 0;
    errno = 0;
    if (std::fwrite(bytes, 1, size, file.get()) != size || std::fflush(file.get()) != 0)
        failure = errno ? errno : EIO;
    if (std::fclose(file.release()) != 0 && failure == 0) failure = errno ? errno : EIO;
    if (failure == 0) return true;
    Report(error, path, std::strerror(failure));
    if (regular) std::remove(path.c_str());
    return false;
}

// The colours a frame uses, in the order of their DAC entries, and each entry's place among them.
struct UsedColours {
    std::vector<IndexedFrame::Colour> palette;
    std::array<uint8_t, 256> place{};
};

UsedColours CountColours(const IndexedFrame& frame) {
    std::array<bool, 256> used{};
    for (uint8_t entry : frame.index) used[entry] = true;
    UsedColours colours;
    for (int entry = 0; entry < 256; ++entry) {
        if (!used[entry]) continue;
        colours.place[entry] = static_cast<uint8_t>(colours.palette.size());
        colours.palette.push_back(frame.palette[entry]);
    }
    return colours;
}

int BitDepthFor(size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// One row of places packed at `depth` bits a pixel, the leftmost pixel in the high bits.
void PackRow(const uint8_t* entries, int width, const UsedColours& colours, int depth,
             uint8_t* out) {
    if (depth == 8) {
        for (int x = 0; x < width; ++x) out[x] = colours.place[entries[x]];
        return;
    }
    const int perByte = 8 / depth;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int k = 0; k < perByte; ++k)
            byte = byte << depth | (x + k < width ? colours.place[entries[x + k]] : 0);
        *out++ = static_cast<uint8_t>(byte);
    }
}

// What libpng writes to, in memory. Nothing that can throw runs inside libpng's frames: the
// reason is a plain array, and a failed allocation becomes libpng's own error.
struct PngWriter {
    std::vector<uint8_t> bytes;
    char reason[160] = "";
};

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        writer->bytes.insert(writer->bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void NoFlush(png_structp) {}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
    std::snprintf(writer->reason, sizeof writer->reason, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's part of the encoding, apart so that nothing with a destructor lives between its
// setjmp and a longjmp. `rows` are already packed at `depth` bits a pixel.
bool EncodeRows(const IndexedFrame& frame, const UsedColours& colours, int depth,
                const std::vector<png_bytep>& rows, PngWriter& writer) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnPngError, OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &writer, AppendBytes, NoFlush);
    // Indexed art is runs of the same few values: no row filter (the usual advice for palette
    // images, and the filters cost more time than they save bytes here) and a fast deflate level.
    // Level 2 is as fast as Z_BEST_SPEED on screens and pictures and makes files a tenth smaller.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
                 static_cast<png_uint_32>(frame.height), depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    std::array<png_color, 256> palette{};
    for (size_t i = 0; i < colours.palette.size(); ++i)
        palette[i] = {colours.palette[i].r, colours.palette[i].g, colours.palette[i].b};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(colours.palette.size()));
    png_set_rows(png, info, const_cast<png_bytepp>(rows.data()));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The frame as an indexed PNG of the colours it uses, at the fewest bits a pixel they need.
bool EncodePng(const IndexedFrame& frame, PngWriter& writer) {
    const UsedColours colours = CountColours(frame);
    const int depth = BitDepthFor(colours.palette.size());
    const size_t rowBytes = (static_cast<size_t>(frame.width) * depth + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * frame.height);
    std::vector<png_bytep> rows(frame.height);
    for (int y = 0; y < frame.height; ++y) {
        rows[y] = packed.data() + rowBytes * y;
        PackRow(frame.index.data() + static_cast<size_t>(frame.width) * y, frame.width, colours,
                depth, rows[y]);
    }
    writer.bytes.reserve(packed.size() / 4);
    return EncodeRows(frame, colours, depth, rows, writer);
}

}  // namespace

bool WriteSnap(const Machine& machine, const std::string& path, std::string* error) {
    // A snap shows the screen as it stands: blinking characters visible, no cursor.
    RenderOptions options;
    options.blinkOn = true;
    options.showCursor = false;
    const IndexedFrame frame = RenderIndexed(machine, options);
    if (frame.width <= 0 || frame.height <= 0) {
        Report(error, path, "nothing to show");
        return false;
    }
    // Encoded in memory first: a file is only created for a picture that could be made, and a
    // failed write of it is cleaned up as WriteFile does.
    PngWriter writer;
    if (!EncodePng(frame, writer)) {
        Report(error, path, writer.reason[0] ? writer.reason : "cannot encode the picture");
        return false;
    }
    return WriteFile(path, writer.bytes.data(), writer.bytes.size(), error);
}

std::string DumpText(const Machine& machine) {
    const Video& video = machine.video;
    // Text modes show the active page; in graphics modes text memory holds what the last text
    // screen left there, 80 columns of 25 rows.
    const int rows = video.info.text ? video.info.rows : kTextRows;
    const size_t base =
        video.info.text ? static_cast<size_t>(video.activePage) * video.PageBytes() : 0;
    auto cellAt = [&](int row, int column) -> Cell {
        size_t at = base + (static_cast<size_t>(row) * kTextColumns + column) * 2;
        if (at + 1 >= video.textMemory.size()) return {' ', 0x07};
        return {video.textMemory[at], video.textMemory[at + 1]};
    };
    std::string out;
    out.reserve(static_cast<size_t>(rows) * (kTextColumns * 3 + 1 + kTextColumns * 2 + 1));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kTextColumns; ++column)
            AppendUtf8(out, Cp437ToUnicode(cellAt(row, column).ch));
        out += '\n';
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            uint8_t attr = cellAt(row, column).attr;
            out += kHex[attr >> 4];
            out += kHex[attr & 0x0F];
        }
        out += '\n';
    }
    return out;
}

bool WriteDump(const Machine& machine, const std::string& path, std::string* error) {
    const std::string text = DumpText(machine);
    return WriteFile(path, text.data(), text.size(), error);
}

}  // namespace platform
