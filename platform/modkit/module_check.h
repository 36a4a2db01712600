// A quick look at a file before the kit answers a start: whether the library will take it as a
// module of the MOD family that plays, judged from the header alone, in microseconds. The answer
// is sure or it says so: a tagged four- to 32-channel module with a clean header and all its
// patterns is playable; a file too short to hold any module of the family is not; everything else
// (the untagged 15-sample kind, rare tags, odd order lists, files another format could claim) is
// left to the library's full load. Where it is sure, it agrees with that load.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace modkit {

struct ModuleCheck {
    enum Verdict { Playable, NotAModule, Unsure } verdict = Unsure;
    std::string type;  // of a playable one: the library's name of the format
    int channels = 0;
};

ModuleCheck CheckModule(std::span<const uint8_t> bytes);

}  // namespace modkit
