#include "shell/dispatch_command.h"

#include <cstdio>
#include <cstdlib>

#include "app_lock/app_lock_tasks.h"
#include "base/panic.h"
#include "framework/configuration.h"
#include "framework/ipc/args.h"
#include "queue/queue.h"
#include "runtime/runtime.h"

namespace teskan::shell {
namespace {

using framework::CommandCall;
namespace ipc = framework::ipc;

// A command's outcome: an error text rejects as a JSON string, unchanged.
JsonReply null_or_error(const Result<void>& done) {
    return done ? JsonReply::success("null") : JsonReply::failure_text(done.error());
}

const std::string& identifier_of(const CommandCall& call) {
    return call.message.webview.app().config().identifier;
}

JsonReply server_url(const CommandCall& call) {
    const ServerUrl* state = call.message.webview.app().state<ServerUrl>();
    if (!state) panic("the server address was not registered at start-up");
    return state->reply;
}

JsonReply native_capabilities(const CommandCall& call) {
    PluginFlags flags; // unregistered or poisoned: all false
    if (LoadedPlugins* plugins = call.message.webview.app().state<LoadedPlugins>()) {
        auto guard = plugins->lock();
        if (!guard.poisoned()) flags = *guard;
    }
    return JsonReply::success(capability_report(flags));
}

JsonReply report_probe(const CommandCall& call) {
    auto result = ipc::required_string(call.message.payload, "report_probe", "result");
    if (!result) return JsonReply::failure_text(result.error());
    std::string line = *result + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // exit() flushes standard output; the call is never answered.
    std::exit(probe_exit_code(*result));
}

JsonReply queue_put(const CommandCall& call) {
    // One pass over a payload that may be 160 MB of JSON.
    auto args = ipc::decode_args(
        call.message.payload, "queue_put",
        {{"key", ipc::ArgKind::String}, {"kind", ipc::ArgKind::String}, {"payload", ipc::ArgKind::Bytes}});
    if (!args) return JsonReply::failure_text(args.error());
    const auto& key = std::get<std::string>((*args)[0]);
    const auto& kind = std::get<std::string>((*args)[1]);
    const auto& bytes = std::get<std::vector<std::uint8_t>>((*args)[2]);
    return null_or_error(queue::queue_put(identifier_of(call), key, kind, bytes));
}

JsonReply queue_get(const CommandCall& call) {
    auto key = ipc::required_string(call.message.payload, "queue_get", "key");
    if (!key) return JsonReply::failure_text(key.error());
    // The directory is resolved before the key rules apply, so its error wins.
    auto directory = queue::queue_directory(identifier_of(call));
    if (!directory) return JsonReply::failure_text(directory.error());
    auto entry = queue::queue_read_entry(*directory, *key);
    if (!entry) return JsonReply::failure_text(entry.error());
    return JsonReply::success(queue::queue_get_json(*entry));
}

JsonReply queue_list(const CommandCall& call) {
    auto kind = ipc::optional_string(call.message.payload, "queue_list", "kind");
    if (!kind) return JsonReply::failure_text(kind.error());
    return queue::queue_list_reply(queue::queue_list(identifier_of(call), *kind));
}

JsonReply queue_remove(const CommandCall& call) {
    auto key = ipc::required_string(call.message.payload, "queue_remove", "key");
    if (!key) return JsonReply::failure_text(key.error());
    return null_or_error(queue::queue_remove(identifier_of(call), *key));
}

JsonReply queue_stats(const CommandCall& call) {
    auto stats = queue::queue_stats(identifier_of(call));
    if (!stats) return JsonReply::failure_text(stats.error());
    return JsonReply::success(queue::queue_stats_reply(*stats));
}

JsonReply queue_location(const CommandCall& call) {
    auto location = queue::queue_location(identifier_of(call));
    if (!location) return JsonReply::failure_text(location.error());
    return JsonReply::success_text(*location);
}

// The app-lock commands run as detached tasks on the shared runtime and are answered when their task
// ends. The lambda that makes a task, with the call it holds, lives until the task ends.
void app_lock_status(CommandCall& call) {
    runtime::Runtime::shared().spawn([reply = std::move(call.reply)]() -> runtime::Task<void> {
        reply.send(co_await app_lock::app_lock_status());
    });
}

// In the task, after dispatch: the caller first, then `reason`, then the verification.
runtime::Task<JsonReply> checked_authenticate(const CommandCall& call) {
    if (!call.message.webview.belongs_to_webview_window())
        co_return JsonReply::failure_text(framework::not_a_webview_window_message);
    // The reason must be text but is neither shown nor passed on: the tool has no way to show it.
    auto reason = ipc::required_string(call.message.payload, "app_lock_authenticate", "reason");
    if (!reason) co_return JsonReply::failure_text(reason.error());
    co_return co_await app_lock::app_lock_authenticate();
}

void app_lock_authenticate(CommandCall& call) {
    runtime::Runtime::shared().spawn([call = std::move(call)]() -> runtime::Task<void> {
        call.reply.send(co_await checked_authenticate(call));
    });
}

struct Command {
    std::string_view name;
    // Answered here, before the dispatcher returns ...
    JsonReply (*answer)(const CommandCall&);
    // ... or handed over to a task that answers when it ends.
    void (*hand_over)(CommandCall&);
};

constexpr Command commands[] = {
    {"server_url", server_url, nullptr},
    {"native_capabilities", native_capabilities, nullptr},
    {"report_probe", report_probe, nullptr},
    {"queue_put", queue_put, nullptr},
    {"queue_get", queue_get, nullptr},
    {"queue_list", queue_list, nullptr},
    {"queue_remove", queue_remove, nullptr},
    {"queue_stats", queue_stats, nullptr},
    {"queue_location", queue_location, nullptr},
    {"app_lock_status", nullptr, app_lock_status},
    {"app_lock_authenticate", nullptr, app_lock_authenticate},
};

} // namespace

bool dispatch_command(CommandCall call) {
    for (const Command& command : commands) {
        if (command.name != call.message.command) continue;
        if (command.answer)
            call.reply.send(command.answer(call));
        else
            command.hand_over(call);
        return true;
    }
    return false;
}

std::string capability_report(const PluginFlags& flags) {
    auto boolean = [](bool b) -> std::string_view { return b ? "true" : "false"; };
    // One buffer and no temporaries: pages ask for this often.
    std::string report;
    report.reserve(224);
    report.append(R"({"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,)")
        .append(R"("file_picker":false,"notifications":)")
        .append(boolean(flags.notification))
        .append(R"(,"save_file":)")
        .append(boolean(flags.dialog && flags.fs))
        .append(R"(,"barcode_scanner":)")
        .append(boolean(flags.barcode_scanner))
        .append(R"(,"biometric":)")
        .append(boolean(flags.biometric))
        .append(R"(,"app_lock":true})");
    return report;
}

int probe_exit_code(std::string_view report) {
    if (report.find(R"("__verdict": "VIABLE")") != std::string_view::npos) return 0;
    if (report.find(R"("__verdict":"VIABLE")") != std::string_view::npos) return 0;
    return 1;
}

} // namespace teskan::shell
