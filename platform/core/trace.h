// The layer's trace: why a layer call failed, or what it quietly absorbed, printed to stderr with
// the call's name when CRS_TRACE is set (to anything but "0"). Off by default. On nothing but the
// C library.
//
// A user's run without the trace hears from the layer on stderr only the lines meant for the
// user, about what only the user can put right: no display to show the dialog on
// (sdl_video.cpp), the connection to the X display lost (sdl_x11_errors.cpp) or to the Wayland
// compositor (sdl_wayland_session.cpp), no installed font
// for the dialog's face, whose text then is not drawn (dialog_create.cpp), an OpenGL library
// without one of the entries the layer passes the program's display-list calls on to
// (gl_glyph_lists.cpp), and an unknown command-line argument (process/sdl_main.cpp).
#pragma once

namespace layer {

// True when CRS_TRACE asks for the trace; read once.
bool TraceOn();

// Prints "trace: CALL: REASON" as one line on stderr when the trace is on. REASON is printf-style.
void Trace(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace layer
