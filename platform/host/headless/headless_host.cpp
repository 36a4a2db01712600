// The front end with nothing to show and nobody to type: tests and batch runs.
#include "platform/host/end_signals.h"
#include "platform/host/headless/process_figures.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

class HeadlessHost final : public Host {
public:
    // A batch run ended by `timeout` or `kill` cleans up as the terminal's does: the grace goes
    // by program time, the only time a headless run has.
    void Pump(Machine& machine) override {
        if (!ended_) endOnSignal_.Look(machine, machine.clock.Now());
    }
    bool Interactive() const override { return false; }
    void WaitForInput(Machine&, int64_t) override {}
    void ProgramEnded(Machine&) override { ended_ = true; }
    // A long batch run watches the process for growth: the figures at each of its marks.
    void Mark(Machine& machine, std::string_view label) override {
        if (machine.options.figuresFile.empty()) return;
        const std::string line = FiguresLine(label, FiguresNow(machine));
        std::string error;
        if (!AppendFiguresLine(machine.options.figuresFile, line, &error))
            machine.ReportUnwritten("figures", error);
    }

private:
    EndOnSignal endOnSignal_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost() { return std::make_unique<HeadlessHost>(); }

}  // namespace platform
