// What a person types when no person is there: the key script of VLM_KEYS.
#pragma once
#include <cstdint>

#include "platform/hardware/keyboard.h"

namespace platform {

class Machine;

class KeyFeed {
public:
    virtual ~KeyFeed() = default;
    // The program looks at an empty keyboard. The feed may type keys (Keyboard::Push), move port
    // 60h, take snaps or dumps, let program time pass, or throw ScriptExhausted.
    virtual void OnKeyWait(Machine& machine, KeyLook look) = 0;
    // A key was taken from the buffer (a polling streak ends).
    virtual void OnKeyTaken() {}
    // The machine lets the front end run (any wait): timed events that are not keys (port 60h
    // holds and releases) happen here, so a program that only reads port 60h still sees them.
    virtual void OnPump(Machine&) {}
    // The program time of the next such event; kNoTimedEvent when none is to come. A long wait
    // wakes for it.
    static constexpr int64_t kNoTimedEvent = INT64_MAX;
    virtual int64_t NextTimedEvent() const { return kNoTimedEvent; }
    // Nothing more will be typed.
    virtual bool Done() const = 0;
    // The program ends: snaps and dumps still pending run now.
    virtual void OnProgramEnd(Machine&) {}
};

}  // namespace platform

#include <memory>
#include <string_view>

namespace platform {
// The key script of VLM_KEYS (see the README for its tokens). Throws std::invalid_argument with
// the offending token when the script cannot be read.
std::unique_ptr<KeyFeed> MakeKeyScript(std::string_view script);
}  // namespace platform
