/*
 * Builds the "dialog" plugin. A page script replaces window.alert with a call to the "message"
 * command, and a command handler routes message, ask, confirm, save and open to a DialogPresenter.
 * All closures share one DialogState, which the setup fills with the App and the product name.
 * Argument readers turn the call's payload into a MessageBox or a FileDialog, or reject the call
 * with an argument error. Replies go back as JSON text when the presenter's callback runs, and a
 * saved file's path is added to the file-system scope before it is returned.
 */
#include "framework/plugins/dialog_plugin.h"

#include "base/json_string.h"
#include "framework/app.h"
#include "framework/plugins/plugin_args.h"

namespace teskan::framework::plugins {
namespace {

// Fire and forget: alert() cannot wait for an answer, and a page that may not call "message" gets
// no box and no error in its console.
constexpr std::string_view page_script = R"js((function () {
  "use strict";
  const bridge = window.__TESKAN__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  function alert(message) {
    const text = arguments.length === 0 || message === undefined ? "" : String(message);
    invoke("plugin:dialog|message", { message: text }).catch(() => {});
  }
  Object.defineProperty(window, "alert", { value: alert, writable: true, configurable: true, enumerable: true });
})();
)js";

// Held through a shared_ptr by both the setup closure and the command closure, so the setup's
// changes are seen by every later command.
struct DialogState {
    std::shared_ptr<FsScope> scope;
    std::shared_ptr<DialogPresenter> presenter;
    App* app = nullptr; // set by the setup; the parent of the dialogs
    std::string default_title;

    // Null when setup has not run yet, or when the calling webview's window label matches no
    // window of the app.
    GtkWindow* parent_of(const CommandCall& call) const {
        if (!app) return nullptr;
        Window* window = app->window(call.message.webview.window_label());
        return window ? window->gtk_window() : nullptr;
    }
};

// Reads "message" as required and "title", "kind", "okLabel" and "cancelLabel" as optional. Absent
// strings become empty, and an absent kind leaves the MessageBox default. Example: kind "fatal" is
// refused as an unknown variant, and the error lists the three accepted ones.
Result<MessageBox> message_args(const ipc::InvokePayload& payload, std::string_view command) {
    MessageBox box;
    Result<std::string> message = ipc::required_string(payload, command, "message");
    if (!message) return Err(std::move(message).error());
    box.message = std::move(message).value();
    Result<std::optional<std::string>> title = ipc::optional_string(payload, command, "title");
    if (!title) return Err(std::move(title).error());
    box.title = title->value_or("");
    Result<std::optional<std::string>> kind = ipc::optional_string(payload, command, "kind");
    if (!kind) return Err(std::move(kind).error());
    if (*kind) {
        if (**kind == "info") {
            box.kind = MessageKind::Info;
        } else if (**kind == "warning") {
            box.kind = MessageKind::Warning;
        } else if (**kind == "error") {
            box.kind = MessageKind::Error;
        } else {
            return Err(invalid_args(command, "kind",
                                    "unknown variant " + json_string(**kind) +
                                        ", expected one of \"info\", \"warning\", \"error\""));
        }
    }
    Result<std::optional<std::string>> ok_label = ipc::optional_string(payload, command, "okLabel");
    if (!ok_label) return Err(std::move(ok_label).error());
    box.ok_label = ok_label->value_or("");
    Result<std::optional<std::string>> cancel_label = ipc::optional_string(payload, command, "cancelLabel");
    if (!cancel_label) return Err(std::move(cancel_label).error());
    box.cancel_label = cancel_label->value_or("");
    return box;
}

// Takes its buttons from the command and falls back to the product name for an empty title. The
// reply resolves "true" or "false" for ask and confirm, and "null" for message, whose single
// button has no choice to report.
void show_message(DialogState& state, const CommandCall& call, MessageButtons buttons) {
    const std::string& command = call.message.command;
    Result<MessageBox> box = message_args(call.message.payload, command);
    if (!box) return call.reply.reject_text(box.error());
    box->buttons = buttons;
    if (box->title.empty()) box->title = state.default_title;
    bool answers_choice = buttons != MessageButtons::Ok;
    state.presenter->show_message(state.parent_of(call), std::move(box).value(),
                                  [reply = call.reply, answers_choice](bool accepted) {
                                      reply.resolve(answers_choice ? (accepted ? "true" : "false") : "null");
                                  });
}

