// Text put straight into the cells of the colour text screen (page 0): every byte is drawn as its
// glyph, so bytes from files (a BEL, CR, LF or BS in a SAUCE record) neither sound nor move the
// cursor, and nothing goes past `width` cells, so the screen never scrolls.
#pragma once
#include <cstdint>
#include <string_view>

// From `column`, `row` (from 1); at most `width` cells and never past column 80.
void PutText(int column, int row, std::string_view text, uint8_t attr, int width = 80);
