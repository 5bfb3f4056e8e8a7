// The borderless main window on the GTK desktop: placement on the monitor
// under the pointer, the resize band around the inset web view, the page's
// window commands through the window manager's own move and resize, and the
// wiring of the web view host, the event channel and the command dispatcher.

#include "ui/main_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "settings/link_opener.h"
#include "ui/embedded_page_parts.h"
#include "ui/launcher_actions.h"
#include "ui/main_loop_channel_gtk.h"
#include "ui/message_box_gtk.h"
#include "ui/page_commands.h"
#include "ui/page_messages.h"
#include "ui/run_service.h"
#include "ui/web_view_host.h"
#include "ui/web_view_webkitgtk.h"
#include "ui/window_controls.h"
#include "ui/window_geometry.h"
#include "ui/window_title.h"

namespace {

using WindowGeometry::HitZone;
using WindowGeometry::Rect;

// The class in this selector must match the one styleBackground adds, or the colour applies to
// nothing.
constexpr const char* kBackgroundCss = "window.korvale-patcher { background-color: #0D1426; }";

struct EdgeOf {
    HitZone zone;
    GdkWindowEdge edge;
    const char* cursor;
};

// One row for each edge and corner that resizes. A zone without a row, such as the window's
// interior, makes edgeOf return null, which callers read as "not on the band".
constexpr EdgeOf kEdges[] = {
    {HitZone::TopLeft, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {HitZone::Top, GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {HitZone::TopRight, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {HitZone::Left, GDK_WINDOW_EDGE_WEST, "w-resize"},
    {HitZone::Right, GDK_WINDOW_EDGE_EAST, "e-resize"},
    {HitZone::BottomLeft, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {HitZone::Bottom, GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {HitZone::BottomRight, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
};

const EdgeOf* edgeOf(HitZone zone) {
    for (const EdgeOf& e : kEdges) {
        if (e.zone == zone) return &e;
    }
    return nullptr;
}

// GDK gives a size where Rect holds edges: x 10, y 20, width 100, height 50 becomes {10, 20, 110,
// 70}.
Rect rectOf(const GdkRectangle& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// Root coordinates, the same space as monitor positions and the x_root and y_root of events. Empty
// when the display has no seat or the seat has no pointer.
std::optional<WindowGeometry::Point> pointerPosition(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return WindowGeometry::Point{x, y};
}

// The work area of the monitor under the pointer, or of the primary monitor.
Rect startWorkArea(GdkDisplay* display) {
    // Each lookup may return null, so the choice falls from the pointer's monitor to the primary
    // one, then to the first. With no monitor at all, the start size at the origin stands in for a
    // work area.
    GdkMonitor* monitor = nullptr;
    if (const auto at = pointerPosition(display)) monitor = gdk_display_get_monitor_at_point(display, at->x, at->y);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, WindowGeometry::kStartWidth, WindowGeometry::kStartHeight};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return rectOf(work);
}

class Desktop;

// The page's window commands through the window manager, and the end of the launcher.
class GtkWindowControls final : public WindowControls {
public:
    explicit GtkWindowControls(GtkWindow* window) : window_(window) {}

    void drag() override {
        const auto at = pointerPosition(gtk_widget_get_display(GTK_WIDGET(window_)));
        if (!at) return;
        // The command comes from the page and carries no GDK event, so the position is queried and
        // GDK_CURRENT_TIME replaces an event time. The primary button is assumed to be the one
        // held down.
        gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, at->x, at->y, GDK_CURRENT_TIME);
    }
    void minimize() override { gtk_window_iconify(window_); }
    void maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }
    // Takes the same route as the window manager's close button: the window is destroyed, and its
    // "destroy" handler ends the main loop. quit() leaves the loop directly without destroying the
    // window.
    void close() override { gtk_window_close(window_); }
    void quit() override { gtk_main_quit(); }

private:
    GtkWindow* window_;
};

// Owns the window's parts and connects them in both directions: channel events reach the page
// through messages_ and host_, while page commands return through dispatcher_ to actions_ and
// controls_. Members are initialised in declaration order, so those passed by reference must be
// declared before their users. Some callbacks capture this and name members built later; that
// works only because they are not called until construction is over.
class Desktop {
public:
    explicit Desktop(const PatcherContext& context)
        : context_(context),
          window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
          channel_(std::make_shared<MainLoopChannel>([this](const UiEvent& event) { messages_.handle(event); })),
          runs_(channel_, RunService::productEngine(context_)),
          actions_(context_, runs_, channel_, desktopLinkOpener(), messageBox_),
          controls_(window_),
          host_(hostParts()),
          messages_(host_,
                    [this] {
                        // Out of sight while the new launcher starts and is waited for,
                        // and no longer watching the raise channel it hands over.
                        if (raiseSource_) g_source_remove(std::exchange(raiseSource_, 0));
                        gtk_widget_hide(GTK_WIDGET(window_));
                        // applySelfUpdate keeps the main loop from running, so the buffered hide
                        // request is sent now; otherwise the window could stay on screen during
                        // the wait.
                        gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
                        GtkErrorMessageBox messageBox;
                        applySelfUpdate(context_, messageBox);
                        gtk_main_quit();  // the launcher ends either way
                    }),
          dispatcher_(actions_, controls_, host_, messages_) {}

    void open() {
        GtkWidget* widget = GTK_WIDGET(window_);
        gtk_window_set_title(window_, wideToUtf8(windowTitle()).c_str());
        gtk_window_set_decorated(window_, FALSE);
        styleBackground(widget);

        const WindowGeometry::MinMaxInfo limits = WindowGeometry::minMaxInfo(std::nullopt);
        GdkGeometry hints{};
        hints.min_width = limits.minTrackSize.width;
        hints.min_height = limits.minTrackSize.height;
        // Only the minimum size is enforced; the flag tells GTK to ignore the other fields of
        // hints.
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

        // A maximised window covers the work area: the window manager keeps
        // panels and docks out of it, as the work area already excludes them.
        const Rect place = WindowGeometry::startPlacement(startWorkArea(gtk_widget_get_display(widget)));
        gtk_window_set_default_size(window_, place.width(), place.height());
        gtk_window_move(window_, place.left, place.top);

        // A GDK window receives only the event types it asks for. The resize band needs presses to
        // start a resize and motion to change the cursor.
        gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
        g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), this);
        g_signal_connect(widget, "button-press-event", G_CALLBACK(onButtonPress), this);
        g_signal_connect(widget, "motion-notify-event", G_CALLBACK(onMotion), this);

        WebKitWebViewOptions options;
        options.userDataFolder = context_.installDir / "WebView2Data";
        options.extensionFolder = context_.executablePath.parent_path() / "webextension";
        std::unique_ptr<WebKitGtkWebView> view = createWebKitWebView(options);
        // The widget is taken while view still owns the web view; after the move below, view is
        // null.
        gtk_container_add(GTK_CONTAINER(window_), view->widget());
        // The planned size is passed because GTK has not allocated the window yet, so client()
        // would not give its real size.
        host_.attach(std::move(view), {0, 0, place.width(), place.height()}, false);

        gtk_widget_show_all(widget);
    }

    void watch(RaiseRequests raise) {
        // The default RaiseRequests has descriptor -1 and no answer, so a launcher started without
        // one sets up no watch.
        if (raise.fd < 0 || !raise.answer) return;
        raise_ = std::move(raise);
        raiseSource_ = g_unix_fd_add(raise_.fd, G_IO_IN, onRaiseRequest, this);
    }

    // Restores a minimised window and brings it to the front.
    void presentWindow() {
        gtk_window_deiconify(window_);
        gtk_window_present(window_);
    }

private:
    // Runs during construction, before messages_ and dispatcher_ exist. The lambdas therefore
    // reach members through this when called, and nothing here may call them.
    WebViewHostParts hostParts() {
        WebViewHostParts parts = embeddedPageParts();
        parts.dispatch = [this](const WideString& command) { dispatcher_.Dispatch(command); };
        parts.optionsMessage = [this] { return actions_.options(); };
        parts.aboutMessage = [this] { return actions_.about(); };
        parts.startUpdate = [this] { return actions_.startUpdate(); };
        return parts;
    }

    static void styleBackground(GtkWidget* widget) {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kBackgroundCss, -1, nullptr);
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        gtk_style_context_add_class(style, "korvale-patcher");
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context holds its own reference to the provider, so only the local one is
        // dropped.
        g_object_unref(css);
    }

    Rect client() const {
        GtkWidget* widget = GTK_WIDGET(window_);
        return {0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    }

    // The window in root coordinates, for hit-testing a pointer position.
    Rect screenRect() const {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        int x = 0;
        int y = 0;
        // Before the window is realised there is no GdkWindow, and the origin stays at 0, 0. With
        // an origin of 100, 50 and a size of 800 by 600, the result is {100, 50, 900, 650}.
        if (gdk) gdk_window_get_origin(gdk, &x, &y);
        const Rect c = client();
        return {x, y, x + c.width(), y + c.height()};
    }

    HitZone zoneAt(double rootX, double rootY) const {
        // Event positions may be fractional; the cast drops the fraction, so 100.7 is tested as
        // pixel 100.
        return WindowGeometry::hitTest(screenRect(), {static_cast<int>(rootX), static_cast<int>(rootY)}, maximized_);
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<Desktop*>(data);
        const GdkWindowState relevant =
            static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED);
        // Other state changes, such as gaining or losing focus, arrive through the same signal and
        // need no new layout.
        if (!(event->changed_mask & relevant)) return FALSE;
        if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) return FALSE;  // minimised: no message
        // Left untouched while minimised. Restoring clears the iconified bit, which counts as a
        // relevant change, so the layout and the page are then brought up to date from the new
        // state.
        self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self->host_.layout(self->client(), self->maximized_);
        self->host_.SendToPage(WindowState{self->maximized_});
        return FALSE;
    }

    static gboolean onRaiseRequest(gint, GIOCondition condition, gpointer data) {
        auto* self = static_cast<Desktop*>(data);
        // These conditions are reported even though only G_IO_IN was requested. Removing the
        // source stops repeated calls on a dead descriptor, and clearing the identifier keeps the
        // self-update path from removing it a second time.
        if (condition & (G_IO_NVAL | G_IO_ERR | G_IO_HUP)) {
            self->raiseSource_ = 0;
            return G_SOURCE_REMOVE;
        }
        // The watch stays in place for later requests. It fires for as long as the descriptor is
        // readable, so answer has to consume the request or this runs again at once.
        if (self->raise_.answer()) self->presentWindow();
        return G_SOURCE_CONTINUE;
    }

    static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Desktop*>(data);
        // GDK reports double and triple clicks as separate event types; only the plain press may
        // begin a resize.
        if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
        const EdgeOf* edge = edgeOf(self->zoneAt(event->x_root, event->y_root));
        if (!edge) return FALSE;
        // The window manager takes over the resize from here. Returning TRUE ends handling of the
        // press, while presses outside the band return FALSE and go on to other handlers.
        gtk_window_begin_resize_drag(self->window_, edge->edge, static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }

    static gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
        auto* self = static_cast<Desktop*>(data);
        const EdgeOf* edge = edgeOf(self->zoneAt(event->x_root, event->y_root));
        const char* name = edge ? edge->cursor : nullptr;
        // Comparing pointers is enough, because each name comes from a kEdges row or is null.
        // Motion within one zone returns here and does not create a cursor for every event.
        if (name == self->cursorName_) return FALSE;
        self->cursorName_ = name;
        GdkWindow* gdk = gtk_widget_get_window(widget);
        GdkCursor* cursor = name ? gdk_cursor_new_from_name(gtk_widget_get_display(widget), name) : nullptr;
        // A null cursor makes the window use its parent's again, which undoes the resize shape
        // once the pointer leaves the band. The window keeps its own reference, so ours is
        // released below.
        gdk_window_set_cursor(gdk, cursor);
        if (cursor) g_object_unref(cursor);
        return FALSE;
    }

