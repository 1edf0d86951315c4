// The layer's one process-wide record (LayerState), assembled from the parts each folder declares
// in its own header, and the one teardown. Every source file of the layer includes this header
// (and reaches a part as State().windows, State().gl …); the program sees win32.h alone. It names
// no SDL, X11, GLX, FreeType or fontconfig header: their handles appear as opaque pointers.
//
// The record sits above the folders so that core/ stays the floor: core/ includes nothing of the
// layer's but win32.h, each folder's header stands on core/ alone, and this header includes them.
#pragma once

#include "core/faults.h"
#include "core/module.h"
#include "core/trace.h"
#include "dialogs/dialogs.h"
#include "display_modes/display_modes.h"
#include "fonts/fonts.h"
#include "opengl/opengl.h"
#include "process/close_request.h"
#include "win32.h"
#include "windowing/windowing.h"

namespace layer {

// Everything the layer holds, a part per concern; each part's type says which files use it.
// Handles are never reused. Two pieces live outside it: the record of the desktop's display mode
// that the guardian process shares (RestoreRecord, see DisplayModesPart::Restore), and core/'s own
// switches, which core/ keeps in its files (the trace's, the faults a test arms).
struct LayerState {
  WindowsPart windows;
  QueuePart queue;
  InputPart input;
  VideoPart video;
  X11Part x11;
  GlPart gl;
  FontsPart fonts;
  DialogsPart dialogs;
  ResourcesPart resources;
  DisplayModesPart displayModes;
  CloseRequestPart closeRequest;
};

// The one record, made on first use and kept until the process ends.
LayerState& State();
// The one teardown, in order: OpenGL contexts, native windows, faces and the FreeType library,
// the font mapper's fontconfig configuration, SDL's video subsystem. The process entry calls it
// after WinMain.
void Shutdown();

}  // namespace layer
