// The text-screen module; the programs only use its start-up work.
#pragma once

// At initialisation: display page 0 is the one shown and written.
void InitialiseTextScreen();
