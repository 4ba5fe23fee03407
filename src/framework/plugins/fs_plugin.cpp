/*
 * Builds the fs plugin: one command handler closing over a shared FsState, which holds the path
 * scope and the table of open files for every call. Each command parses its arguments, resolves
 * the path through the scope, opens it with open_canonical and answers through call.reply,
 * returning early with a rejection at the first failure. write_file and write take either a JSON
 * payload or a raw bytes payload with the path or resource id in headers. Manifest commands
 * without a handler are rejected; other names make the handler return false.
 */
#include "framework/plugins/fs_plugin.h"

#include "framework/gobject_ptr.h"
#include "framework/plugins/fs_files.h"
#include "framework/plugins/plugin_args.h"

#include <glib.h>

#include <charconv>
#include <span>

namespace teskan::framework::plugins {
namespace {

// Every command the plugin's manifest names; those not handled below are refused, never ignored.
constexpr std::string_view manifest_commands[] = {"close",
                                                  "copy_file",
                                                  "create",
                                                  "exists",
                                                  "fstat",
                                                  "ftruncate",
                                                  "lstat",
                                                  "mkdir",
                                                  "open",
                                                  "read",
                                                  "read_dir",
                                                  "read_file",
                                                  "read_link",
                                                  "read_text_file",
                                                  "read_text_file_lines",
                                                  "read_text_file_lines_next",
                                                  "remove",
                                                  "rename",
                                                  "seek",
                                                  "size",
                                                  "stat",
                                                  "truncate",
                                                  "unwatch",
                                                  "watch",
                                                  "write",
                                                  "write_file",
                                                  "write_text_file"};

// Held by a shared pointer in the handler lambda, so the open files last as long as the handler
// does.
struct FsState {
    std::shared_ptr<FsScope> scope;
    FileTable files;
};

// Views the string's bytes without copying; the span is good only while that string lives
// unchanged, here the call's payload.
std::span<const std::uint8_t> as_bytes(const std::string& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// Absent options become an empty object, so the option_bool lookups find nothing and fall back to
// their defaults; any value that is not an object, an array for example, is refused.
Result<Json> options_object(std::optional<Json> value, std::string_view command) {
    if (!value) return Json::object();
    if (!value->is_object()) {
        return Err(
            invalid_args(command, "options", "invalid type: " + describe(*value) + ", expected a map"));
    }
    return std::move(value).value();
}

// The file contents and the path of a write_file call, in either argument form.
struct WriteFileArgs {
    std::string path;
    std::vector<std::uint8_t> json_data; // the JSON form's bytes
    // True when the contents are the payload's data itself rather than json_data.
    bool bytes_form = false;
    Json options;
};

Result<WriteFileArgs> write_file_args(const ipc::InvokePayload& payload, const Headers& headers) {
    constexpr std::string_view command = "write_file";
    WriteFileArgs args;
    if (payload.kind == ipc::InvokePayload::Bytes) {
        args.bytes_form = true;
        // In the bytes form the payload is the file's contents, so the path and the options travel
        // in headers.
        std::optional<std::string> encoded = header(headers, "path");
        if (!encoded) {
            return Err(invalid_args(
                command, "path",
                "a bytes payload needs the file's path in the header \"path\", percent-encoded"));
        }
        // g_uri_unescape_string returns null on a malformed escape such as "%zz"; GCharPtr frees
        // the decoded copy.
        GCharPtr decoded(g_uri_unescape_string(encoded->c_str(), nullptr));
        if (!decoded)
            return Err(invalid_args(command, "path", "the header \"path\" is not valid percent-encoding"));
        args.path = decoded.get();
        std::optional<std::string> options_text = header(headers, "options");
        std::optional<Json> options;
        if (options_text) {
            Json parsed = Json::parse(*options_text, nullptr, false);
            if (parsed.is_discarded()) {
                return Err(invalid_args(command, "options", "the header \"options\" is not JSON text"));
            }
            // A header holding JSON null counts as no options, the same as a missing header.
            if (!parsed.is_null()) options = std::move(parsed);
        }
        Result<Json> object = options_object(std::move(options), command);
        if (!object) return Err(std::move(object).error());
        args.options = std::move(object).value();
        return args;
    }
    Result<std::string> path = ipc::required_string(payload, command, "path");
    if (!path) return Err(std::move(path).error());
    args.path = std::move(path).value();
    Result<std::vector<std::uint8_t>> data = ipc::byte_array(payload, command, "data");
    if (!data) return Err(std::move(data).error());
    args.json_data = std::move(data).value();
    Result<std::optional<Json>> options = optional_member(payload, command, "options");
    if (!options) return Err(std::move(options).error());
    Result<Json> object = options_object(std::move(options).value(), command);
    if (!object) return Err(std::move(object).error());
    args.options = std::move(object).value();
    return args;
}

void write_file(FsState& state, const CommandCall& call) {
    constexpr std::string_view command = "write_file";
    Result<WriteFileArgs> args = write_file_args(call.message.payload, call.message.headers);
    if (!args) return call.reply.reject_text(args.error());
    Result<std::optional<bool>> append = option_bool(args->options, command, "options", "append");
    if (!append) return call.reply.reject_text(append.error());
    Result<std::optional<bool>> create = option_bool(args->options, command, "options", "create");
    if (!create) return call.reply.reject_text(create.error());
    Result<std::optional<bool>> create_new = option_bool(args->options, command, "options", "createNew");
    if (!create_new) return call.reply.reject_text(create_new.error());

    Result<std::string> path = state.scope->resolve(args->path);
    if (!path) return call.reply.reject_text(path.error());
    OpenOptions open_options;
    open_options.write = true;
    open_options.append = append->value_or(false);
    // Without append the old contents are replaced, so no bytes past the new length remain;
    // open_flags refuses truncate together with append, hence the either-or.
    open_options.truncate = !open_options.append;
    // Creation defaults to on; createNew true turns it into exclusive creation that fails when the
    // file exists.
    open_options.create = create->value_or(true);
    open_options.create_new = create_new->value_or(false);
    Result<UniqueFd> file = open_canonical(*path, open_options);
    if (!file) return call.reply.reject_text(file.error());
    // For the bytes form this views the payload string, which outlives the write below.
    std::span<const std::uint8_t> bytes = args->bytes_form ? as_bytes(call.message.payload.data)
                                                           : std::span<const std::uint8_t>(args->json_data);
    Result<std::size_t> written = write_all(file->get(), bytes);
    // write_all's message names no path, so it is added here.
    if (!written) return call.reply.reject_text("cannot write " + *path + ": " + written.error());
    call.reply.resolve("null");
}

void open_file(FsState& state, const CommandCall& call) {
    constexpr std::string_view command = "open";
    const ipc::InvokePayload& payload = call.message.payload;
    Result<std::string> given = ipc::required_string(payload, command, "path");
    if (!given) return call.reply.reject_text(given.error());
    Result<std::optional<Json>> member = optional_member(payload, command, "options");
    if (!member) return call.reply.reject_text(member.error());
    Result<Json> options = options_object(std::move(member).value(), command);
    if (!options) return call.reply.reject_text(options.error());

    OpenOptions open_options;
    struct Flag {
        std::string_view name;
        bool OpenOptions::*field;
    };
    // Each option name maps to an OpenOptions member pointer; an option that is not given stays
    // false.
    constexpr Flag flags[] = {{"read", &OpenOptions::read},     {"write", &OpenOptions::write},
                              {"append", &OpenOptions::append}, {"truncate", &OpenOptions::truncate},
                              {"create", &OpenOptions::create}, {"createNew", &OpenOptions::create_new}};
    for (const Flag& flag : flags) {
        Result<std::optional<bool>> value = option_bool(*options, command, "options", flag.name);
        if (!value) return call.reply.reject_text(value.error());
        open_options.*flag.field = value->value_or(false);
    }
    // With none of read, write and append given the file opens for reading, so {create: true}
    // alone becomes read with create and open_flags refuses it because create needs write or
    // append.
    if (!open_options.read && !open_options.write && !open_options.append) open_options.read = true;

    Result<std::string> path = state.scope->resolve(*given);
    if (!path) return call.reply.reject_text(path.error());
    Result<UniqueFd> file = open_canonical(*path, open_options);
    if (!file) return call.reply.reject_text(file.error());
    // The answer is the resource id as a bare JSON number; the descriptor's ownership moves into
    // the table, which may close the least recently used file to make room.
    call.reply.resolve(std::to_string(state.files.add(std::move(file).value())));
}

Result<std::uint32_t> rid_argument(const CommandCall& call, std::string_view command) {
    if (call.message.payload.kind == ipc::InvokePayload::Bytes) {
        std::optional<std::string> text = header(call.message.headers, "rid");
        if (!text)
            return Err(
                invalid_args(command, "rid", "a bytes payload needs the resource id in the header \"rid\""));
        std::uint32_t rid = 0;
        // from_chars takes only digits here: a sign, spaces and values above the uint32 range
        // fail, and the end check refuses trailing text such as "3x".
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), rid);
        if (error != std::errc() || end != text->data() + text->size() || text->empty()) {
            return Err(
                invalid_args(command, "rid", "the header \"rid\" is not a resource id: \"" + *text + "\""));
        }
        return rid;
    }
    return required_u32(call.message.payload, command, "rid");
}

std::string not_open(std::uint32_t rid) {
    return "resource id " + std::to_string(rid) + " is not an open file";
}

void write(FsState& state, const CommandCall& call) {
    constexpr std::string_view command = "write";
    Result<std::uint32_t> rid = rid_argument(call, command);
    if (!rid) return call.reply.reject_text(rid.error());
    // Declared outside the branch so the span still points at live storage when write_all runs.
    std::vector<std::uint8_t> json_data;
    std::span<const std::uint8_t> bytes;
    if (call.message.payload.kind == ipc::InvokePayload::Bytes) {
        bytes = as_bytes(call.message.payload.data);
    } else {
        Result<std::vector<std::uint8_t>> data = ipc::byte_array(call.message.payload, command, "data");
        if (!data) return call.reply.reject_text(data.error());
        json_data = std::move(data).value();
        bytes = json_data;
    }
    // get marks the file most recently used and hands out a shared pointer, so a concurrent close
    // cannot shut the descriptor mid-write; a closed or evicted id gives null.
    std::shared_ptr<UniqueFd> file = state.files.get(*rid);
    if (!file) return call.reply.reject_text(not_open(*rid));
    Result<std::size_t> written = write_all(file->get(), bytes);
    if (!written) return call.reply.reject_text(written.error());
    // The count equals the data's length whenever write_all succeeds.
    call.reply.resolve(std::to_string(*written));
}

void close(FsState& state, const CommandCall& call) {
    Result<std::uint32_t> rid = rid_argument(call, "close");
    if (!rid) return call.reply.reject_text(rid.error());
    // An unknown id, one already closed or one evicted from the table is refused alike.
    if (!state.files.close(*rid)) return call.reply.reject_text(not_open(*rid));
    call.reply.resolve("null");
}

} // namespace

// Uses the process-wide scope, the same one the dialog plugin adds saved paths to.
Plugin fs_plugin() {
    return fs_plugin(shared_fs_scope());
}

Plugin fs_plugin(std::shared_ptr<FsScope> scope) {
    auto state = std::make_shared<FsState>();
    state->scope = std::move(scope);
    Plugin plugin;
    plugin.name = "fs";
    // Every copy of the handler shares one state and so one file table.
    plugin.commands = [state](CommandCall call) {
        const std::string& command = call.message.command;
        if (command == "write_file") {
            write_file(*state, call);
        } else if (command == "open") {
            open_file(*state, call);
        } else if (command == "write") {
            write(*state, call);
        } else if (command == "close") {
            close(*state, call);
        } else if (is_one_of(command, manifest_commands)) {
            call.reply.reject_text(not_available(
                "fs", command, "in this build: the fs plugin offers write_file, open, write and close"));
        } else {
            // False marks the command as not handled here; true covers answers and rejections
            // alike.
            return false;
        }
        return true;
    };
    return plugin;
}

} // namespace teskan::framework::plugins
