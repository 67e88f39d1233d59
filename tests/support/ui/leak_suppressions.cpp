// The leak checker's suppressions for the widget tests. The font
// configuration library keeps its caches until the process ends, which the
// leak checker would otherwise report after every test that draws text.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
