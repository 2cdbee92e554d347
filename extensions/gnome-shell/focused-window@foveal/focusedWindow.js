// The window that has the focus, as GNOME Shell itself knows it, on the
// session bus. GNOME Shell answers its own Introspect interface to no
// ordinary client, and the applications' accessibility reports lag behind
// the compositor: foveal asks this object instead.
//
// The object lives on the shell's own bus connection, the one that owns
// org.gnome.Shell, so a client that calls org.gnome.Shell and listens to
// that name's owner hears no one else. Any client of the user's session bus
// may call it; it tells what the shell shows anyway (the focused window's
// process, application, class and title), never any text inside a window.
//
// This file is an ES module shared by both entry files (shell-43 imports it
// dynamically, shell-45 statically); it takes the shell's display and window
// tracker from its caller and imports nothing of the shell's.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

export const OBJECT_PATH = '/org/gnome/Shell/Extensions/Foveal';

const INTERFACE = `
<node>
  <interface name="org.gnome.Shell.Extensions.Foveal">
    <method name="FocusedWindow">
      <arg name="window" type="a{sv}" direction="out"/>
    </method>
    <signal name="FocusedWindowChanged">
      <arg name="window" type="a{sv}"/>
    </signal>
  </interface>
</node>`;

// Module state, so kept for the shell's whole life: the shell disables every
// extension while the screen is locked and enables it again after, and a
// client that holds a serial from before must never see a smaller one.
let serial = 0;

// What the shell knows of a window, or null for no window. An application
// the tracker made up for a window no desktop entry matches ("window:N")
// is no application id.
function describe(window, tracker) {
    if (!window)
        return null;
    const app = tracker.get_window_app(window);
    return {
        pid: Math.max(window.get_pid(), 0),
        appId: app && app.get_app_info() ? app.get_id() : '',
        wmClass: window.get_wm_class() ?? '',
        title: window.get_title() ?? '',
        id: window.get_id(),
    };
}

function same(a, b) {
    if (!a || !b)
        return a === b;
    return a.pid === b.pid && a.appId === b.appId && a.wmClass === b.wmClass && a.title === b.title &&
        a.id === b.id;
}

function asDictionary(state, number) {
    if (!state)
        return new GLib.Variant('(a{sv})', [{}]);
    return new GLib.Variant('(a{sv})', [{
        'pid': new GLib.Variant('u', state.pid),
        'app-id': new GLib.Variant('s', state.appId),
        'wm-class': new GLib.Variant('s', state.wmClass),
        'title': new GLib.Variant('s', state.title),
        'id': new GLib.Variant('t', state.id),
        'serial': new GLib.Variant('t', number),
    }]);
}

export class FocusedWindowService {
    // display: the shell's Meta.Display (global.display); tracker: its
    // Shell.WindowTracker.
    constructor(display, tracker) {
        this._display = display;
        this._tracker = tracker;
        this._exported = null;
        this._window = null;
        this._windowSignals = [];
        this._ownSignals = [];
        this._closed = null;
        this._state = null;
    }

    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._exported.export(Gio.DBus.session, OBJECT_PATH);
        this._ownSignals = [
            [this._display, this._display.connect('notify::focus-window', () => this._update())],
            // The tracker matches a window to an application again when the
            // window's class or application id changes.
            [this._tracker, this._tracker.connect('tracked-windows-changed', () => this._update())],
        ];
        // Whatever a client heard before the extension was disabled may be
        // out of date: the state now is announced as a change.
        this._state = undefined;
        this._update();
    }

    disable() {
        this._watch(null);
        for (const [object, id] of this._ownSignals)
            object.disconnect(id);
        this._ownSignals = [];
        this._exported.unexport();
        this._exported = null;
        this._closed = null;
        this._state = null;
    }

    // org.gnome.Shell.Extensions.Foveal.FocusedWindow: brought up to date
    // first, so that the reply never holds a serial no signal announced.
    FocusedWindow() {
        this._update();
        return asDictionary(this._state, serial);
    }

    // Listens to the focused window's own changes (its title, its class),
    // and to no other window's.
    _watch(window) {
        if (window === this._window)
            return;
        for (const id of this._windowSignals)
            this._window.disconnect(id);
        this._windowSignals = [];
        this._window = window;
        if (!window)
            return;
        this._windowSignals = [
            window.connect('notify::title', () => this._update()),
            window.connect('notify::wm-class', () => this._update()),
            window.connect('unmanaged', () => {
                // A closed window is never the answer, even in the moment
                // before the shell gives another one the focus.
                this._closed = window;
                this._update();
            }),
        ];
    }

    _update() {
        let window = this._display.focus_window;
        if (window === this._closed)
            window = null;
        this._watch(window);
        const state = describe(window, this._tracker);
        if (this._state !== undefined && same(state, this._state))
            return;
        this._state = state;
        serial += 1;
        this._exported.emit_signal('FocusedWindowChanged', asDictionary(state, serial));
    }
}
