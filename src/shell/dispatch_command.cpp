#include "shell/dispatch_command.h"

#include <cstdio>
#include <cstdlib>

#include "app_lock/app_lock_tasks.h"
#include "base/panic.h"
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
using framework::ReplyHandle;
namespace ipc = framework::ipc;

// Answers with a command's outcome: an error text rejects as a JSON string, unchanged.
void answer(const ReplyHandle& reply, const Result<void>& done) {
    if (done) {
        reply.resolve("null");
    } else {
        reply.reject_text(done.error());
    }
}

const std::string& identifier_of(const CommandCall& call) {
    return call.message.webview.app().config().identifier;
}

void server_url(CommandCall& call) {
    const ServerUrl* state = call.message.webview.app().state<ServerUrl>();
    if (!state) panic("the server address was not registered at start-up");
    if (state->is_error) {
        call.reply.reject_text(state->text);
    } else {
        call.reply.resolve_text(state->text);
    }
}

void native_capabilities(CommandCall& call) {
    PluginFlags flags; // unregistered or poisoned: all false
    if (LoadedPlugins* plugins = call.message.webview.app().state<LoadedPlugins>()) {
        auto guard = plugins->lock();
        if (!guard.poisoned()) flags = *guard;
    }
    call.reply.resolve(capability_report(flags));
}

void report_probe(CommandCall& call) {
    auto result = ipc::required_string(call.message.payload, "report_probe", "result");
    if (!result) return call.reply.reject_text(result.error());
    std::string line = *result + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // exit() flushes standard output; the call is never answered.
    std::exit(probe_exit_code(*result));
}

void queue_put(CommandCall& call) {
    // One pass over a payload that may be 160 MB of JSON.
    auto args = ipc::decode_args(
        call.message.payload, "queue_put",
        {{"key", ipc::ArgKind::String}, {"kind", ipc::ArgKind::String}, {"payload", ipc::ArgKind::Bytes}});
    if (!args) return call.reply.reject_text(args.error());
    const auto& key = std::get<std::string>((*args)[0]);
    const auto& kind = std::get<std::string>((*args)[1]);
    const auto& bytes = std::get<std::vector<std::uint8_t>>((*args)[2]);
    answer(call.reply, queue::queue_put(identifier_of(call), key, kind, bytes));
}

void queue_get(CommandCall& call) {
    auto key = ipc::required_string(call.message.payload, "queue_get", "key");
    if (!key) return call.reply.reject_text(key.error());
    // The directory is resolved before the key rules apply, so its error wins.
    auto directory = queue::queue_directory(identifier_of(call));
    if (!directory) return call.reply.reject_text(directory.error());
    auto entry = queue::queue_read_entry(*directory, *key);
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

void queue_remove(CommandCall& call) {
    auto key = ipc::required_string(call.message.payload, "queue_remove", "key");
    if (!key) return call.reply.reject_text(key.error());
    answer(call.reply, queue::queue_remove(identifier_of(call), *key));
}

void queue_stats(CommandCall& call) {
    auto stats = queue::queue_stats(identifier_of(call));
    if (!stats) return call.reply.reject_text(stats.error());
    call.reply.resolve(queue::queue_stats_reply(*stats));
}

void queue_location(CommandCall& call) {
    auto location = queue::queue_location(identifier_of(call));
    if (!location) return call.reply.reject_text(location.error());
    call.reply.resolve_text(*location);
}

// The app-lock commands run as detached tasks; they answer the call themselves.
void app_lock_status(CommandCall& call) {
    runtime::Runtime::shared().spawn(
        [reply = std::move(call.reply)]() { return app_lock::app_lock_status(reply); });
}

void app_lock_authenticate(CommandCall& call) {
    runtime::Runtime::shared().spawn(
        [call = std::move(call)]() mutable { return app_lock::app_lock_authenticate(std::move(call)); });
}

enum class Runs { Here, OnQueueWorker };

struct Command {
    std::string_view name;
    void (*run)(CommandCall&);
    // The queue's file work, decoding and encoding (a payload may be 40 MiB) stay off the main thread.
    Runs where = Runs::Here;
};

constexpr Command commands[] = {
    {"server_url", server_url},
    {"native_capabilities", native_capabilities},
    {"report_probe", report_probe},
    {"queue_put", queue_put, Runs::OnQueueWorker},
    {"queue_get", queue_get, Runs::OnQueueWorker},
    {"queue_list", queue_list, Runs::OnQueueWorker},
    {"queue_remove", queue_remove, Runs::OnQueueWorker},
    {"queue_stats", queue_stats, Runs::OnQueueWorker},
    {"queue_location", queue_location},
    {"app_lock_status", app_lock_status},
    {"app_lock_authenticate", app_lock_authenticate},
};

} // namespace

bool dispatch_command(CommandCall call) {
    for (const Command& command : commands) {
        if (command.name != call.message.command) continue;
        if (command.where == Runs::OnQueueWorker) {
            auto shared = std::make_shared<CommandCall>(std::move(call));
            QueueWorker::shared().run([shared, run = command.run] { run(*shared); });
        } else {
            command.run(call);
        }
        return true;
    }
    return false;
}

std::string capability_report(const PluginFlags& flags) {
    auto boolean = [](bool b) { return b ? "true" : "false"; };
    return std::string(R"({"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,)") +
           R"("file_picker":false,"notifications":)" + boolean(flags.notification) + R"(,"save_file":)" +
           boolean(flags.dialog && flags.fs) + R"(,"barcode_scanner":)" + boolean(flags.barcode_scanner) +
           R"(,"biometric":)" + boolean(flags.biometric) + R"(,"app_lock":true})";
}

int probe_exit_code(std::string_view report) {
    if (report.find(R"("__verdict": "VIABLE")") != std::string_view::npos) return 0;
    if (report.find(R"("__verdict":"VIABLE")") != std::string_view::npos) return 0;
    return 1;
}

} // namespace teskan::shell
