// The entry GNOME Shell 43 loads (through its legacy importer, which cannot
// import an ES module): the shared core is imported dynamically. gjs keeps
// the module once imported, so its serial survives disable and enable.
/* exported init */

const {Shell} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

class FocusedWindowExtension {
    constructor(core) {
        this._core = core;
        this._service = null;
        this._pending = null;
    }

    enable() {
        // A disable that comes before the import has finished cancels it.
        const pending = {};
        this._pending = pending;
        import(this._core).then(({FocusedWindowService}) => {
            if (this._pending !== pending)
                return;
            this._pending = null;
            this._service = new FocusedWindowService(global.display, Shell.WindowTracker.get_default());
            this._service.enable();
        }).catch(error => logError(error, 'focused-window@foveal'));
    }

    disable() {
        this._pending = null;
        if (this._service)
            this._service.disable();
        this._service = null;
    }
}

function init() {
    const core = ExtensionUtils.getCurrentExtension().dir.get_child('focusedWindow.js').get_uri();
    return new FocusedWindowExtension(core);
}
