// The membership application generator: title, menu, the chosen role's questions, the
// application file, and the thank-you screen it ends on.
#pragma once

// The whole run, as main gives it to the run-time support; 0 after a complete run.
int AppgenMain();
