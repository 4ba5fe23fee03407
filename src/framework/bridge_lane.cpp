/*
 * Carries large byte arrays of calls and replies on the private scheme, apart from the JSON script
 * messages. The page half, built from the template by lane_script, takes the byte arrays out of a
 * call's arguments, posts the rest with a lane field, then POSTs the bytes in pieces under the
 * token it is answered with. BytesLane keeps pending calls and held replies by token and window,
 * reads each piece on a worker thread and routes the whole call on the main thread. A window's
 * serial, renewed on each committed load, keeps answers from reaching a later page.
 */
#include "framework/bridge_lane.h"

#include "base/json_string.h"
#include "framework/acl/manifest.h"
#include "framework/app_internal.h"
#include "framework/gobject_ptr.h"
#include "framework/main_thread.h"
#include "framework/private_scheme.h"

#include <libsoup/soup.h>

namespace teskan::framework {
namespace {

// Inside the bridge script's function: uses its key, post, stringify, parse and messageOf. The
// references it needs are taken before any page script runs, as the rest of the page half does.
constexpr std::string_view lane_template = R"js(
  const fetchNative = window.fetch.bind(window);
  const Bytes = Uint8Array;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const createObject = Object.create;
  const apply = Reflect.apply;
  const responseText = Response.prototype.text;
  const responseBuffer = Response.prototype.arrayBuffer;
  const laneMin = @MIN@;
  const laneUrl = @URL@;
  const laneChunk = @CHUNK@;
  // Set once the page could not reach the lane (its policy, say): JSON from then on.
  let laneBlocked = false;
  // The array's bytes when every element is an integer 0..255; null otherwise.
  function bytesOf(array) {
    const length = array.length;
    const bytes = new Bytes(length);
    for (let i = 0; i < length; i++) {
      const value = array[i];
      if (typeof value !== "number" || (value & 255) !== value) return null;
      bytes[i] = value;
    }
    return bytes;
  }
  // The call's large byte arrays, taken out of its arguments; null when it has none.
  function laneOf(name, args) {
    if (laneBlocked || args === null || typeof args !== "object" || isArray(args) ||
        args instanceof ArrayBuffer || ArrayBuffer.isView(args) || typeof args.toJSON === "function" ||
        (name.length > 7 && name.slice(0, 7) === "plugin:")) {
      return null;
    }
    const names = keysOf(args);
    let taken = null;
    for (let i = 0; i < names.length; i++) {
      const value = args[names[i]];
      if (!isArray(value) || value.length < laneMin || typeof value.toJSON === "function") continue;
      const bytes = bytesOf(value);
      if (bytes !== null) (taken || (taken = createObject(null)))[names[i]] = bytes;
    }
    if (taken === null) return null;
    const rest = createObject(null);
    const sizes = [];
    let total = 0;
    for (let i = 0; i < names.length; i++) {
      const bytes = taken[names[i]];
      if (bytes === undefined) {
        rest[names[i]] = args[names[i]];
      } else {
        sizes.push([names[i], bytes.length]);
        total += bytes.length;
      }
    }
    let body = taken[sizes[0][0]];
    if (sizes.length > 1) {
      body = new Bytes(total);
      for (let i = 0, at = 0; i < sizes.length; at += sizes[i][1], i++) body.set(taken[sizes[i][0]], at);
    }
    return { rest, body, field: stringify({ bytes: sizes }) };
  }
  function plainArray(bytes) {
    const array = new Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) array[i] = bytes[i];
    return array;
  }
  function settle(reply) {
    if (typeof reply !== "string") return new Promise(() => {});
    const code = reply.charCodeAt(0);
    const value = parse(reply.slice(1));
    if (code === 49) return value;
    if (code === 50) return replyByLane(value);
    throw value;
  }
  function replyByLane(held) {
    const asJson = () => post(messageOf("", {}, undefined, stringify({ reply: held.t }))).then(settle);
    if (laneBlocked) return asJson();
    return fetchNative(laneUrl + "reply/" + held.t).then(
      (response) => (response.ok ? apply(responseBuffer, response, []) : null),
      () => { laneBlocked = true; return null; }
    ).then((buffer) => {
      if (buffer === null) return asJson();
      let value = held.v;
      for (let i = 0; i < held.p.length; i++) {
        const path = held.p[i][0];
        const array = plainArray(new Bytes(buffer, held.p[i][1], held.p[i][2]));
        if (path.length === 0) {
          value = array;
          continue;
        }
        let at = value;
        for (let j = 0; j < path.length - 1; j++) at = at[path[j]];
        at[path[path.length - 1]] = array;
      }
      return value;
    });
  }
  function sendByLane(name, args, options, lane) {
    return post(messageOf(name, lane.rest, options, lane.field)).then((reply) => {
      if (typeof reply !== "string" || reply.charCodeAt(0) !== 84) return settle(reply);
      const token = reply.slice(1);
      const body = lane.body;
      // Piece by piece; "+" asks for the next one, the last one's answer is the call's.
      const sendFrom = (at) => {
        const end = at + laneChunk < body.length ? at + laneChunk : body.length;
        return fetchNative(laneUrl + "call/" + token, {
          method: "POST",
          body: body.subarray(at, end),
          headers: { "Content-Type": "text/plain" },
        }).then(
          (response) => (response.ok ? apply(responseText, response, []) : null),
          () => { laneBlocked = true; return null; }
        ).then((text) => (text === "+" && end < body.length ? sendFrom(end) : text));
      };
      return sendFrom(0).then((text) => {
        if (text !== null) return settle(text);
        return post(messageOf(name, args, options, stringify({ abandon: token }))).then(settle);
      });
    });
  }
)js";

