/*
 * Provides the notification plugin: a page script that installs a Notification class on window,
 * and the commands that serve it. The script asks for the permission state once, and each
 * constructed Notification calls notify with its title and non-empty options, firing "show" or
 * "error" from the reply. On the native side, notification_args accepts either an options object
 * or top-level fields, and notify adds the product name and forwards the request to the plugin's
 * NotificationBus. setup opens that bus, so a program with no reachable bus reports the plugin as
 * not started.
 */
#include "framework/plugins/notification_plugin.h"

#include "framework/app.h"
#include "framework/plugins/notification_bus.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugin_commands.h"

namespace teskan::framework::plugins {
namespace {

// permission starts as "default" and changes only when the first query returns or
// requestPermission settles, so a page that reads it earlier sees "default".
constexpr std::string_view page_script = R"js((function () {
  "use strict";
  const bridge = window.__TESKAN__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  let permission = "default";
  // A page that may not ask keeps "default"; the refusal is expected and handled here.
  invoke("plugin:notification|is_permission_granted").then(
    (granted) => {
      if (granted === true) permission = "granted";
      else if (granted === false) permission = "denied";
    },
    () => {}
  );
  const text = (value) => (value === undefined || value === null ? "" : String(value));
  class Notification extends EventTarget {
    #title;
    #body;
    #icon;
    #tag;
    #data;
    #silent;
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      const given = options || {};
      this.#title = String(title);
      this.#body = text(given.body);
      this.#icon = text(given.icon);
      this.#tag = text(given.tag);
      this.#data = given.data === undefined ? null : given.data;
      this.#silent = given.silent === true;
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      const args = { title: this.#title };
      if (this.#body) args.body = this.#body;
      if (this.#icon) args.icon = this.#icon;
      if (this.#silent) args.silent = true;
      invoke("plugin:notification|notify", args).then(
        () => this.#fire("show"),
        () => this.#fire("error")
      );
    }
    // Through dispatchEvent, so that an exception in a handler is reported like any listener's.
    #fire(type) {
      const handler = this["on" + type];
      if (typeof handler === "function") this.addEventListener(type, handler, { once: true });
      this.dispatchEvent(new Event(type));
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    get icon() { return this.#icon; }
    get tag() { return this.#tag; }
    get data() { return this.#data; }
    get silent() { return this.#silent; }
    close() {}
    static get permission() { return permission; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const asked = invoke("plugin:notification|request_permission").then(
        (answer) => (permission = answer === "granted" || answer === "denied" ? answer : "default"),
        () => (permission = "denied")
      );
      if (typeof callback === "function") asked.then(callback);
      return asked;
    }
  }
  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
)js";

// One instance per plugin, shared by the setup and command closures; app_name stays empty until
// setup has run.
struct NotificationState {
    std::string app_name;
    std::shared_ptr<NotificationBus> bus = NotificationBus::create();
};

// Accepts two shapes: {options: {title, body, icon, silent}} or the same members at the top level.
// When options is present, the top-level members are not read.
Result<DesktopNotification> notification_args(const ipc::InvokePayload& payload) {
    constexpr std::string_view command = "notify";
    DesktopNotification out;
    Result<std::optional<Json>> options = optional_member(payload, command, "options");
    if (!options) return Err(std::move(options).error());
    if (*options) {
        const Json& given = **options;
        if (!given.is_object()) {
            return Err(
                invalid_args(command, "options", "invalid type: " + describe(given) + ", expected a map"));
        }
        Result<std::optional<std::string>> title = option_string(given, command, "options", "title");
        if (!title) return Err(std::move(title).error());
        // Inside options a missing title is reported here, because option_string treats every
        // member as optional.
        if (!*title) return Err(invalid_args(command, "options", "missing required member `title`"));
        out.title = std::move(**title);
        Result<std::optional<std::string>> body = option_string(given, command, "options", "body");
        if (!body) return Err(std::move(body).error());
        out.body = body->value_or("");
        Result<std::optional<std::string>> icon = option_string(given, command, "options", "icon");
        if (!icon) return Err(std::move(icon).error());
        out.icon = icon->value_or("");
        Result<std::optional<bool>> silent = option_bool(given, command, "options", "silent");
        if (!silent) return Err(std::move(silent).error());
        out.silent = silent->value_or(false);
        return out;
    }
    Result<std::string> title = ipc::required_string(payload, command, "title");
    if (!title) return Err(std::move(title).error());
    out.title = std::move(title).value();
    Result<std::optional<std::string>> body = ipc::optional_string(payload, command, "body");
    if (!body) return Err(std::move(body).error());
    out.body = body->value_or("");
    Result<std::optional<std::string>> icon = ipc::optional_string(payload, command, "icon");
    if (!icon) return Err(std::move(icon).error());
    out.icon = icon->value_or("");
    Result<std::optional<bool>> silent = optional_bool(payload, command, "silent");
    if (!silent) return Err(std::move(silent).error());
    out.silent = silent->value_or(false);
    return out;
}

void notify(NotificationState& state, const CommandCall& call) {
    Result<DesktopNotification> notification = notification_args(call.message.payload);
    // Argument errors reject at once, without touching the bus.
    if (!notification) return call.reply.reject_text(notification.error());
    notification->app_name = state.app_name;
    // reply is captured by value because the callback runs later, when the bus answers. Success
    // resolves with null and discards the id.
    state.bus->notify(std::move(notification).value(), [reply = call.reply](Result<std::uint32_t> shown) {
        if (shown) {
            reply.resolve("null");
        } else {
            reply.reject_text(shown.error());
        }
    });
}

} // namespace

Plugin notification_plugin() {
    auto state = std::make_shared<NotificationState>();
    Plugin plugin;
    plugin.name = "notification";
    plugin.page_script = std::string(page_script);
    // The plugin's own configuration value is not read.
    plugin.setup = [state](App& app, const Json&) -> Result<void> {
        state->app_name = app.config().product_name;
        // Without a bus every notification would fail: the plugin is better reported as not started.
        return state->bus->open();
    };
    plugin.commands = [state](CommandCall call) {
        const std::string& command = call.message.command;
        // Permission is always granted: the page script maps true and "granted" to "granted".
        if (command == "is_permission_granted") {
            call.reply.resolve("true");
        } else if (command == "request_permission") {
            call.reply.resolve_text("granted");
        } else if (command == "notify") {
            notify(*state, call);
        } else if (is_one_of(command, notification_commands)) {
            call.reply.reject_text(not_available("notification", command, "on Linux"));
        } else {
            return false;
        }
        return true;
    };
    return plugin;
}

} // namespace teskan::framework::plugins
