// The four settings on the browser screen: video mode for text files and display speed (changed
// by F3 and F2), the file mask and the path (typed in the status bar after F1 and F4).
#pragma once

void ShowStatus();
void EditMask();
void EditPath();
