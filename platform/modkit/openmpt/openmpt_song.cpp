// The music module (vlm-openmpt.so): the kit's songs on libopenmpt. The program loads it at its
// first load of a module and reaches it through vlm_openmpt_load alone; nothing the library throws
// gets past it.
#include <libopenmpt/libopenmpt_ext.hpp>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/modkit/module_loader.h"
#include "platform/modkit/song.h"

namespace modkit {

namespace {

class NullBuffer : public std::streambuf {
  protected:
    int overflow(int ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

class OpenmptSong final : public Song {
  public:
    OpenmptSong(const uint8_t* data, size_t size,
                const std::map<std::string, std::string>& controls)
        : log_(&nothing_), module_(data, size, log_, controls) {}

    openmpt::module& module() { return module_; }

    bool Read(int rate, size_t count, int16_t* mono, size_t& got) override {
        try {
            got = module_.read(rate, count, mono);
            return true;
        } catch (...) {
            got = 0;
            return false;
        }
    }
    int Order() override {
        try {
            return module_.get_current_order();
        } catch (...) {
            return -1;
        }
    }
    int Row() override {
        try {
            return module_.get_current_row();
        } catch (...) {
            return -1;
        }
    }
    bool Restart() override {
        try {
            module_.set_position_order_row(0, 0);
            return true;
        } catch (...) {
            return false;
        }
    }
    void SetChannelVolume(int channel, double volume) override {
        try {
            auto* interactive = static_cast<openmpt::ext::interactive*>(
                module_.get_interface(openmpt::ext::interactive_id));
            if (interactive) interactive->set_channel_volume(channel, volume);
        } catch (...) {
            // A volume the song does not take leaves it as it was.
        }
    }

  private:
    // The module keeps writing its log for as long as it lives.
    NullBuffer nothing_;
    std::ostream log_;
    openmpt::module_ext module_;  // last: it goes first
};

bool IsModFamily(const std::string& type) {
    return type == "mod" || type == "stk";
}

// The song must start on a pattern: a first order of FFh ("end of song") gives no sound ever.
bool StartsOnAPattern(openmpt::module& module) {
    if (module.get_num_orders() <= 0) return false;
    const int32_t pattern = module.get_order_pattern(0);
    return pattern >= 0 && pattern < module.get_num_patterns();
}

}  // namespace

}  // namespace modkit

extern "C" __attribute__((visibility("default"))) void vlm_openmpt_load(
    const uint8_t* data, size_t size, modkit::LoadedModule& loaded) {
    using namespace modkit;
    loaded = LoadedModule{};
    try {
        const std::map<std::string, std::string> controls = {
            // The kit restarts the song itself; the library only says where it ends.
            {"play.at_end", "stop"},
            // A plain mixer, as the card's player had: no model of the Amiga's filters.
            {"render.resampler.emulate_amiga", "0"},
        };
        auto song = std::make_unique<OpenmptSong>(data, size, controls);
        openmpt::module& module = song->module();
        const std::string type = module.get_metadata("type");
        if (!IsModFamily(type) || !StartsOnAPattern(module)) return;
        module.set_repeat_count(0);
        // Linear interpolation: cheap at 10 kHz, and kinder than none.
        module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        loaded.type = type;
        loaded.channels = module.get_num_channels();
        loaded.song = std::move(song);
    } catch (...) {
        // openmpt::exception, std::bad_alloc, anything: not a module the kit can play.
        loaded = LoadedModule{};
    }
}
