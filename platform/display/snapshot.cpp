#include "platform/display/snapshot.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/display/cp437.h"
#include "platform/machine/machine.h"
#include "platform/display/render.h"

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

}  // namespace

bool WriteSnap(const Machine& machine, const std::string& path, std::string* error) {
    // A snap shows the screen as it stands: blinking characters visible, no cursor.
    RenderOptions options;
    options.blinkOn = true;
    options.showCursor = false;
    const Frame frame = Render(machine, options);
    if (frame.width <= 0 || frame.height <= 0) {
        Report(error, path, "nothing to show");
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory first: libpng's own file writer removes the path when a write fails,
    // whatever the path is.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> png;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, frame.rgb.data(), 0, nullptr)) {
        png.resize(size);
        if (!png_image_write_to_memory(&image, png.data(), &size, 0, frame.rgb.data(), 0, nullptr))
            png.clear();
    }
    if (png.empty()) {
        Report(error, path, image.message[0] ? image.message : "cannot encode the picture");
        png_image_free(&image);
        return false;
    }
    return WriteFile(path, png.data(), size, error);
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
