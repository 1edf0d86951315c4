/*
 * Runs a small reparenting window manager in a forked child, steered over two pipes. The child
 * writes one byte on the first pipe once it manages the screen, and the constructor waits for that
 * byte. Afterwards the child loops over X events and the second pipe, where a byte from MapFrames
 * releases held frames and end of file ends the process. The parent and child share no memory
 * after the fork, so the map of managed windows lives in the child alone.
 */
#include "support/plain_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace testing_support {
namespace {

struct Managed {
  ::Window frame;
  // False while the frame is held back; MapFrames shows just these.
  bool shown;
};

Atom A(Display* x, const char* name) {
  return XInternAtom(x, name, False);
}

void SetExtents(Display* x, ::Window client) {
  // Xlib takes format 32 data as an array of long, even where long has 64 bits. The order left,
  // right, top, bottom is the property's own.
  long extents[4] = {PlainManager::kLeft, PlainManager::kRight, PlainManager::kTop,
                     PlainManager::kBottom};
  XChangeProperty(x, client, A(x, "_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(extents), 4);
}

// Maps the frame, and only once the window is viewable says how large the frame is.
void Show(Display* x, ::Window client, Managed* m) {
  XMapWindow(x, m->frame);
  // The server has handled the map before the extents are set, so a client that sees the property
  // is already viewable.
  XSync(x, False);
  SetExtents(x, client);
  XFlush(x);
  m->shown = true;
}

// The child's whole life. It leaves through _exit, so the exit handlers and buffered output copied
// from the test process don't run a second time.
[[noreturn]] void Run(const std::string& name, bool holdFrames, int ready, int commands) {
  Display* x = XOpenDisplay(name.c_str());
  if (!x) _exit(1);
  ::Window root = DefaultRootWindow(x);
  XSelectInput(x, root, SubstructureRedirectMask | SubstructureNotifyMask);
  // One client at a time may hold the redirect on the root. If another manager has it, the error
  // arrives here and Xlib's default handler ends the child before it reports ready.
  XSync(x, False);
  ::Window check = XCreateSimpleWindow(x, root, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(x, root, A(x, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  // The check window names itself too; clients compare both properties to tell a live manager from
  // a stale one.
  XChangeProperty(x, check, A(x, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  // What it offers: no _NET_REQUEST_FRAME_EXTENTS.
  Atom supported[] = {A(x, "_NET_SUPPORTING_WM_CHECK"), A(x, "_NET_FRAME_EXTENTS")};
  XChangeProperty(x, root, A(x, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), 2);
  XSync(x, False);
  char said = 'R';
  (void)!write(ready, &said, 1);
  close(ready);

  std::map<::Window, Managed> managed;
  pollfd wait[2] = {{ConnectionNumber(x), POLLIN, 0}, {commands, POLLIN, 0}};
  for (;;) {
    // Events Xlib has already read into its queue don't wake poll, so the queue is emptied before
    // each wait.
    while (XPending(x)) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type == MapRequest) {
        ::Window client = e.xmaprequest.window;
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, client, &a)) continue;
        auto found = managed.find(client);
        if (found == managed.end()) {
          ::Window frame = XCreateSimpleWindow(
              x, root, a.x, a.y, a.width + PlainManager::kLeft + PlainManager::kRight,
              a.height + PlainManager::kTop + PlainManager::kBottom, 0, 0, 0x808080);
          // The client is about to become the frame's child, so its later configure and map
          // requests, and its destruction, are reported through the frame and no longer through
          // the root.
          XSelectInput(x, frame, SubstructureRedirectMask | SubstructureNotifyMask);
          // If the manager ends first, the server moves the client back to the root instead of
          // destroying it along with the frame.
          XAddToSaveSet(x, client);
          XReparentWindow(x, client, frame, PlainManager::kLeft, PlainManager::kTop);
          found = managed.emplace(client, Managed{frame, false}).first;
        }
        // Inside a held frame the client is now mapped but not viewable.
        XMapWindow(x, client);
        if (!holdFrames) Show(x, client, &found->second);
        XFlush(x);
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        auto found = managed.find(r.window);
        XWindowChanges changes;
        changes.x = r.x;
        changes.y = r.y;
        changes.width = r.width;
        changes.height = r.height;
        changes.border_width = r.border_width;
        changes.sibling = r.above;
        changes.stack_mode = r.detail;
        // A window not framed yet gets just what it asked for.
        if (found == managed.end()) {
          XConfigureWindow(x, r.window, r.value_mask, &changes);
        } else {
          // Sized inside its frame; the frame follows.
          XConfigureWindow(x, r.window, r.value_mask & (CWWidth | CWHeight), &changes);
          // The size is read back because the request may have named only one dimension. A client
          // of 200x100 gets a frame of 208x125.
          XWindowAttributes a;
          if (XGetWindowAttributes(x, r.window, &a))
            XResizeWindow(x, found->second.frame,
                          a.width + PlainManager::kLeft + PlainManager::kRight,
                          a.height + PlainManager::kTop + PlainManager::kBottom);
        }
        XFlush(x);
      } else if (e.type == DestroyNotify) {
        auto found = managed.find(e.xdestroywindow.window);
        if (found != managed.end()) {
          XDestroyWindow(x, found->second.frame);
          managed.erase(found);
          XFlush(x);
        }
      }
    }
    if (poll(wait, 2, -1) < 0) continue;
    // A hangup also sets revents, so the closing of the parent's end is noticed here and read
    // returns 0.
    if (wait[1].revents) {
      char command;
      if (read(commands, &command, 1) <= 0) _exit(0);
      // Windows mapped from now on are shown at once.
      holdFrames = false;
      for (auto& m : managed)
        if (!m.second.shown) Show(x, m.first, &m.second);
    }
  }
}

}  // namespace

PlainManager::PlainManager(const std::string& display, bool holdFrames) {
  int ready[2], commands[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(commands, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(commands[1]);
    Run(display, holdFrames, ready[1], commands[0]);
  }
  // With the parent's copy of the write end closed, a child that dies early gives end of file, and
  // the wait below ends at once instead of after 10 seconds.
  close(ready[1]);
  close(commands[0]);
  command_ = commands[1];
  pollfd p{ready[0], POLLIN, 0};
  char said = 0;
  ready_ = pid_ > 0 && poll(&p, 1, 10000) == 1 && read(ready[0], &said, 1) == 1 && said == 'R';
  close(ready[0]);
}

PlainManager::~PlainManager() {
  if (command_ >= 0) close(command_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, so that it is gone from the display when the destructor returns.
    waitpid(pid_, nullptr, 0);
  }
}

void PlainManager::MapFrames() {
  char command = 'M';
  (void)!write(command_, &command, 1);
}

}  // namespace testing_support