// A file dialog's settings: in the member "options" when the call has one, else the arguments
// themselves.
class Settings {
  public:
    // A present "options" that is not an object is refused; otherwise later lookups go either to
    // it or to the arguments themselves.
    static Result<Settings> read(const ipc::InvokePayload& payload, std::string_view command) {
        Result<std::optional<Json>> options = optional_member(payload, command, "options");
        if (!options) return Err(std::move(options).error());
        if (*options && !(*options)->is_object()) {
            return Err(invalid_args(command, "options",
                                    "invalid type: " + describe(**options) + ", expected a map"));
        }
        return Settings(payload, command, std::move(options).value());
    }

    // Inside options, a member set to null counts as missing; without options, the lookup goes
    // through optional_member on the arguments.
    Result<std::optional<Json>> get(std::string_view name) const {
        if (!m_options) return optional_member(m_payload, m_command, name);
        auto it = m_options->find(name);
        if (it == m_options->end() || it->is_null()) return std::optional<Json>();
        return std::optional<Json>(*it);
    }

    Result<std::optional<std::string>> string(std::string_view name) const {
        Result<std::optional<Json>> value = get(name);
        if (!value) return Err(std::move(value).error());
        if (!*value) return std::optional<std::string>();
        if (!(*value)->is_string())
            return Err(refuse(name, "invalid type: " + describe(**value) + ", expected a string"));
        return std::optional<std::string>((*value)->get<std::string>());
    }

    // A missing or null flag reads as false.
    Result<bool> flag(std::string_view name) const {
        Result<std::optional<Json>> value = get(name);
        if (!value) return Err(std::move(value).error());
        if (!*value) return false;
        if (!(*value)->is_boolean())
            return Err(refuse(name, "invalid type: " + describe(**value) + ", expected a boolean"));
        return (*value)->get<bool>();
    }

    // Example: {name: "Images", extensions: ["png", "jpg"]} gives one filter. An item that is not
    // an object, lacks a string name, or holds a non-string extension refuses the whole call, and
    // the error shows that item.
    Result<std::vector<FileFilter>> filters() const {
        std::vector<FileFilter> out;
        Result<std::optional<Json>> value = get("filters");
        if (!value) return Err(std::move(value).error());
        if (!*value) return out;
        const Json& list = **value;
        if (!list.is_array())
            return Err(refuse("filters", "invalid type: " + describe(list) + ", expected a sequence"));
        for (const Json& item : list) {
            // Lookups fall back to item.end() for non-objects, so the single `good` test below
            // covers every shape of item.
            auto name = item.is_object() ? item.find("name") : item.end();
            auto extensions = item.is_object() ? item.find("extensions") : item.end();
            bool good = item.is_object() && name != item.end() && name->is_string() &&
                        extensions != item.end() && extensions->is_array();
            FileFilter filter;
            if (good) {
                filter.name = name->get<std::string>();
                for (const Json& extension : *extensions) {
                    if (!extension.is_string()) {
                        good = false;
                        break;
                    }
                    filter.extensions.push_back(extension.get<std::string>());
                }
            }
            if (!good) {
                return Err(
                    refuse("filters", "each filter must be {name: string, extensions: [string]}, found " +
                                          describe(item)));
            }
            out.push_back(std::move(filter));
        }
        return out;
    }

  private:
    Settings(const ipc::InvokePayload& payload, std::string_view command, std::optional<Json> options)
        : m_payload(payload), m_command(command), m_options(std::move(options)) {}

    // With options, errors are filed under "options" and name the member, as "... in `title`";
    // without options, they name the argument itself.
    std::string refuse(std::string_view name, std::string_view reason) const {
        if (m_options)
            return invalid_args(m_command, "options",
                                std::string(reason) + " in `" + std::string(name) + "`");
        return invalid_args(m_command, name, reason);
    }

    // A reference and a view: a Settings must not outlive the payload and command text it was read
    // from.
    const ipc::InvokePayload& m_payload;
    std::string_view m_command;
    std::optional<Json> m_options;
};

