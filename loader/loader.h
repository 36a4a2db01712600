// The pack's ANSI loader: the title screen, a fade out and back in, the group's credits.
#pragma once

// The whole run, as main gives it to the run-time support; 0 after a complete run.
int LoaderMain();
