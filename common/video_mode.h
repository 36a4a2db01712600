// The video-mode module: the mode in force at start, and mode words.
//
// A mode word has a BIOS video mode in its low byte; a high byte that is not 0 asks for colour
// text with the 8x8 font instead (43 rows on an EGA, 50 on a VGA), and holds the rows less one.
#pragma once
#include <cstdint>

// The module's state: the mode word recorded at start.
struct VideoModeState {
    uint16_t startMode = 0;
};

// Makes a program's VideoModeState the one this module works on, for the scope's life.
class VideoModeScope {
  public:
    explicit VideoModeScope(VideoModeState& state);
    ~VideoModeScope();
    VideoModeScope(const VideoModeScope&) = delete;
    VideoModeScope& operator=(const VideoModeScope&) = delete;

  private:
    VideoModeState* previous_;
};

// At initialisation: the current mode, and the rows less one when the screen has 43 or more.
void RecordStartMode();
// The recorded mode word.
uint16_t StartMode();
// Sets the screen a mode word describes.
void SetScreenMode(uint16_t modeWord);