// "multiple" and "directory" are read only for Open; a save dialog keeps FileDialog's defaults for
// them.
Result<FileDialog> file_dialog_args(const ipc::InvokePayload& payload, std::string_view command,
                                    FileDialog::Mode mode) {
    Result<Settings> settings = Settings::read(payload, command);
    if (!settings) return Err(std::move(settings).error());
    FileDialog dialog;
    dialog.mode = mode;
    Result<std::optional<std::string>> title = settings->string("title");
    if (!title) return Err(std::move(title).error());
    dialog.title = title->value_or("");
    Result<std::optional<std::string>> default_path = settings->string("defaultPath");
    if (!default_path) return Err(std::move(default_path).error());
    dialog.default_path = default_path->value_or("");
    Result<std::vector<FileFilter>> filters = settings->filters();
    if (!filters) return Err(std::move(filters).error());
    dialog.filters = std::move(filters).value();
    if (mode == FileDialog::Open) {
        Result<bool> multiple = settings->flag("multiple");
        if (!multiple) return Err(std::move(multiple).error());
        dialog.multiple = *multiple;
        Result<bool> directory = settings->flag("directory");
        if (!directory) return Err(std::move(directory).error());
        dialog.directory = *directory;
    }
    return dialog;
}

// An empty list resolves null. Otherwise only the first path is used: it is added to the scope
// before the reply, and if that fails the call is rejected instead of returning a path the page
// could not write.
void save(DialogState& state, const CommandCall& call) {
    Result<FileDialog> dialog = file_dialog_args(call.message.payload, "save", FileDialog::Save);
    if (!dialog) return call.reply.reject_text(dialog.error());
    state.presenter->choose_files(
        state.parent_of(call), std::move(dialog).value(),
        [reply = call.reply, scope = state.scope](Result<std::vector<std::string>> chosen) {
            if (!chosen) return reply.reject_text(chosen.error());
            if (chosen->empty()) return reply.resolve("null");
            const std::string& path = chosen->front();
            // The user named this file: from now on the page may write it, and nothing else besides.
            Result<void> allowed = scope->allow_file(path);
            if (!allowed) return reply.reject_text("the chosen file cannot be written: " + allowed.error());
            reply.resolve(json_string(path));
        });
}

// `multiple` is copied out before the dialog is moved into the presenter. The reply is null for an
// empty choice, the first path as a JSON string when multiple is false, and otherwise a JSON array
// of all the paths.
void open(DialogState& state, const CommandCall& call) {
    Result<FileDialog> dialog = file_dialog_args(call.message.payload, "open", FileDialog::Open);
    if (!dialog) return call.reply.reject_text(dialog.error());
    bool multiple = dialog->multiple;
    state.presenter->choose_files(state.parent_of(call), std::move(dialog).value(),
                                  [reply = call.reply, multiple](Result<std::vector<std::string>> chosen) {
                                      if (!chosen) return reply.reject_text(chosen.error());
                                      if (chosen->empty()) return reply.resolve("null");
                                      if (!multiple) return reply.resolve(json_string(chosen->front()));
                                      std::string list = "[";
                                      for (const std::string& path : *chosen) {
                                          // A size above 1 means a path already follows the '[',
                                          // so a comma is needed first.
                                          if (list.size() > 1) list += ',';
                                          list += json_string(path);
                                      }
                                      reply.resolve(list + "]");
                                  });
}

} // namespace

// Uses the shared file-system scope and the GTK presenter; the other overload takes both as
// arguments.
Plugin dialog_plugin() {
    return dialog_plugin(shared_fs_scope(), gtk_dialog_presenter());
}

Plugin dialog_plugin(std::shared_ptr<FsScope> scope, std::shared_ptr<DialogPresenter> presenter) {
    auto state = std::make_shared<DialogState>();
    state->scope = std::move(scope);
    state->presenter = std::move(presenter);
    Plugin plugin;
    plugin.name = "dialog";
    plugin.page_script = std::string(page_script);
    // The plugin's configuration section is ignored. Setup only records the app and the default
    // title, so calls made before it get no parent window and an empty default title.
    plugin.setup = [state](App& app, const Json&) -> Result<void> {
        state->app = &app;
        state->default_title = app.config().product_name;
        return {};
    };
    // Returns true for any of the five commands it handles, whether or not their arguments are
    // accepted, and false for any other; the replies come later from the presenter's callbacks or
    // from an immediate rejection.
    plugin.commands = [state](CommandCall call) {
        const std::string& command = call.message.command;
        if (command == "message") {
            show_message(*state, call, MessageButtons::Ok);
        } else if (command == "ask") {
            show_message(*state, call, MessageButtons::YesNo);
        } else if (command == "confirm") {
            show_message(*state, call, MessageButtons::OkCancel);
        } else if (command == "save") {
            save(*state, call);
        } else if (command == "open") {
            open(*state, call);
        } else {
            return false;
        }
        return true;
    };
    return plugin;
}

} // namespace teskan::framework::plugins
