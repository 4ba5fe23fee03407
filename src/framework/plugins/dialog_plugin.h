#pragma once
// The "dialog" plugin: message boxes and file dialogs, shown without blocking the main loop.
//
// Commands (pages call "plugin:dialog|<command>"):
//   message  {message: string, title?: string, kind?: "info"|"warning"|"error", okLabel?: string}
//            Answers null once the box is closed.
//   ask      The same, with Yes and No buttons (okLabel and cancelLabel rename them). Answers true
//            for Yes, false otherwise.
//   confirm  The same, with OK and Cancel buttons. Answers true for OK, false otherwise.
//   save     {title?, defaultPath?, filters?: [{name, extensions: [string]}]}, or the same object as
//            the member "options". Answers the chosen path, or null when cancelled, and adds the path
//            to the fs plugin's scope so that the page can write the file the user chose.
//   open     As save, plus multiple?: boolean and directory?: boolean. Answers the chosen path (an
//            array of paths with multiple), or null when cancelled. Adds nothing to the scope.
// A box without a title is titled with the application's product name.
//
// Page script: window.alert(text) goes to "message", fire and forget; a refused call shows nothing.

#include "framework/plugin.h"
#include "framework/plugins/dialog_presenter.h"
#include "framework/plugins/fs_scope.h"

#include <memory>

namespace teskan::framework::plugins {

// GTK dialogs; saved paths go to shared_fs_scope().
Plugin dialog_plugin();
Plugin dialog_plugin(std::shared_ptr<FsScope> scope, std::shared_ptr<DialogPresenter> presenter);

} // namespace teskan::framework::plugins
