// Modules for Node (VLM_WEB_NODE), which run on the host's files (NODERAWFS): the program sees
// the shell's environment, as a native one does, so VLM_ settings reach the machine (Emscripten's
// own is a fixed set), and a standard stream is a terminal only when Node's is one, so that
// `intro > credits.txt` writes the file and not the screen (Emscripten takes all three for one).
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  for (const name in process.env) ENV[name] = process.env[name];
});
Module['onRuntimeInitialized'] = function () {
  const tty = require('tty');
  for (let fd = 0; fd <= 2; ++fd) {
    if (FS.streams[fd]) FS.streams[fd].tty = tty.isatty(fd);
  }
};
