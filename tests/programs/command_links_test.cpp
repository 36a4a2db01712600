// The command interpreter starts for every listing the viewer shows: it must not bring in the
// libraries of what it never uses (the module player, snaps, the front ends), whose loading once
// took a good part of its run. Nor do the other programs load the music library at their start:
// it is in the music module, loaded when a module is first loaded. What a program needs is read
// from its ELF file's dynamic section, as the dynamic loader reads it; the modules that do use
// them show that the reading finds them.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The bytes of `file`, or nothing when it cannot be read.
std::optional<std::vector<char>> ReadWhole(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::vector<char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

template <typename T>
bool ReadAt(const std::vector<char>& bytes, uint64_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// The DT_NEEDED names of a 64-bit ELF file of this host, in their order; `error` says why not.
std::vector<std::string> NeededLibraries(const std::string& file, std::string& error) {
    const std::optional<std::vector<char>> read = ReadWhole(file);
    if (!read) {
        error = file + ": cannot be read";
        return {};
    }
    const std::vector<char>& bytes = *read;
    Elf64_Ehdr header{};
    if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        error = file + ": not a 64-bit ELF file";
        return {};
    }
    std::vector<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!ReadAt(bytes, header.e_phoff + uint64_t{i} * sizeof segment, segment)) {
            error = file + ": program headers cut off";
            return {};
        }
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
        if (segment.p_type == PT_DYNAMIC) dynamic = segment;
    }
    if (!dynamic) {
        error = file + ": no dynamic section (linked statically?)";
        return {};
    }
    uint64_t stringsAddress = 0;
    std::vector<uint64_t> nameOffsets;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry{};
        if (!ReadAt(bytes, dynamic->p_offset + at, entry) || entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED) nameOffsets.push_back(entry.d_un.d_val);
        if (entry.d_tag == DT_STRTAB) stringsAddress = entry.d_un.d_ptr;
    }
    // The string table is named by its address once loaded: the segment holding it gives its
    // place in the file.
    const auto holder = std::find_if(loads.begin(), loads.end(), [&](const Elf64_Phdr& load) {
        return stringsAddress >= load.p_vaddr && stringsAddress - load.p_vaddr < load.p_filesz;
    });
    if (holder == loads.end()) {
        error = file + ": no string table for the dynamic section";
        return {};
    }
    const uint64_t strings = holder->p_offset + (stringsAddress - holder->p_vaddr);
    std::vector<std::string> names;
    for (const uint64_t offset : nameOffsets) {
        if (strings + offset >= bytes.size()) {
            error = file + ": a library name lies outside the file";
            return {};
        }
        const char* name = bytes.data() + strings + offset;
        names.emplace_back(name, strnlen(name, bytes.size() - strings - offset));
    }
    return names;
}

// "libpng" is needed as "libpng16.so.16", "libSDL2" as "libSDL2-2.0.so.0", "libc" as "libc.so.6"
// (and not as "libcrypt.so.1").
bool Needs(const std::vector<std::string>& needed, const std::string& library) {
    return std::any_of(needed.begin(), needed.end(), [&](const std::string& name) {
        if (name.rfind(library, 0) != 0 || name.size() == library.size()) return false;
        const char next = name[library.size()];
        return next == '.' || next == '-' || (next >= '0' && next <= '9');
    });
}

TEST(ProgramLinks, NoneNeedsALibraryOfWhatItsStartDoesNotUse) {
    struct Case {
        const char* program;  // in the folder of the programs
        const char* library;  // the name before its version and ".so"
        bool needed;
    };
    const Case cases[] = {
        // The interpreter runs headless on the bare machine: no music, no pictures, no window
        // and no terminal of its own.
        {"command", "libopenmpt", false},
        {"command", "libsamplerate", false},
        {"command", "libpng", false},
        {"command", "libSDL2", false},
        {"command", "libtinfo", false},
        {"command", "libX11", false},
        // The viewer takes snaps and draws in the terminal; the window's module is where SDL is,
        // the music module where the module library is, and no program needs either at its
        // start.
        {"viewer", "libpng", true},
        {"viewer", "libtinfo", true},
        {"viewer", "libSDL2", false},
        {"vlm-sdl.so", "libSDL2", true},
        {"viewer", "libopenmpt", false},
        {"appgen", "libopenmpt", false},
        {"loader", "libopenmpt", false},
        {"intro", "libopenmpt", false},
        {"vlm-openmpt.so", "libopenmpt", true},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(VLM_BIN_DIR) + "/" + c.program;
        SCOPED_TRACE(file + (c.needed ? " needs " : " does not need ") + c.library);
        std::string error;
        const std::vector<std::string> needed = NeededLibraries(file, error);
        ASSERT_EQ(error, "");
        // Every program of the tree needs the C library at least.
        EXPECT_TRUE(Needs(needed, "libc"));
        EXPECT_EQ(Needs(needed, c.library), c.needed);
    }
}

}  // namespace