// Each placeholder appears once in the template, so replacing the first occurrence fills it.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
}

// A GObject reference given back on the main thread, wherever its last owner dies.
template <class T> class MainRef {
  public:
    explicit MainRef(T* object) : m_object(object) {} // takes over one reference
    MainRef(const MainRef&) = delete;
    MainRef& operator=(const MainRef&) = delete;
    // When the last owner dies on a worker thread, such as the one that read a piece, the unref is
    // posted so the object is released on the main thread.
    ~MainRef() {
        if (!m_object) return;
        auto release = [object = m_object] { g_object_unref(object); };
        if (is_main_thread()) {
            release();
        } else {
            post_to_main(release);
        }
    }
    T* get() const { return m_object; }

  private:
    T* m_object;
};

// Shared so that the lambdas passed between worker and main thread can all hold the reference; the
// last copy to go decides where the unref runs.
template <class T> std::shared_ptr<MainRef<T>> main_ref(T* object) {
    return std::make_shared<MainRef<T>>(object);
}

// Runs `job` on a thread of GLib's pool; a panic there ends the process, as on the main thread.
void run_in_worker(std::function<void()> job) {
    // The task has no source object or callback and only runs the job; its task data owns the heap
    // copy of the job and deletes it when the task is finalized.
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(
        task, new std::function<void()>(std::move(job)),
        +[](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
    g_task_run_in_thread(
        task, +[](GTask* self, gpointer, gpointer data, GCancellable*) noexcept {
            guard_callback(*static_cast<std::function<void()>*>(data));
            g_task_return_boolean(self, TRUE);
        });
    // The task keeps its own reference while it runs, so this one can go at once.
    g_object_unref(task);
}

// The string moves to the heap and the GBytes owns it, so the text reaches the response stream
// without copying its characters.
GBytesPtr bytes_of_string(std::string text) {
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer data) noexcept { delete static_cast<std::string*>(data); },
        owned));
}

