// The ANSI and text file viewer: the file's characters go one at a time to the console's fast
// output, paced by the display speed, so that the ANSI driver draws the art as it builds up;
// then a "press any key" line shines on row 24 until a key waits.
#pragma once
#include <string_view>

// Shows a file of the current directory in text mode 3, or in mode 0Eh when vg16Mode is set,
// and returns in mode 3 with the cursor hidden once a key waits; that key is left waiting. A file
// that cannot be opened or read ends the program with its DOS error.
void ShowTextFile(std::string_view name);

// Draws the prompt over row 24 and runs its highlight until a key waits, without reading it. One
// key typed before it is discarded first.
void KeyPromptBar();