    const PatcherContext context_;
    GtkWindow* window_;
    std::shared_ptr<MainLoopChannel> channel_;  // events are handled by messages_, built below
    RunService runs_;
    GtkErrorMessageBox messageBox_;
    LauncherActions actions_;
    GtkWindowControls controls_;
    WebViewHost host_;
    PageMessageHandler messages_;
    PageCommandDispatcher dispatcher_;
    RaiseRequests raise_;
    guint raiseSource_ = 0;  // the main loop's watch of raise_.fd
    bool maximized_ = false;
    // Borrowed from kEdges and never freed; null while no resize cursor is set.
    const char* cursorName_ = nullptr;
};

}  // namespace

int runMainWindow(int& argc, char**& argv, const PatcherContext& context, RaiseRequests raise) {
    chooseRenderingPath();
    // Unlike gtk_init, which ends the process when no display can be opened, this returns false
    // and leaves room for the message and exit code 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs(
            "Patcher: aucun affichage disponible (DISPLAY ou WAYLAND_DISPLAY absent ou injoignable).\n"
            "Le lanceur a besoin d'un ecran ; sans ecran, utiliser patcher-cli update.\n",
            stderr);
        return 1;
    }
    // Lives until the process ends: worker threads may still post to its
    // channel while the process goes down.
    auto* desktop = new Desktop(context);
    desktop->open();
    desktop->watch(std::move(raise));
    // Returns once gtk_main_quit is called: by the window's destruction, the quit command or a
    // finished self-update. All three give exit code 0.
    gtk_main();
    return 0;
}

int showLauncherAlreadyOpen(int& argc, char**& argv, const char* text) {
    // Written before GTK is tried, so the reason is still given when there is no display for the
    // message box.
    std::fprintf(stderr, "Patcher: %s\n", text);
    if (gtk_init_check(&argc, &argv)) GtkErrorMessageBox().showError(windowTitle(), utf8ToWide(text));
    return 0;
}

// Can run before any window exists, so it initialises GTK itself. It returns nothing, which leaves
// the exit code to the caller.
void showStartRefusal(int& argc, char**& argv, const std::string& text) {
    std::fprintf(stderr, "Patcher: %s\n", text.c_str());
    if (gtk_init_check(&argc, &argv)) GtkErrorMessageBox().showError(windowTitle(), utf8ToWide(text));
}