// Finishes a lane request with the chunks as its body; a cross-origin caller is allowed to read it.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
             const std::vector<GBytesPtr>& chunks, const std::optional<std::string>& allow_origin) {
    // Every chunk goes into one memory stream and their sizes are summed, so the response states
    // its exact length.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    gint64 size = 0;
    for (const GBytesPtr& chunk : chunks) {
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), chunk.get());
        size += static_cast<gint64>(g_bytes_get_size(chunk.get()));
    }
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Each token is answered once, so a cached answer for its URL would be wrong.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Set only when the request carried an Origin header, which is echoed back.
    if (allow_origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The frame code and the frame text travel as two chunks, so the text is not copied just to put
// one character before it.
std::vector<GBytesPtr> chunks_of(std::string first, std::optional<std::string> second = std::nullopt) {
    std::vector<GBytesPtr> chunks;
    chunks.push_back(bytes_of_string(std::move(first)));
    if (second) chunks.push_back(bytes_of_string(std::move(*second)));
    return chunks;
}

// Unknown, spent or foreign: the same answer, and nothing else happens.
void refuse(WebKitURISchemeRequest* request) {
    respond(request, 403, "Forbidden", "text/plain; charset=utf-8", chunks_of("refused"), std::nullopt);
}

// Answers a call by the response to its POST.
FrameSender request_sender(WebKitURISchemeRequest* request, std::optional<std::string> allow_origin) {
    // The request is referenced so it outlives this call; the sender may be called on any thread
    // and posts the response to the main thread, where the request is finished.
    auto held = main_ref(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    return [held, allow_origin](char code, std::string text) {
        post_to_main([held, allow_origin, code, text = std::move(text)]() mutable {
            respond(held->get(), 200, "OK", "text/plain; charset=utf-8",
                    chunks_of(std::string(1, code), std::move(text)), allow_origin);
        });
    };
}

// Appends the whole body to `out`; false when it cannot be read, is empty, or holds more than `room`.
bool read_piece(GInputStream* stream, std::size_t room, std::vector<std::uint8_t>& out) {
    if (!stream) return room == 0; // the engine gives an empty body as none
    std::size_t start = out.size();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) return false;
        if (n == 0) break;
        // Checked before inserting, so an oversized body fails without growing the buffer: with
        // room 10, a first read of 16 bytes returns false.
        if (out.size() - start + static_cast<std::size_t>(n) > room) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
    // An empty body passes only when nothing was expected; otherwise a piece must bring at least
    // one byte.
    return out.size() > start || room == 0;
}

// GObject data key on a web view under which the pointer to its WindowParts is kept.
const char* window_parts_key = "teskan-window-parts";

} // namespace

// Accepts only an object whose members are bytes, abandon or reply. Any other member, a wrong
// type, a name listed twice in bytes or sizes adding up past 2^32 makes the whole field malformed.
Result<LaneField> parse_lane_field(std::string_view text) {
    auto malformed = [] { return Err(std::string("the lane field is not of the bridge's form")); };
    acl::Json object = acl::Json::parse(text, nullptr, false);
    if (!object.is_object()) return malformed();
    LaneField field;
    std::size_t total = 0;
    for (const auto& [name, value] : object.items()) {
        if (name == "bytes") {
            if (!value.is_array()) return malformed();
            for (const acl::Json& member : value) {
                if (!member.is_array() || member.size() != 2 || !member[0].is_string() ||
                    !member[1].is_number_unsigned())
                    return malformed();
                std::string key = member[0].get<std::string>();
                std::size_t size = member[1].get<std::size_t>();
                for (const auto& [seen, unused] : field.bytes)
                    if (seen == key) return malformed();
                // No page half sends 4 GiB in one call; a field that says so is not its own.
                if (size > (std::size_t{1} << 32) - total) return malformed();
                // The check above is written as a subtraction so the sum is never formed before it
                // is known to fit: after 3 GiB, an entry of 2 GiB is refused.
                total += size;
                field.bytes.emplace_back(std::move(key), size);
            }
        } else if ((name == "abandon" || name == "reply") && value.is_string()) {
            (name == "abandon" ? field.abandon : field.reply) = value.get<std::string>();
        } else {
            return malformed();
        }
    }
    return field;
}

