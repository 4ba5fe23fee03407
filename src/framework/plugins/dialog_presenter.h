#pragma once
// What the dialog plugin shows, and the one thing that shows it. The plugin asks; a presenter puts a
// dialog on screen and answers once, without blocking the main loop. The GTK presenter is the real
// one; tests hand the plugin their own.

#include "base/result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace teskan::framework::plugins {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageBox {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::Info;
    MessageButtons buttons = MessageButtons::Ok;
    std::string ok_label;     // empty: the toolkit's own
    std::string cancel_label; // empty: the toolkit's own
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot: "csv"
};

struct FileDialog {
    enum Mode { Save, Open } mode = Save;
    std::string title;
    // A file or a folder to start from; empty: the toolkit's choice.
    std::string default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;  // Open only
    bool directory = false; // Open only: folders instead of files
};

class DialogPresenter {
  public:
    virtual ~DialogPresenter() = default;
    // Main thread. `parent` may be null. `done` runs once: true when the user accepted (OK or Yes),
    // false for every other way the box went away.
    virtual void show_message(GtkWindow* parent, MessageBox box, std::function<void(bool accepted)> done) = 0;
    // Main thread. `done` runs once with the chosen local paths (empty: cancelled), or why none
    // could be given.
    virtual void choose_files(GtkWindow* parent, FileDialog dialog,
                              std::function<void(Result<std::vector<std::string>>)> done) = 0;
};

// GtkMessageDialog and GtkFileChooserNative.
std::shared_ptr<DialogPresenter> gtk_dialog_presenter();

} // namespace teskan::framework::plugins
