// DIR: the entries of a directory that a DOS wildcard mask and an attribute filter take, as bare
// names (/B) or as a listing with sizes, dates and totals.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/output.h"
#include "platform/dos/dos.h"

namespace command {

// DOS attribute bits. Nothing on this machine is a system file; every regular file carries the
// archive bit, as a file that was written and never backed up does.
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;

// An entry is listed when it has every required bit and none of the excluded ones.
struct AttributeFilter {
    uint8_t required = 0;
    uint8_t excluded = kHidden | kSystem;  // DIR without /A
};

struct DirRequest {
    std::string mask;  // [drive:][path][name]; empty lists the current directory
    bool bare = false;
    AttributeFilter attributes;
};

// The parameters and switches of DIR: one mask, /B, /A with or without a colon and letters
// D S H R A, each after an optional "-" for "not" (/A alone: every entry).
std::optional<Failure> ParseDir(const std::vector<std::string>& words, DirRequest& request);

uint8_t AttributesOf(const dos::DirEntry& entry);

// The search DIR makes for a mask: a directory lists what is in it, and a name without a dot
// stands for every extension (NAME is NAME.*).
std::string SearchPattern(const std::string& mask);

// Writes the listing to `out`. Nothing found is "File not found", with nothing written by /B.
std::optional<Failure> RunDir(const DirRequest& request, Output& out);

}  // namespace command
