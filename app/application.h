// The application object: the creation settings the program entry fills in, and the one
// process-wide Application that owns the renderer, the log and the font and runs the main loop.
#pragma once

#include <memory>
#include <string>

#include "app/font.h"
#include "app/printf_format.h"
#include "app/renderer.h"
#include "log/log_file.h"

// Draws one frame; the main loop ignores the result.
typedef int (*FrameCallback)();

// Creation flags.
enum {
  SETTINGS_OPENGL = 1,
  SETTINGS_ASK_MODE = 2,
  SETTINGS_FULLSCREEN = 4,
  SETTINGS_WINDOWED = 8,
};

struct CreationSettings {
  std::string title;
  int flags = 0;
  FrameCallback frameCallback = nullptr;
  int x = 0, y = 0;
  int width = 0, height = 0;
  int bitsPerPixel = 0;
};

// The one process-wide application: owns the renderer, the log file and the font, starts them
// up, runs the main loop and shuts down.
class Application {
 public:
  static Application* Instance();

  bool Initialise(CreationSettings settings);
  // Pumps messages and draws frames until a quit message arrives.
  void Run();
  void Shutdown();

  // Writes one log line in the colour; the formatted text is cut at 511 characters.
  void Log(const char* colour, const char* format, ...) CRS_PRINTF_FORMAT(3, 4);
  // Draws formatted text at (x, y) with the font; the text is cut at 511 characters.
  void Print(float x, float y, const char* format, ...) CRS_PRINTF_FORMAT(4, 5);

  Renderer* GetRenderer() const { return renderer.get(); }
  Font* GetFont() const { return font.get(); }

  // The components Initialise creates: a GlWindow and a BitmapFont unless a test replaces them.
  typedef Renderer* (*RendererFactory)();
  typedef Font* (*FontFactory)();
  static void SetComponentFactories(RendererFactory rendererFactory, FontFactory fontFactory);
  // Test-only: forgets the current instance so the next Instance() constructs a fresh one.
  static void ResetInstanceForTesting();

 private:
  Application();

  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<LogFile> logFile;
  std::unique_ptr<Font> font;
  FrameCallback frameCallback = nullptr;
};
