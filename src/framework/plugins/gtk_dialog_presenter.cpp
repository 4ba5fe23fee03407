/*
 * Shows GTK message boxes and native file choosers, and reports the outcome of each one through
 * its callback. show_message builds a modal message dialog whose "response" and "destroy" handlers
 * share one heap-allocated Answer, so the first to fire decides and the later one is ignored.
 * choose_files configures a GtkFileChooserNative, keeps it in m_choosers as an OpenChooser, and
 * connects to its response and to its parent's "destroy" signal. close removes the entry,
 * disconnects both handlers, destroys the dialog and only then calls done. The destructor closes
 * the remaining choosers as cancelled, so every pending callback is answered.
 */
#include "framework/gobject_ptr.h"
#include "framework/main_thread.h"
#include "framework/plugins/dialog_presenter.h"

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>

namespace teskan::framework::plugins {
namespace {

// One answer for one dialog, whichever way it goes away first.
template <class Value> struct Answer {
    // Called at most once, through give.
    std::function<void(Value)> done;
    bool answered = false;

    void give(Value value) {
        // Makes a later signal a no-op, such as the "destroy" that follows a response.
        if (answered) return;
        answered = true;
        done(std::move(value));
    }
};

// stat follows symbolic links, so a link to a directory counts as a directory; a missing path
// gives false.
bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

GtkMessageType message_type(const MessageBox& box) {
    // A Yes/No box always gets the question icon, whatever its kind.
    if (box.buttons == MessageButtons::YesNo) return GTK_MESSAGE_QUESTION;
    switch (box.kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

// An empty label picks the mnemonic fallback, such as "_OK".
const char* label_or(const std::string& label, const char* fallback) {
    return label.empty() ? fallback : label.c_str();
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& wanted : filters) {
        GtkFileFilter* filter = gtk_file_filter_new(); // floating: the chooser sinks it
        gtk_file_filter_set_name(filter, wanted.name.c_str());
        for (const std::string& extension : wanted.extensions) {
            // Extensions are given without the dot: "png" becomes "*.png", and "*" stays "*",
            // which matches every name.
            std::string pattern = extension == "*" ? "*" : "*." + extension;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void start_at(GtkFileChooser* chooser, const FileDialog& dialog) {
    // With no default path, the chooser starts wherever GTK puts it.
    if (dialog.default_path.empty()) return;
    if (is_directory(dialog.default_path)) {
        gtk_file_chooser_set_current_folder(chooser, dialog.default_path.c_str());
        return;
    }
    GCharPtr folder(g_path_get_dirname(dialog.default_path.c_str()));
    GCharPtr name(g_path_get_basename(dialog.default_path.c_str()));
    // In Save mode a file path is split: "/home/u/doc.txt" opens in /home/u with "doc.txt" filled
    // in, and a relative path sets only the name. In Open mode only an absolute path preselects
    // the file.
    if (dialog.mode == FileDialog::Save) {
        if (g_path_is_absolute(dialog.default_path.c_str()) && is_directory(folder.get())) {
            gtk_file_chooser_set_current_folder(chooser, folder.get());
        }
        gtk_file_chooser_set_current_name(chooser, name.get());
    } else if (g_path_is_absolute(dialog.default_path.c_str())) {
        gtk_file_chooser_set_filename(chooser, dialog.default_path.c_str());
    }
}

// The list gtk_file_chooser_get_files() hands over holds a reference to each file.
void free_file_list(GSList* files) {
    g_slist_free_full(files, g_object_unref);
}

// A chosen file that has a local path gives that path, and one without a path (g_file_get_path
// returns null) is skipped. An error comes only when every chosen file lacked a path.
Result<std::vector<std::string>> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    std::unique_ptr<GSList, CFree<free_file_list>> files(gtk_file_chooser_get_files(chooser));
    bool remote = false;
    for (GSList* item = files.get(); item; item = item->next) {
        GFile* file = G_FILE(item->data);
        GCharPtr path(g_file_get_path(file));
        if (path) {
            paths.emplace_back(path.get());
        } else {
            remote = true;
        }
    }
    // When local and non-local files are mixed, only the local paths are returned, with no error.
    if (paths.empty() && remote)
        return Err(std::string("the chosen file is not on this machine's file system"));
    return paths;
}

class GtkDialogPresenter final : public DialogPresenter {
  public:
    GtkDialogPresenter() = default;
    GtkDialogPresenter(const GtkDialogPresenter&) = delete;
    GtkDialogPresenter& operator=(const GtkDialogPresenter&) = delete;
    // close erases the entry it is given, so the loop keeps taking the front until the list is
    // empty; each pending done receives an empty list.
    ~GtkDialogPresenter() override {
        while (!m_choosers.empty())
            close(*m_choosers.front(), std::vector<std::string>());
    }

    void show_message(GtkWindow* parent, MessageBox box, std::function<void(bool)> done) override {
        // With DESTROY_WITH_PARENT, the box is destroyed when its parent is, and the "destroy"
        // handler below then answers false.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            message_type(box), GTK_BUTTONS_NONE, "%s", box.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
        switch (box.buttons) {
        case MessageButtons::Ok:
            // Each button set gets a default response, so Enter picks the affirmative button.
            gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(box.ok_label, "_OK"), GTK_RESPONSE_OK);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            break;
        case MessageButtons::OkCancel:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(box.cancel_label, "_Cancel"),
                                  GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(box.ok_label, "_OK"), GTK_RESPONSE_OK);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            break;
        case MessageButtons::YesNo:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(box.cancel_label, "_No"), GTK_RESPONSE_NO);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label_or(box.ok_label, "_Yes"), GTK_RESPONSE_YES);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
            break;
        }
        using BoxAnswer = Answer<bool>;
        // Shared by both handlers below; only the closure of the response handler frees it.
        auto* answer = new BoxAnswer{std::move(done)};
        // The response handler owns the answer; GLib frees it when the dialog is finalized, after
        // "destroy", which answers false for a box that went away with its parent.
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, BoxAnswer* a) noexcept {
                guard_callback([&] {
                    // OK and Yes count as true, and every other response counts as false.
                    a->give(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                    // Destroying the box here emits "destroy", whose give is ignored because
                    // answered is already set.
                    gtk_widget_destroy(GTK_WIDGET(self));
                });
            }),
            answer, +[](gpointer data, GClosure*) noexcept { delete static_cast<BoxAnswer*>(data); },
            GConnectFlags(0));
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, BoxAnswer* a) noexcept {
                             guard_callback([&] { a->give(false); });
                         }),
                         answer);
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void choose_files(GtkWindow* parent, FileDialog dialog,
                      std::function<void(Result<std::vector<std::string>>)> done) override {
        // Save mode takes precedence over directory, so a folder chooser appears only for Open.
        GtkFileChooserAction action = dialog.mode == FileDialog::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory              ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* fallback_title = dialog.mode == FileDialog::Save ? "Save File"
                                     : dialog.directory              ? "Open Folder"
                                                                     : "Open File";
        GObjectPtr<GtkFileChooserNative> native(gtk_file_chooser_native_new(
            dialog.title.empty() ? fallback_title : dialog.title.c_str(), parent, action,
            dialog.mode == FileDialog::Save ? "_Save" : "_Open", "_Cancel"));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native.get()), TRUE);
        // In Save mode the chooser asks before replacing an existing file; multiple selection is
        // offered only in Open mode.
        if (dialog.mode == FileDialog::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (dialog.mode == FileDialog::Open) gtk_file_chooser_set_select_multiple(chooser, dialog.multiple);
        add_filters(chooser, dialog.filters);
        start_at(chooser, dialog);

        // The OpenChooser lives on the heap, so its address stays fixed when m_choosers grows.
        // That address is the data of both signal handlers and the key that close searches for.
        auto* open = m_choosers
                         .emplace_back(std::make_unique<OpenChooser>(
                             OpenChooser{this, std::move(native), parent, std::move(done)}))
                         .get();
        g_signal_connect(open->dialog.get(), "response",
                         G_CALLBACK(+[](GtkNativeDialog* self, gint response, OpenChooser* c) noexcept {
                             guard_callback([&] {
                                 // Accept yields the chosen paths or their error; any other
                                 // response, such as Cancel, yields an empty list rather than an
                                 // error.
                                 if (response == GTK_RESPONSE_ACCEPT) {
                                     c->presenter->close(*c, chosen_paths(GTK_FILE_CHOOSER(self)));
                                 } else {
                                     c->presenter->close(*c, std::vector<std::string>());
                                 }
                             });
                         }),
                         open);
        if (parent) {
            // A chooser whose parent window is destroyed closes as cancelled.
            g_signal_connect(parent, "destroy", G_CALLBACK(+[](GtkWidget*, OpenChooser* c) noexcept {
                                 guard_callback([&] { c->presenter->close(*c, std::vector<std::string>()); });
                             }),
                             open);
        }
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog.get()));
    }

  private:
    using FilesDone = std::function<void(Result<std::vector<std::string>>)>;

    // A file chooser on screen. GTK keeps no reference to a native dialog, so this is its owner until
    // it answers: with the user's response, or as cancelled when its window or the presenter goes
    // first.
    struct OpenChooser {
        GtkDialogPresenter* presenter;
        GObjectPtr<GtkFileChooserNative> dialog;
        GtkWindow* parent; // may be null
        FilesDone done;
    };

    // The chooser must still be in m_choosers. Disconnecting both handlers here keeps a later
    // signal from calling close on it a second time.
    void close(OpenChooser& chooser, Result<std::vector<std::string>> answer) {
        auto it = std::find_if(m_choosers.begin(), m_choosers.end(),
                               [&](const auto& open) { return open.get() == &chooser; });
        // The OpenChooser is moved out before its entry is erased, so it stays alive until done
        // has run.
        std::unique_ptr<OpenChooser> closing = std::move(*it);
        m_choosers.erase(it);
        g_signal_handlers_disconnect_by_data(closing->dialog.get(), closing.get());
        if (closing->parent) g_signal_handlers_disconnect_by_data(closing->parent, closing.get());
        // The entry is gone and the dialog destroyed before done runs, so done can open another
        // chooser without meeting this one.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(closing->dialog.get()));
        closing->done(std::move(answer));
    }

    std::vector<std::unique_ptr<OpenChooser>> m_choosers;
};

} // namespace

// Each call makes a new presenter with its own list of open choosers.
std::shared_ptr<DialogPresenter> gtk_dialog_presenter() {
    return std::make_shared<GtkDialogPresenter>();
}

} // namespace teskan::framework::plugins
