// The entry GNOME Shell 45 and later load (ES modules only). Written for
// them and not run here: the machines this project is tested on have GNOME
// Shell 43, which loads shell-43/extension.js over the same core.

import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {FocusedWindowService} from './focusedWindow.js';

export default class FocusedWindowExtension extends Extension {
    enable() {
        this._service = new FocusedWindowService(global.display, Shell.WindowTracker.get_default());
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
