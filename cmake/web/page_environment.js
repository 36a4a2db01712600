// Modules for a page: the page hands the machine its settings (the VLM_ names a shell's
// environment would hold, for a test: VLM_DISPLAY, VLM_KEYS, VLM_FINAL_DUMP...) in
// Module.environment before the module starts; Emscripten's own environment is a fixed set.
// A page that gives a canvas shows the machine there (the real clock, with sound) unless its
// settings say otherwise; without one the run is headless, as a batch run is.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  const settings = Module['environment'] || {};
  if (Module['canvas'] && !('VLM_DISPLAY' in settings)) ENV['VLM_DISPLAY'] = 'sdl';
  for (const name in settings) ENV[name] = String(settings[name]);
});
