// The front end with nothing to show and nobody to type: tests and batch runs.
#include "platform/host/host.h"

namespace platform {

namespace {

class HeadlessHost final : public Host {
public:
    void Pump(Machine&) override {}
    bool Interactive() const override { return false; }
    void WaitForInput(Machine&, int64_t) override {}
};

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost() { return std::make_unique<HeadlessHost>(); }

}  // namespace platform