// Fills the three placeholders: the minimum array length as a page number, the lane's URL as a
// string literal and the size of one piece.
std::string lane_script(std::size_t min_elements) {
    std::string script(lane_template);
    // Past 2^53 the page's numbers are not exact; no array is that long.
    replace_once(script, "@MIN@",
                 min_elements > (std::size_t{1} << 53) ? std::string("Infinity")
                                                       : std::to_string(min_elements));
    // json_string quotes the URL so it lands in the script as a string literal.
    replace_once(script, "@URL@", json_string(std::string(private_scheme_origin) + std::string(lane_path)));
    replace_once(script, "@CHUNK@", std::to_string(lane_chunk_bytes));
    return script;
}

std::string page_origin(std::string_view url) {
    std::unique_ptr<GUri, CFree<g_uri_unref>> parsed(
        g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    if (!host || !*host) return {};
    std::string scheme = g_uri_get_scheme(parsed.get());
    std::string origin = scheme + "://";
    std::string_view name = host;
    origin += name.find(':') != std::string_view::npos ? "[" + std::string(name) + "]" : std::string(name);
    // -1 when the URL names no port, which the port > 0 test leaves out.
    int port = g_uri_get_port(parsed.get());
    bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (port > 0 && !default_port) origin += ":" + std::to_string(port);
    return origin;
}

// --- BytesLane ---

BytesLane::BytesLane(AppMainThread& main_thread, std::size_t min_elements)
    : m_main_thread(main_thread), m_min_elements(min_elements) {}

// An owner gets its serial the first time it is asked and the same one after, until page_gone
// replaces or erases it; every serial comes from one counter, so a new one never equals an earlier
// one.
std::uint64_t BytesLane::page_serial(Owner owner) {
    auto [it, added] = m_serials.try_emplace(owner, 0);
    if (added) it->second = m_next_serial++;
    return it->second;
}

// Drops the window's pending calls and held replies. After a new load the window gets a fresh
// serial, so reply handles made for the old page fail shows; when the window itself is gone its
// entry is erased.
void BytesLane::page_gone(const WindowParts& from, bool window_gone) {
    m_calls.drop_owner(&from);
    m_replies.drop_owner(&from);
    if (window_gone) {
        m_serials.erase(&from);
    } else {
        m_serials.insert_or_assign(&from, m_next_serial++);
    }
}

// Handles a script message that carries a lane field. A reply field fetches a held reply as JSON,
// which is the page's fallback when its GET failed. A field without bytes is routed as an ordinary
// call. Otherwise the call is checked, parked under a new token and answered with a T frame.
void BytesLane::receive(const WindowParts& from, InvokeMessage message, std::string_view field_text,
                        const acl::Caller& caller, const FrameSender& send) {
    Result<LaneField> field = parse_lane_field(field_text);
    // A field that does not parse rejects the call with the error text as a JSON string.
    if (!field) return send('0', json_string(field.error()));

    if (field->reply) {
        Result<HeldReply, LaneRefusal> held = m_replies.take(*field->reply, &from, std::nullopt);
        if (!held) return send('0', json_string("the reply is no longer held"));
        // Writing 40 MiB as numbers is no work for the main thread.
        run_in_worker([held = std::move(held).value(), send] { send('1', bytes_reply_json(*held)); });
        return;
    }
    // An abandon comes with the whole arguments as JSON, so once the stalled call is dropped the
    // message goes on below as a plain call.
    if (field->abandon) m_calls.drop(*field->abandon, &from);

    if (field->bytes.empty()) {
        CommandCall call{std::move(message), reply_handle(from, caller.page_url, send), {}};
        m_main_thread.route(std::move(call), caller);
        return;
    }
    // The access decision is the script message's, as for every call; the body only brings bytes.
    Result<std::vector<acl::AccessRule>> admitted =
        m_main_thread.shared->authority.check(message.command, caller);
    if (!admitted) return send('0', json_string(admitted.error()));
    // The sum of the field's sizes, at most 2^32 by parse_lane_field; the pieces must add up to it
    // exactly.
    std::size_t expected = 0;
    for (const auto& [name, size] : field->bytes)
        expected += size;
    // Stored with the window and the page's origin; the pending call keeps the message, the
    // granted rules and the names and sizes, with no bytes yet and not reading.
    std::string token = m_calls.put(
        &from, page_origin(caller.page_url),
        PendingCall{
            std::move(message), std::move(admitted).value(), std::move(field->bytes), expected, {}, false});
    send('T', std::move(token));
}

// True only while the window still has the serial a handle was made with, so the same page is
// still showing.
bool BytesLane::shows(Owner owner, std::uint64_t serial) const {
    auto it = m_serials.find(owner);
    return it != m_serials.end() && it->second == serial;
}

// For a call that came by script message: the handle gets the serial of the page showing now.
ReplyHandle BytesLane::reply_handle(const WindowParts& from, std::string page_url, FrameSender send) {
    return make_reply_handle(&from, page_serial(&from), std::move(page_url), std::move(send));
}

ReplyHandle BytesLane::make_reply_handle(Owner owner, std::uint64_t serial, std::string page_url,
                                         FrameSender send) {
    // Plain answers go straight out as frame 1 or 0.
    auto sink = [send](JsonReply answer) { send(answer.ok ? '1' : '0', std::move(answer.json)); };
    // On the answering thread: the value is written out there; only the holding is the main thread's.
    auto bytes_sink = [weak = weak_from_this(), owner, serial, page_url = std::move(page_url), send,
                       min = m_min_elements](BytesReply reply) {
        reply = inline_small_parts(std::move(reply), min);
        // When inline_small_parts leaves no parts, the reply is an ordinary resolved frame.
        if (reply.parts.empty()) return send('1', std::move(reply.json));
        std::string token = random_token(lane_token_bytes);
        // Builds the frame 2 text that the page's replyByLane reads: t is the token, p lists path,
        // offset and length for each part in the order the parts are laid end to end in the GET
        // body, and v is the JSON. Parts of 3 and 5 bytes get offsets 0 and 3.
        std::string meta = "{\"t\":\"" + token + "\",\"p\":[";
        std::size_t offset = 0;
        for (std::size_t i = 0; i < reply.parts.size(); ++i) {
            const BytesReply::Part& part = reply.parts[i];
            meta += (i ? ",[" : "[") + part.path + "," + std::to_string(offset) + "," +
                    std::to_string(part.bytes.size()) + "]";
            offset += part.bytes.size();
        }
        meta += "],\"v\":";
        meta.reserve(meta.size() + reply.json.size() + 1);
        meta += reply.json;
        meta += "}";
        // Shared and const, so the held entry and each body chunk of give_reply keep it alive
        // without copying its bytes.
        auto held = std::make_shared<const BytesReply>(std::move(reply));
        post_to_main([weak, owner, serial, origin = page_origin(page_url), send, token = std::move(token),
                      meta = std::move(meta), held]() mutable {
            // Held weakly: if the lane is gone, the answer is dropped.
            std::shared_ptr<BytesLane> lane = weak.lock();
            // A page that went away meanwhile gets nothing; its promise went with it.
            if (!lane || !lane->shows(owner, serial)) return;
            lane->m_replies.put(std::move(token), owner, std::move(origin), std::move(held));
            // Sent only after the reply is held, so the page's GET cannot come before its token
            // exists.
            send('2', std::move(meta));
        });
    };
    return ReplyHandle(std::move(sink), std::move(bytes_sink));
}

// Dispatches by method and the path after the lane prefix, POST call/<token> or GET reply/<token>,
// and refuses anything else. The Origin header, when there is one, goes on to the token lookup and
// is echoed in the response.
void BytesLane::serve(WebKitURISchemeRequest* request, const WindowParts& from) {
    const char* path_text = webkit_uri_scheme_request_get_path(request);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = path_text ? path_text : "";
    std::string_view method = method_text ? method_text : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::optional<std::string_view> origin;
    if (origin_header) origin = origin_header;

    // Removes the prefix by its length, clamped so a shorter path becomes empty.
    path.remove_prefix(std::min(path.size(), lane_path.size()));
    if (method == "POST" && path.starts_with("call/"))
        return take_piece(request, from, path.substr(5), origin);
    if (method == "GET" && path.starts_with("reply/"))
        return give_reply(request, from, path.substr(6), origin);
    refuse(request);
}

// One piece in the reading: the bytes so far travel with it and come back to the call.
struct BytesLane::Piece {
    std::string token;
    Owner owner;
    std::uint64_t serial;
    // The bytes still allowed for this call: expected minus what earlier pieces brought.
    std::size_t room;
    std::vector<std::uint8_t> received;
    // Set by the worker; false when the read failed, was empty or overflowed room.
    bool whole = false;
    // In MainRef because the worker thread may drop the last reference.
    std::shared_ptr<MainRef<GInputStream>> stream;
    std::shared_ptr<MainRef<WebKitURISchemeRequest>> request;
    std::optional<std::string> allow_origin; // the request's own Origin, for a call from another origin
    std::weak_ptr<BytesLane> lane;
};

void BytesLane::take_piece(WebKitURISchemeRequest* request, const WindowParts& from, std::string_view token,
                           std::optional<std::string_view> origin) {
    // A token that is unknown, foreign or already being read is refused, so at most one piece of a
    // call is read at a time.
    Result<PendingCall*, LaneRefusal> found = m_calls.find(token, &from, origin);
    if (!found || (*found)->reading) return refuse(request);
    PendingCall& call = **found;
    call.reading = true;
    auto piece = std::make_shared<Piece>();
    piece->token = std::string(token);
    piece->owner = &from;
    piece->serial = page_serial(&from);
    piece->room = call.expected - call.received.size();
    // The bytes so far move into the piece for the worker and come back in piece_read.
    piece->received = std::move(call.received);
    if (piece->received.capacity() == 0)
        piece->received.reserve(std::min<std::size_t>(call.expected, std::size_t{256} << 20));
    piece->stream = main_ref(webkit_uri_scheme_request_get_http_body(request));
    piece->request = main_ref(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    if (origin) piece->allow_origin = std::string(*origin);
    piece->lane = weak_from_this();
    // The body is read on a pool thread because reads block; the result goes back to the main
    // thread, where the lane's maps live.
    run_in_worker([piece] {
        piece->whole = read_piece(piece->stream->get(), piece->room, piece->received);
        post_to_main([piece] {
            if (std::shared_ptr<BytesLane> lane = piece->lane.lock()) lane->piece_read(*piece);
        });
    });
}

void BytesLane::piece_read(Piece& piece) {
    Result<PendingCall*, LaneRefusal> found = m_calls.find(piece.token, piece.owner, std::nullopt);
    // The page went, or gave the call up, while the piece was read.
    if (!found) return refuse(piece.request->get());
    FrameSender send = request_sender(piece.request->get(), piece.allow_origin);
    PendingCall& call = **found;
    // Cleared so the page may POST the next piece.
    call.reading = false;
    if (!piece.whole) {
        m_calls.drop(piece.token, piece.owner);
        // A bad piece drops the whole call, and the page gets a rejection as this POST's response.
        return send('0', json_string("the call's bytes did not arrive whole"));
    }
    call.received = std::move(piece.received);
    // When more bytes are expected, '+' asks for the next piece: a call expecting 10 bytes that
    // gets pieces of 4, 4 and 2 answers '+', '+', then the call's reply.
    if (call.received.size() < call.expected) return send('+', "");
    // Taking the call out of the map spends its token once the bytes are whole.
    PendingCall whole = std::move(m_calls.take(piece.token, piece.owner, std::nullopt)).value();
    // The call is answered through the response to its last POST.
    deliver(std::move(whole), std::move(send), piece.owner, piece.serial);
}

void BytesLane::deliver(PendingCall pending, FrameSender send, Owner owner, std::uint64_t serial) {
    ipc::InvokePayload& payload = pending.message.payload;
    // One member keeps the received buffer as it is; several are sliced in the field's order, so
    // sizes 3 and 5 take bytes 0 to 3 and 3 to 8.
    if (pending.members.size() == 1) {
        payload.byte_members.emplace_back(std::move(pending.members[0].first), std::move(pending.received));
    } else {
        auto at = pending.received.begin();
        for (auto& [name, size] : pending.members) {
            payload.byte_members.emplace_back(std::move(name), std::vector<std::uint8_t>(at, at + size));
            at += static_cast<std::ptrdiff_t>(size);
        }
    }
    // The page's own URL, not the request's header: a same-origin request carries none.
    ReplyHandle reply = make_reply_handle(owner, serial, pending.message.webview.page_url(), std::move(send));
    m_main_thread.deliver(
        CommandCall{std::move(pending.message), std::move(reply), std::move(pending.access)});
}

void BytesLane::give_reply(WebKitURISchemeRequest* request, const WindowParts& from, std::string_view token,
                           std::optional<std::string_view> origin) {
    // Taking the reply spends the token: a second GET for it is refused.
    Result<HeldReply, LaneRefusal> taken = m_replies.take(token, &from, origin);
    if (!taken) return refuse(request);
    HeldReply held = std::move(taken).value();
    std::vector<GBytesPtr> chunks;
    for (const BytesReply::Part& part : held->parts) {
        // The body is the reply's own bytes; the stream keeps the reply alive until it is read.
        auto* keep = new HeldReply(held);
        chunks.emplace_back(g_bytes_new_with_free_func(
            part.bytes.data(), part.bytes.size(),
            +[](gpointer data) noexcept { delete static_cast<HeldReply*>(data); }, keep));
    }
    respond(request, 200, "OK", "application/octet-stream", chunks,
            origin ? std::optional<std::string>(std::string(*origin)) : std::nullopt);
}

// --- the window's side ---

void attach_lane(WindowParts& parts) {
    // Lets window_parts_of find these parts from the web view that a lane request names.
    g_object_set_data(G_OBJECT(parts.webview), window_parts_key, &parts);
    g_signal_connect(parts.webview, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, WindowParts* from) noexcept {
                         guard_callback([&] {
                             // A committed load means a new document: the old page's lane state is
                             // dropped and the window gets a new serial.
                             if (event == WEBKIT_LOAD_COMMITTED && from->main_thread->lane)
                                 from->main_thread->lane->page_gone(*from, false);
                         });
                     }),
                     &parts);
    // While the web view is still there: it may be gone by the time the Window object is.
    g_signal_connect(parts.webview, "destroy", G_CALLBACK(+[](GtkWidget*, WindowParts* from) noexcept {
                         guard_callback([&] { detach_lane(*from); });
                     }),
                     &parts);
}

void detach_lane(WindowParts& parts) {
    // Goes on only while the web view still points at these parts, so a second detach, or one for
    // parts already replaced, does nothing.
    if (window_parts_of(parts.webview) != &parts) return;
    g_object_set_data(G_OBJECT(parts.webview), window_parts_key, nullptr);
    if (parts.main_thread->lane) parts.main_thread->lane->page_gone(parts, true);
}

WindowParts* window_parts_of(WebKitWebView* view) {
    return view ? static_cast<WindowParts*>(g_object_get_data(G_OBJECT(view), window_parts_key)) : nullptr;
}

void serve_lane_request(WebKitURISchemeRequest* request) {
    // Lane requests from a web view that is not one of the framework's windows, or that arrive
    // when there is no lane, are refused.
    WindowParts* from = window_parts_of(webkit_uri_scheme_request_get_web_view(request));
    if (!from || !from->main_thread->lane) return refuse(request);
    from->main_thread->lane->serve(request, *from);
}

} // namespace teskan::framework
