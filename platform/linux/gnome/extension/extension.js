// The windows of this GNOME Shell, for the VESK tools, over the session bus.
//
// GNOME Shell answers no other client with its window list, so the tools
// read it here: the bus name org.vesk.WindowList, the object
// /org/vesk/WindowList and its one interface org.vesk.WindowList1. Version
// (and the "version" of every GetWindows reply) names the reply's format;
// readers refuse a format they do not know. Nothing else is done: no
// setting, no user interface, no signal.
//
// GetWindows answers a JSON text, {"version": 1, "windows": [...]}, every
// window front to back in Mutter's stacking order, each with:
//   id             Mutter's stable sequence number (32 bits, never reused
//                  while the Shell runs)
//   pid            the owning process, or null when Mutter does not know it
//   title, wmClass, wmClassInstance, gtkApplicationId, sandboxedAppId
//                  strings or null
//   clientType     "wayland" or "x11" (XWayland)
//   frame          where Mutter places the window: its own decorations
//                  included, invisible borders and client shadows excluded
//   client         Mutter's client rectangle for that frame: the frame less
//                  Mutter's decorations, or, for a client that draws its
//                  own shadows, the frame with them
//   buffer         the client's whole surface, client shadows included
//                  (rectangles are {x, y, width, height}, layout pixels;
//                  they are Mutter's own, the reader works out the content)
//   type, layer    Meta.WindowType and Meta.StackLayer names, lower case
//   minimized, focused, onScreen (shown on the active workspace and not
//   minimised), skipTaskbar, overrideRedirect
//   transientFor   the id of the window it belongs to, or null
//
// The requests Activate, Raise, SetFrame, Minimize, Restore and Close take
// a window id and answer whether the window exists and the request was
// handed to Mutter; whether it was carried out is for the caller to read
// back.
//
// This file uses the module format of GNOME Shell 43 and 44 (imports.*, an
// init() that returns the extension object); Shell 45 and later load only
// ES modules and need a port of it.
'use strict';

const { Gio, Meta } = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'org.vesk.WindowList';
const OBJECT_PATH = '/org/vesk/WindowList';
const VERSION = 1;

const INTERFACE = `
<node>
  <interface name="org.vesk.WindowList1">
    <property name="Version" type="u" access="read"/>
    <method name="GetWindows">
      <arg type="s" direction="out" name="windows"/>
    </method>
    <method name="Activate">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
    <method name="Raise">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
    <method name="SetFrame">
      <arg type="u" direction="in" name="id"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
    <method name="Minimize">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
    <method name="Restore">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
    <method name="Close">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="requested"/>
    </method>
  </interface>
</node>`;

function enumName(enumObject, value) {
    for (const [name, v] of Object.entries(enumObject)) {
        if (v === value)
            return name.toLowerCase();
    }
    return null;
}

function rectOf(r) {
    return { x: r.x, y: r.y, width: r.width, height: r.height };
}

// Strings the window may not have; JSON has no undefined.
function textOrNull(s) {
    return typeof s === 'string' ? s : null;
}

function allWindows() {
    // Window actors cover every window Mutter shows, pop-ups and
    // override-redirect windows included; sorting by stacking gives them
    // bottom to top.
    const windows = global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(w => w !== null);
    return global.display.sort_windows_by_stacking(windows).reverse();
}

function windowById(id) {
    return allWindows().find(w => w.get_stable_sequence() === id) ?? null;
}

function describe(w, activeWorkspace) {
    const frame = w.get_frame_rect();
    const pid = w.get_pid();
    const transient = w.get_transient_for();
    const onActiveWorkspace = w.is_on_all_workspaces() || w.get_workspace() === activeWorkspace;
    return {
        id: w.get_stable_sequence(),
        pid: pid > 0 ? pid : null,
        title: textOrNull(w.get_title()),
        wmClass: textOrNull(w.get_wm_class()),
        wmClassInstance: textOrNull(w.get_wm_class_instance()),
        gtkApplicationId: textOrNull(w.get_gtk_application_id()),
        sandboxedAppId: textOrNull(w.get_sandboxed_app_id()),
        clientType: w.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland',
        frame: rectOf(frame),
        client: rectOf(w.frame_rect_to_client_rect(frame)),
        buffer: rectOf(w.get_buffer_rect()),
        type: enumName(Meta.WindowType, w.get_window_type()),
        layer: enumName(Meta.StackLayer, w.get_layer()),
        minimized: w.minimized,
        focused: w.has_focus(),
        onScreen: !w.minimized && onActiveWorkspace && w.showing_on_its_workspace(),
        skipTaskbar: w.is_skip_taskbar(),
        overrideRedirect: w.is_override_redirect(),
        transientFor: transient !== null ? transient.get_stable_sequence() : null,
    };
}

class WindowList {
    get Version() {
        return VERSION;
    }

    GetWindows() {
        const active = global.workspace_manager.get_active_workspace();
        return JSON.stringify({ version: VERSION, windows: allWindows().map(w => describe(w, active)) });
    }

    Activate(id) {
        return this._with(id, w => Main.activateWindow(w));
    }

    Raise(id) {
        return this._with(id, w => w.raise());
    }

    SetFrame(id, x, y, width, height) {
        return this._with(id, w => {
            // A maximised or tiled window keeps its place whatever is asked.
            if (w.get_maximized() !== 0)
                w.unmaximize(Meta.MaximizeFlags.BOTH);
            w.move_resize_frame(true, x, y, width, height);
        });
    }

    Minimize(id) {
        return this._with(id, w => w.minimize());
    }

    Restore(id) {
        return this._with(id, w => w.unminimize());
    }

    Close(id) {
        return this._with(id, w => w.delete(global.get_current_time()));
    }

    _with(id, request) {
        const w = windowById(id);
        if (w === null)
            return false;
        try {
            request(w);
        } catch (e) {
            logError(e, `${BUS_NAME}: request for window ${id}`);
            return false;
        }
        return true;
    }
}

class Extension {
    constructor() {
        this._exported = null;
        this._ownerId = 0;
    }

    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new WindowList());
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._ownerId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._ownerId !== 0) {
            Gio.bus_unown_name(this._ownerId);
            this._ownerId = 0;
        }
        if (this._exported !== null) {
            this._exported.unexport();
            this._exported = null;
        }
    }
}

function init() {
    return new Extension();
}
