#include "platform/key_feed.h"

#include "platform/fatal.h"
#include "platform/machine.h"

namespace platform {
namespace {
class EmptyScript final : public KeyFeed {
public:
    void OnKeyWait(Machine& machine, KeyLook) override {
        machine.WaitMicros(1000);
        if (machine.clock.Now() > 10'000'000) throw ScriptExhausted("key script used up");
    }
    bool Done() const override { return true; }
};
}  // namespace
std::unique_ptr<KeyFeed> MakeKeyScript(std::string_view) { return std::make_unique<EmptyScript>(); }
}  // namespace platform
