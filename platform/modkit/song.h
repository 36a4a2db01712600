// Inside a Song: the library's module and the stream its log goes to, which the module keeps
// writing to for as long as it lives.
#pragma once
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/modkit/module_loader.h"

namespace modkit {

class NullBuffer : public std::streambuf {
  protected:
    int overflow(int ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

struct Song {
    Song(const uint8_t* data, size_t size, const std::map<std::string, std::string>& controls)
        : log(&nothing), module(data, size, log, controls) {}
    NullBuffer nothing;
    std::ostream log;
    openmpt::module_ext module;  // last: it goes first
};

}  // namespace modkit
