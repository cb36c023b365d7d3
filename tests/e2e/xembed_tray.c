/* A minimal XEmbed system tray for the end-to-end tests, standing in for a desktop's notification
 * area where no StatusNotifierWatcher runs: it owns _NET_SYSTEM_TRAY_S<screen>, docks every icon
 * that asks into 24-px cells of a window at the screen's bottom right, and writes to LOG the line
 * "tray" once it owns the selection, then "icon 0x<window id>" for each docked icon. Ends on
 * SIGTERM (the X connection goes with it).
 *
 * usage: xembed_tray LOG
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

/* Each docked icon gets a square cell this many pixels wide, and the tray holds CELLS of them in
   one row, so it is 24 × 8 = 192 px wide and 24 px tall. */
#define CELL 24
#define CELLS 8
#define REQUEST_DOCK 0
#define XEMBED_EMBEDDED_NOTIFY 0

/* Builds a format-32 ClientMessage whose zeroed event leaves every unset field at 0, and sends it
   to the window `to` without propagation; `mask` decides which clients selecting that mask receive
   it. */
static void send_message(Display* display, Window to, Atom type, long l0, long l1, long l2, long l3,
                         long l4, long mask) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, mask, &event);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: xembed_tray LOG\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xembed_tray: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    char name[64];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(display, name, False);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(display, "MANAGER", False);
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);

    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    /* Override-redirect keeps the window manager from moving or decorating the tray, so it stays
       exactly at the bottom-right corner. */
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const int width = CELL * CELLS;
    const Window tray =
        XCreateWindow(display, root, DisplayWidth(display, screen) - width,
                      DisplayHeight(display, screen) - CELL, width, CELL, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    const long horizontal = 0;
    XChangeProperty(display, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)&horizontal, 1);
    XMapRaised(display, tray);
    /* Reading the owner back confirms the claim took effect; if any other window holds the
       selection, the tray exits with status 1 before opening the log. */
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        fprintf(stderr, "xembed_tray: another tray owns %s\n", name);
        return 1;
    }
    FILE* log = fopen(argv[1], "a");
    if (!log) {
        fprintf(stderr, "xembed_tray: cannot open %s\n", argv[1]);
        return 1;
    }
    /* Announces the new owner on the root window with the time, the selection atom and the tray
       window, reaching clients that watch the root's structure. */
    send_message(display, root, manager, CurrentTime, (long)selection, (long)tray, 0, 0,
                 StructureNotifyMask);
    /* Flushing before logging means that once a test reads "tray", the ownership claim and
       announcement have already been sent to the server. */
    XFlush(display);
    fprintf(log, "tray\n");
    fflush(log);
    int docked = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        /* Once all eight cells are filled, later dock requests are ignored, so a ninth icon is
           never docked or logged. */
        if (event.type != ClientMessage || event.xclient.message_type != opcode ||
            event.xclient.data.l[1] != REQUEST_DOCK || docked == CELLS)
            continue;
        const Window icon = (Window)event.xclient.data.l[2];
        /* Icons fill cells left to right in arrival order: with docked at 2 the icon lands at x =
           48. */
        XReparentWindow(display, icon, tray, docked * CELL, 0);
        XResizeWindow(display, icon, CELL, CELL);
        XMapRaised(display, icon);
        /* Tells the icon it is now embedded, naming the tray as its embedder in the fourth data
           slot. */
        send_message(display, icon, xembed, CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, (long)tray, 0,
                     NoEventMask);
        XFlush(display);
        fprintf(log, "icon 0x%lx\n", (unsigned long)icon);
        fflush(log);
        /* The count only grows, so a cell left empty by an icon that goes away is never reused. */
        ++docked;
    }
}
