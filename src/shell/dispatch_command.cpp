#include "shell/dispatch_command.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app_lock/app_lock_tasks.h"
#include "base/panic.h"
#include "config/native_commands.h"
#include "framework/configuration.h"
#include "framework/ipc/args.h"
#include "queue/queue.h"
#include "runtime/runtime.h"
#include "shell/queue_bytes_replies.h"
#include "shell/queue_worker.h"

#include <memory>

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

void queue_get(CommandCall& call) {
    auto key = ipc::required_string(call.message.payload, "queue_get", "key");
    if (!key) return call.reply.reject_text(key.error());
    auto entry = queue::queue_get(identifier_of(call), *key);
    if (!entry) return call.reply.reject_text(entry.error());
    if (!*entry) return call.reply.resolve("null");
    call.reply.resolve_bytes(entry_bytes_reply(std::move(**entry)));
}

void queue_list(CommandCall& call) {
    auto kind = ipc::optional_string(call.message.payload, "queue_list", "kind");
    if (!kind) return call.reply.reject_text(kind.error());
    auto listed = queue::queue_list(identifier_of(call), *kind);
    if (!listed) return call.reply.reject_text(listed.error());
    call.reply.resolve_bytes(list_bytes_reply(std::move(listed).value()));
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

struct Handler {
    // Answered by the dispatcher with what it returns ...
    JsonReply (*answer)(const CommandCall&) = nullptr;
    // ... or answering the call itself: a task that answers when it ends, or a reply whose byte
    // arrays may travel apart from its text.
    void (*hand_over)(CommandCall&) = nullptr;
    // The queue's commands run on the queue's own thread, in the order they arrive: their file work,
    // decoding and encoding (a payload may be 40 MiB) stay off the main thread.
    bool on_queue_worker = false;
};

// A native command without a case here is a -Wswitch warning, which the test build makes an error.
Handler handler_of(config::NativeCommand command) {
    using config::NativeCommand;
    switch (command) {
    case NativeCommand::server_url:
        return {server_url, nullptr};
    case NativeCommand::native_capabilities:
        return {native_capabilities, nullptr};
    case NativeCommand::report_probe:
        return {report_probe, nullptr};
    case NativeCommand::queue_put:
        return {queue_put, nullptr, true};
    case NativeCommand::queue_get:
        return {nullptr, queue_get, true};
    case NativeCommand::queue_list:
        return {nullptr, queue_list, true};
    case NativeCommand::queue_remove:
        return {queue_remove, nullptr, true};
    case NativeCommand::queue_stats:
        return {queue_stats, nullptr, true};
    case NativeCommand::queue_location:
        return {queue_location, nullptr, true};
    case NativeCommand::app_lock_status:
        return {nullptr, app_lock_status};
    case NativeCommand::app_lock_authenticate:
        return {nullptr, app_lock_authenticate};
    }
    return {};
}

std::optional<Handler> handler_for(std::string_view name) {
    const config::NativeCommandEntry* entry = config::find_native_command(name);
    if (!entry) return std::nullopt;
    return handler_of(entry->command);
}

} // namespace

bool dispatch_command(CommandCall call) {
    std::optional<Handler> handler = handler_for(call.message.command);
    if (!handler) return false;
    auto run = [answer = handler->answer, hand_over = handler->hand_over](CommandCall& taken) {
        if (answer)
            taken.reply.send(answer(taken));
        else
            hand_over(taken);
    };
    if (!handler->on_queue_worker) {
        run(call);
        return true;
    }
    QueueWorker::shared().run([call = std::make_shared<CommandCall>(std::move(call)), run] { run(*call); });
    return true;
}

framework::CommandCarriages command_carriages() {
    framework::CommandCarriages carriages;
    // What runs on the queue's thread keeps its order up to the page.
    for (const config::NativeCommandEntry& entry : config::native_commands)
        if (handler_of(entry.command).on_queue_worker) carriages[std::string(entry.name)].ordered = true;
    framework::CommandCarriage& put = carriages["queue_put"];
    put.by_lane = true;
    put.max_bytes = queue::max_payload_bytes;
    put.too_large = queue::payload_too_large_message;
    return carriages;
}

bool dispatches(std::string_view command) {
    return handler_for(command).has_value();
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
