// Modules for a page: the page hands the machine its settings (the VLM_ names a shell's
// environment would hold, for a test: VLM_DISPLAY, VLM_KEYS, VLM_FINAL_DUMP...) in
// Module.environment before the module starts; Emscripten's own environment is a fixed set.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  const settings = Module['environment'] || {};
  for (const name in settings) ENV[name] = String(settings[name]);
});
