// Drives a windowed program on an X server the way a user would, for
// black-box tests (run it under xvfb-run): starts the program on the xcb
// platform, waits until a top-level window with the given title is mapped,
// then closes it with the window manager's close message and waits for the
// program to end.
//
//   x11_window_driver --title TEXT [--timeout SECONDS] [--keep-open | --signal N | --kill-server]
//                     -- PROGRAM [ARGS...]
//
// Prints "MAPPED <title> <width>x<height>" once the window shows and
// "EXIT <code>" (or "SIGNAL <n>") when the program ends. --keep-open sends no
// close message and waits for the program to end by itself; --signal sends
// the program signal N in its place (as a kill or a logout would);
// --kill-server kills the X server in its place (SIGKILL), so that the
// program's display goes away under it. The exit status is 0 when the
// program ended with code 0 and its window was seen (with --keep-open, also
// when it ended before that).
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

std::string textProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string out;
  if (r && r->format == 8)
    out.assign(static_cast<const char*>(xcb_get_property_value(r)),
               static_cast<std::size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return out;
}

// A viewable child of the root whose title (either title property) is title.
xcb_window_t findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title,
                        xcb_atom_t netName, int* width, int* height) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return XCB_WINDOW_NONE;
  xcb_window_t found = XCB_WINDOW_NONE;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    if (textProperty(c, kids[i], XCB_ATOM_WM_NAME) != title &&
        textProperty(c, kids[i], netName) != title)
      continue;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) {
      found = kids[i];
      *width = g->width;
      *height = g->height;
    }
    std::free(a);
    std::free(g);
  }
  std::free(tree);
  return found;
}

// The X server's process: the peer of the connection's socket (0 when it
// cannot be told).
pid_t serverProcess(xcb_connection_t* c) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

// Whether the child has ended (and how), without waiting.
bool ended(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

int report(int status) {
  if (WIFEXITED(status)) {
    std::printf("EXIT %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  std::printf("SIGNAL %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : -1);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  int timeout = 30;
  bool keepOpen = false, killServer = false;
  int signalToSend = 0;
  int first = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      first = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) title = argv[++i];
    else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--keep-open") == 0) keepOpen = true;
    else if (std::strcmp(argv[i], "--signal") == 0 && i + 1 < argc) signalToSend = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--kill-server") == 0) killServer = true;
  }
  if (title.empty() || first < 0 || first >= argc) {
    std::fprintf(stderr,
                 "usage: x11_window_driver --title TEXT [--timeout S] [--keep-open | --signal N | --kill-server]"
                 " -- PROGRAM [ARGS...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // Freed on every way out (a leak checker watches the driver too).
  struct Disconnect {
    xcb_connection_t* c;
    ~Disconnect() { xcb_disconnect(c); }
  } disconnect{c};
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x11_window_driver: no X server at DISPLAY\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");

  setenv("QT_QPA_PLATFORM", "xcb", 1);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
    std::fprintf(stderr, "x11_window_driver: cannot start %s\n", argv[first]);
    return 2;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(timeout);
  int status = 0;
  xcb_window_t win = XCB_WINDOW_NONE;
  int width = 0, height = 0;
  while (!win) {
    if (ended(pid, &status)) {
      std::printf("ENDED BEFORE ITS WINDOW SHOWED\n");
      // With --keep-open the program is to end by itself, which a fast one
      // may do before its window was seen.
      const int code = report(status);
      return keepOpen && code == 0 ? 0 : 1;
    }
    if (Clock::now() > deadline) {
      std::printf("NO WINDOW \"%s\"\n", title.c_str());
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 1;
    }
    win = findWindow(c, root, title, netName, &width, &height);
    if (!win) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("MAPPED %s %dx%d\n", title.c_str(), width, height);
  std::fflush(stdout);

  if (signalToSend > 0) {
    kill(pid, signalToSend);
  } else if (killServer) {
    // The connection of this driver breaks as well; it is not used again.
    const pid_t server = serverProcess(c);
    if (server <= 0 || kill(server, SIGKILL) != 0) {
      std::printf("X SERVER NOT KILLED\n");
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 1;
    }
  } else if (!keepOpen) {
    // What a window manager sends when the user clicks the close box.
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = win;
    ev.type = protocols;
    ev.data.data32[0] = deleteWindow;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, win, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }
  while (!ended(pid, &status)) {
    if (Clock::now() > deadline) {
      std::printf("STILL RUNNING\n");
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int code = report(status);
  return code == 0 ? 0 : 1;
}
