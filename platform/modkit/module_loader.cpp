#include "platform/modkit/module_loader.h"

#include "platform/modkit/song.h"

namespace modkit {

namespace {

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

void SongDeleter::operator()(Song* song) const {
    delete song;
}

LoadedModule LoadModule(std::span<const uint8_t> bytes) {
    LoadedModule loaded;
    if (bytes.empty()) return loaded;
    try {
        const std::map<std::string, std::string> controls = {
            // The kit restarts the song itself; the library only says where it ends.
            {"play.at_end", "stop"},
            // A plain mixer, as the card's player had: no model of the Amiga's filters.
            {"render.resampler.emulate_amiga", "0"},
        };
        SongPtr song(new Song(bytes.data(), bytes.size(), controls));
        openmpt::module& module = song->module;
        const std::string type = module.get_metadata("type");
        if (!IsModFamily(type) || !StartsOnAPattern(module)) return loaded;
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
    return loaded;
}

}  // namespace modkit
