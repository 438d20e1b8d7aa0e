/* Looks at the engine's window from outside, as a window manager would:
 *   x11_probe size TITLE   prints the window's WIDTHxHEIGHT
 *   x11_probe id TITLE     prints the window's id (for screenshots)
 *   x11_probe close TITLE  asks it to close (WM_DELETE_WINDOW)
 * Exits 1 when no window has that title. Built by the window test. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static Window find_window(Display* display, Window root, const char* title) {
    char* name = NULL;
    if (XFetchName(display, root, &name) && name) {
        int match = strcmp(name, title) == 0;
        XFree(name);
        if (match) return root;
    }
    Window parent, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    Window window = find_window(display, DefaultRootWindow(display), argv[2]);
    if (!window) return 1;
    if (strcmp(argv[1], "size") == 0) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        printf("%dx%d\n", attributes.width, attributes.height);
    } else if (strcmp(argv[1], "id") == 0) {
        printf("0x%lx\n", (unsigned long)window);
    } else if (strcmp(argv[1], "close") == 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    } else {
        return 2;
    }
    XCloseDisplay(display);
    return 0;
}
