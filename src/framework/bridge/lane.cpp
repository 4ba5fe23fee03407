/*
 * Carries large byte arrays between pages and commands outside the script messages. A call whose
 * message lists lane members is access-checked like any other, then parked per view as a
 * PendingCall under a random token. The view's LaneAdmission bounds the bytes and calls let in at
 * once; a let-in call's token goes back to the page, which POSTs the bytes in pieces read on a
 * worker thread. When every expected byte is in, the call is delivered with its byte members, and
 * its budget share is freed only when the last copy of its hold dies. Replies with large arrays
 * are held under another token for the page to GET. Ordered commands keep their order through the
 * OrderedGate, and an idle timer gives up calls whose page stopped sending.
 */
#include "framework/bridge/lane.h"

#include "base/json_string.h"
#include "framework/bridge/lane_field.h"
#include "framework/bridge/page_origin.h"
#include "framework/bridge/protocol.h"
#include "framework/bridge/view.h"
#include "framework/main_ref.h"
#include "framework/main_thread.h"
#include "framework/scheme_response.h"
#include "framework/worker.h"

#include <libsoup/soup.h>

#include <algorithm>

namespace teskan::framework {
namespace {

// The frame that rejects a call with a JSON string of `text`.
std::string rejection(std::string_view text) {
    // The text is turned into a JSON string, so the page receives the reason as a parsed string
    // value.
    return frame_of(protocol::frame_rejected, json_string(text));
}

// Unknown, spent or foreign: the same answer, and nothing else happens.
void refuse(WebKitURISchemeRequest* request) {
    // Never cached, and it carries no Origin echo, so a page of another origin cannot read even
    // the refusal.
    SchemeResponse response{
        .status = 403, .reason = "Forbidden", .content_type = "text/plain; charset=utf-8", .no_store = true};
    response.body.push_back(body_chunk("refused"));
    finish_scheme_request(request, response);
}

// Answers a call by the response to its POST.
FrameSender request_sender(WebKitURISchemeRequest* request, std::optional<std::string> allow_origin) {
    // The request is referenced and wrapped so that its last release happens on the main thread.
    // The sender may run on a worker, but each frame is posted and finishes the request on the
    // main thread; every call to the sender finishes the same request.
    auto held = shared_main_ref(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    return [held, allow_origin](std::string frame) {
        post_to_main([held, allow_origin, frame = std::move(frame)]() mutable {
            SchemeResponse response{
                .content_type = "text/plain; charset=utf-8", .no_store = true, .allow_origin = allow_origin};
            response.body.push_back(body_chunk(std::move(frame)));
            finish_scheme_request(held->get(), response);
        });
    };
}

// Appends the whole body to `out`; false when it cannot be read, is empty, or holds more than `room`.
bool read_piece(GInputStream* stream, std::size_t room, std::vector<std::uint8_t>& out) {
    // No stream is a success only when nothing was wanted.
    if (!stream) return room == 0; // the engine gives an empty body as none
    std::size_t start = out.size();
    // Reads in 64 KiB chunks from a buffer on the worker's stack.
    std::uint8_t chunk[1 << 16];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) return false;
        if (n == 0) break;
        // The check comes before the insert, so at most `room` bytes are ever kept. With room 100
        // and two 60-byte chunks, the read fails at the second.
        if (out.size() - start + static_cast<std::size_t>(n) > room) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
    // An empty body fails unless no bytes were wanted.
    return out.size() > start || room == 0;
}

} // namespace

// --- BytesLane ---

BytesLane::BytesLane(const acl::Authority& authority, BridgeConfig limits, CommandCarriages carriages,
                     CallDelivery deliver)
    : m_authority(authority), m_limits(limits), m_carriages(std::move(carriages)),
      m_deliver(std::move(deliver)) {}

BytesLane::~BytesLane() {
    // Stops the ticking; the source's destroy notify frees the weak pointer it carries.
    if (m_idle_watch) g_source_remove(m_idle_watch);
}

// Makes a view's line on first use, with the next serial and a fresh admission for the configured
// budget and open calls. Serials only grow, so a line made after page_gone never matches an old
// serial.
BytesLane::ViewLane& BytesLane::view(Owner owner) {
    auto it = m_views.find(owner);
    if (it == m_views.end())
        it = m_views
                 .emplace(owner,
                          ViewLane{m_next_serial++,
                                   LaneAdmission({m_limits.lane_budget_bytes, m_limits.lane_open_calls}),
                                   {},
                                   0})
                 .first;
    return it->second;
}

// Lets late work, such as a posted reply or release, tell whether the page it began for is still
// the one shown.
bool BytesLane::shows(Owner owner, std::uint64_t serial) const {
    auto it = m_views.find(owner);
    return it != m_views.end() && it->second.serial == serial;
}

// Gate places reserved by calls still waiting for bytes are dropped, so ordered calls behind them
// are not stuck. With window_gone false, as on a commit, a new line with a new serial is made at
// once; with true, none remains.
void BytesLane::page_gone(const BridgeView& from, bool window_gone) {
    if (auto it = m_views.find(&from); it != m_views.end()) {
        // Their page will never send the bytes: the calls behind them go on.
        for (const auto& [id, token] : it->second.tokens)
            if (Result<PendingCall*, LaneRefusal> call = m_calls.find(token, &from, std::nullopt);
                call && (*call)->place)
                m_gate.drop(*(*call)->place);
        m_views.erase(it);
    }
    m_calls.drop_owner(&from);
    m_replies.drop_owner(&from);
    std::erase_if(m_stalled, [&from](const auto& given_up) { return given_up.second == &from; });
    if (!window_gone) view(&from);
}

void BytesLane::receive(const BridgeView& from, InvokeMessage message,
                        std::optional<std::string_view> field_text, const acl::Caller& caller,
                        const FrameSender& send) {
    // Without a lane field, the field has no reply, no abandon and no bytes, and the call goes the
    // plain way.
    LaneField field;
    if (field_text) {
        Result<LaneField> parsed = parse_lane_field(*field_text);
        if (!parsed) return send(rejection(parsed.error()));
        field = std::move(parsed).value();
    }
    // The page asks for a held bytes reply as whole JSON text instead of fetching its bytes. The
    // reply is taken out, so its token cannot be used again.
    if (field.reply) {
        Result<HeldReply, LaneRefusal> held = m_replies.take(*field.reply, &from, std::nullopt);
        if (!held) return send(rejection("the reply is no longer held"));
        // Writing 40 MiB as numbers is no work for the main thread.
        run_in_worker([held = std::move(held).value(), send] {
            std::string frame(1, protocol::frame_resolved);
            append_bytes_reply_json(frame, *held);
            send(std::move(frame));
        });
        return;
    }
    // The lane call this JSON call replaces gives it its place in the order.
    std::optional<OrderedGate::Place> place;
    // The abandoned call's place is kept only when this message brings no bytes, so the JSON call
    // takes over its spot in the order. If it brings bytes, the place is dropped and take_bytes
    // reserves a new one.
    if (field.abandon) place = give_up(&from, *field.abandon, field.bytes.empty());

    // The access decision is the script message's, for every call; a lane body only brings bytes.
    Result<std::vector<acl::AccessRule>> admitted = m_authority.check(message.command, caller);
    if (!admitted) {
        // A refused call still gives up its reserved place, or the ordered calls behind it would
        // wait forever.
        if (place) m_gate.drop(*place);
        return send(rejection(admitted.error()));
    }
    // Lane members named: the call is parked until its bytes arrive.
    if (!field.bytes.empty())
        return take_bytes(from, std::move(message), std::move(admitted).value(), std::move(field.bytes),
                          caller, send);
    CommandCall call{std::move(message), reply_handle(from, caller.page_url, send),
                     std::move(admitted).value()};
    // A call that replaces no lane call goes to forward, which applies the order for ordered
    // commands only.
    if (!place) return forward(std::move(call));
    const std::size_t weight = call.message.payload.data.size();
    m_gate.fill(
        *place, [deliver = m_deliver, call = std::move(call)]() mutable { deliver(std::move(call)); },
        weight);
}

void BytesLane::forward(CommandCall call) {
    auto carriage = m_carriages.find(call.message.command);
    // An unknown or unordered command is delivered at once.
    if (carriage == m_carriages.end() || !carriage->second.ordered) return m_deliver(std::move(call));
    // Behind a call whose bytes are on their way the call waits its turn, within a bound.
    const std::size_t weight = call.message.payload.data.size();
    // The bound applies only while the gate holds something; an empty gate passes the call at
    // once, whatever its size.
    if (!m_gate.empty() && m_gate.waiting_weight() + weight > m_limits.ordered_waiting_bytes)
        return call.reply.reject_text("too many calls wait for an earlier call's bytes");
    m_gate.pass([deliver = m_deliver, call = std::move(call)]() mutable { deliver(std::move(call)); },
                weight);
}

void BytesLane::take_bytes(const BridgeView& from, InvokeMessage message, std::vector<acl::AccessRule> access,
                           std::vector<std::pair<std::string, std::size_t>> members,
                           const acl::Caller& caller, const FrameSender& send) {
    // Whatever the page half says, only the commands that take bytes get them this way.
    auto carriage = m_carriages.find(message.command);
    // The check uses the lane's own carriage table, not the message's word.
    if (carriage == m_carriages.end() || !carriage->second.by_lane)
        return send(rejection("Command " + message.command + " does not take bytes by the lane"));
    std::size_t expected = 0;
    for (const auto& [name, size] : members)
        expected += size;
    // A command's own maximum replaces the lane's default per-call limit.
    const std::size_t limit = carriage->second.max_bytes.value_or(m_limits.lane_call_bytes);
    const bool ordered = carriage->second.ordered;
    if (expected > limit) {
        // Refused before any byte is sent, with the text the command gives a payload that large.
        std::string text = carriage->second.too_large.empty()
                               ? "Command " + message.command + " takes at most " + std::to_string(limit) +
                                     " bytes by the lane"
                               : carriage->second.too_large;
        auto refuse_call = [send, text = std::move(text)] { send(rejection(text)); };
        // Even a refusal of an ordered command goes through the gate, so it reaches the page in
        // order with the calls around it.
        if (ordered) return m_gate.pass(std::move(refuse_call));
        return refuse_call();
    }

    ViewLane& lane = view(&from);
    const std::size_t text = message.payload.data.size();
    // The waiting-text bound applies only once calls are waiting, so a call that would be let in
    // at once never meets it here.
    if (lane.admission.waiting_calls() > 0 && lane.waiting_text + text > m_limits.lane_waiting_bytes)
        return send(rejection("too many calls wait for their turn on the lane"));

    const LaneAdmission::Id id = m_next_id++;
    std::optional<OrderedGate::Place> place;
    // Reserved now and filled when the bytes are in, so later ordered calls wait behind this one.
    if (ordered) place = m_gate.reserve();
    PendingCall call{id,  std::move(message), std::move(access), std::move(members), expected, {}, place,
                     send};
    // The token is tied to the view and the page's origin, and later requests carrying it are
    // checked against both.
    std::string token = m_calls.put(&from, page_origin(caller.page_url), std::move(call));
    lane.tokens.emplace(id, token);
    // Within budget, the token goes out now; otherwise the call waits and its text counts against
    // the waiting bound.
    if (lane.admission.enter(id, expected)) return let_in(&from, lane, {id});
    // Backpressure: the page gets its token when earlier calls let go of their bytes.
    (*m_calls.find(token, &from, std::nullopt))->waiting_text = text;
    lane.waiting_text += text;
}

void BytesLane::let_in(Owner owner, ViewLane& lane, const std::vector<LaneAdmission::Id>& ids) {
    // Each id is looked up again, since its call may have been given up meanwhile, and a call
    // already let in is skipped. The token sender is moved out of the call, so it is used once.
    for (LaneAdmission::Id id : ids) {
        auto token = lane.tokens.find(id);
        if (token == lane.tokens.end()) continue;
        Result<PendingCall*, LaneRefusal> found = m_calls.find(token->second, owner, std::nullopt);
        if (!found) continue;
        PendingCall& call = **found;
        if (call.let_in) continue;
        lane.waiting_text -= std::exchange(call.waiting_text, 0);
        call.let_in = true;
        call.active = Clock::now();
        FrameSender send = std::move(call.give_token);
        send(frame_of(protocol::frame_token, token->second));
    }
    // A token is now out, so the idle timer must be running.
    watch_idle();
}

// Takes the call out of the table and the view's line, and its leaving may let waiting calls in.
// Its gate place is returned when keep_place holds, and dropped otherwise.
std::optional<OrderedGate::Place> BytesLane::give_up(Owner owner, const std::string& token, bool keep_place) {
    Result<PendingCall, LaneRefusal> taken = m_calls.take(token, owner, std::nullopt);
    if (!taken) return std::nullopt;
    if (auto it = m_views.find(owner); it != m_views.end()) {
        ViewLane& lane = it->second;
        lane.tokens.erase(taken->id);
        lane.waiting_text -= taken->waiting_text;
        let_in(owner, lane, lane.admission.leave(taken->id));
    }
    if (!taken->place || keep_place) return taken->place;
    m_gate.drop(*taken->place);
    return std::nullopt;
}

// Remembers the token so that a later POST with it gets a rejection that names the reason, not a
// bare refusal. Only the last 64 are kept, and the oldest goes first.
void BytesLane::give_up_idle(Owner owner, const std::string& token) {
    give_up(owner, token);
    constexpr std::size_t remembered = 64;
    if (m_stalled.size() == remembered) m_stalled.pop_front();
    m_stalled.emplace_back(token, owner);
}

void BytesLane::release(Owner owner, std::uint64_t serial, LaneAdmission::Id id) {
    auto it = m_views.find(owner);
    // A page that went meanwhile took its line with it.
    if (it == m_views.end() || it->second.serial != serial) return;
    let_in(owner, it->second, it->second.admission.leave(id));
}

void BytesLane::watch_idle() {
    if (m_idle_watch) return;
    // Ticks at a quarter of the idle limit, but at least every 10 ms. With a 2000 ms limit it
    // ticks every 500 ms, so a stalled call is given up 2000 to 2500 ms after its last activity.
    auto period = std::max<std::chrono::milliseconds::rep>(m_limits.lane_idle.count() / 4, 10);
    // Heap-held weak pointer, so a tick after the lane is gone finds nothing and removes the
    // source.
    auto* weak = new std::weak_ptr<BytesLane>(weak_from_this());
    m_idle_watch = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(period),
        +[](gpointer data) noexcept -> gboolean {
            gboolean keep = G_SOURCE_REMOVE;
            guard_callback([&] {
                if (std::shared_ptr<BytesLane> lane = static_cast<std::weak_ptr<BytesLane>*>(data)->lock())
                    keep = lane->sweep_idle() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            });
            return keep;
        },
        weak, +[](gpointer data) noexcept { delete static_cast<std::weak_ptr<BytesLane>*>(data); });
}

// Only let-in calls count, and a call whose piece is being read is never idle. The result says
// whether any let-in call remains, which keeps the timer running.
bool BytesLane::sweep_idle() {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Owner, std::string>> idle;
    bool open = false;
    for (const auto& [owner, lane] : m_views) {
        for (const auto& [id, token] : lane.tokens) {
            Result<PendingCall*, LaneRefusal> call = m_calls.find(token, owner, std::nullopt);
            if (!call || !(*call)->let_in) continue;
            if (!(*call)->reading && now - (*call)->active >= m_limits.lane_idle) {
                idle.emplace_back(owner, token);
            } else {
                open = true;
            }
        }
    }
    // Its page stopped posting: the call ends here and the calls behind it go on. Those let in by
    // that start the watch again.
    m_idle_watch = open ? m_idle_watch : 0;
    // The watch id was cleared above, before giving up: giving up lets waiting calls in, let_in
    // calls watch_idle, and that must see no watch in order to start a new one.
    for (const auto& [owner, token] : idle)
        give_up_idle(owner, token);
    return open;
}

ReplyHandle BytesLane::reply_handle(const BridgeView& from, std::string page_url, FrameSender send) {
    // The reply is bound to the page shown now, through the view's current serial.
    return make_reply_handle(&from, page_serial(&from), std::move(page_url), std::move(send));
}

ReplyHandle BytesLane::make_reply_handle(Owner owner, std::uint64_t serial, std::string page_url,
                                         FrameSender send) {
    // Plain replies go to the page as one frame, resolved or rejected.
    auto sink = [send](JsonReply answer) {
        send(frame_of(answer.ok ? protocol::frame_resolved : protocol::frame_rejected, answer.json));
    };
    // On the answering thread: the value is written out there; only the holding is the main thread's.
    auto bytes_sink = [weak = weak_from_this(), owner, serial, page_url = std::move(page_url), send,
                       min = m_limits.lane_min_elements](BytesReply reply) {
        // Small parts become number arrays in the text; when no large part is left, the whole
        // reply is one resolved frame.
        reply = inline_small_parts(std::move(reply), min);
        if (reply.parts.empty()) return send(frame_of(protocol::frame_resolved, reply.json));
        std::string token = random_token(lane_token_bytes);
        std::string meta(1, protocol::frame_bytes_reply);
        // Each part is listed as path, offset and size. Parts of 10 and 20 bytes at paths [] and
        // [0] give "p":[[[],0,10],[[0],10,20]]: offsets run over the parts' bytes in order,
        // matching the body give_reply sends.
        meta += "{\"t\":\"" + token + "\",\"p\":[";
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
        auto held = std::make_shared<const BytesReply>(std::move(reply));
        // The reply is held and announced on the main thread, and only if the same page is still
        // shown.
        post_to_main([weak, owner, serial, origin = page_origin(page_url), send, token = std::move(token),
                      meta = std::move(meta), held]() mutable {
            std::shared_ptr<BytesLane> lane = weak.lock();
            // A page that went away meanwhile gets nothing; its promise went with it.
            if (!lane || !lane->shows(owner, serial)) return;
            lane->m_replies.put(std::move(token), owner, std::move(origin), std::move(held));
            send(std::move(meta));
        });
    };
    return ReplyHandle(std::move(sink), std::move(bytes_sink));
}

void BytesLane::serve(WebKitURISchemeRequest* request, const BridgeView& from) {
    const char* path_text = webkit_uri_scheme_request_get_path(request);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = path_text ? path_text : "";
    std::string_view method = method_text ? method_text : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::optional<std::string_view> origin;
    if (origin_header) origin = origin_header;

    // Strips the lane prefix that Bridge::serves matched, then dispatches on method and sub-path.
    path.remove_prefix(std::min(path.size(), protocol::lane_path.size()));
    if (method == "POST" && path.starts_with(protocol::lane_call))
        return take_piece(request, from, path.substr(protocol::lane_call.size()), origin);
    if (method == "GET" && path.starts_with(protocol::lane_reply))
        return give_reply(request, from, path.substr(protocol::lane_reply.size()), origin);
    refuse(request);
}

// One piece in the reading: the bytes so far travel with it and come back to the call.
struct BytesLane::Piece {
    std::string token;
    Owner owner;
    std::uint64_t serial;
    std::size_t room;
    std::vector<std::uint8_t> received;
    bool whole = false;
    std::shared_ptr<MainRef<GInputStream>> stream;
    std::shared_ptr<MainRef<WebKitURISchemeRequest>> request;
    std::optional<std::string> allow_origin; // the request's own Origin, for a call from another origin
    std::weak_ptr<BytesLane> lane;
};

void BytesLane::take_piece(WebKitURISchemeRequest* request, const BridgeView& from, std::string_view token,
                           std::optional<std::string_view> origin) {
    Result<PendingCall*, LaneRefusal> found = m_calls.find(token, &from, origin);
    // An unknown token may be one the idle sweep gave up. If it was this view's, the page is told
    // why, once, and the token is forgotten.
    if (!found && found.error() == LaneRefusal::Unknown) {
        auto stalled = std::find_if(m_stalled.begin(), m_stalled.end(),
                                    [&](const auto& given_up) { return given_up.first == token; });
        if (stalled != m_stalled.end() && stalled->second == &from) {
            m_stalled.erase(stalled);
            return request_sender(request, origin ? std::optional<std::string>(*origin) : std::nullopt)(
                rejection("the call was given up: its bytes stopped arriving"));
        }
    }
    // A call not yet let in, or with a piece already being read, is refused, so each call has at
    // most one piece in reading.
    if (!found || !(*found)->let_in || (*found)->reading) return refuse(request);
    PendingCall& call = **found;
    call.reading = true;
    auto piece = std::make_shared<Piece>();
    piece->token = std::string(token);
    piece->owner = &from;
    piece->serial = page_serial(&from);
    // A piece larger than any page half sends is not read past its size.
    piece->room = std::min(call.expected - call.received.size(), protocol::lane_piece_bytes);
    piece->received = std::move(call.received);
    // The first piece reserves the whole call's size so later pieces append without reallocating.
    if (piece->received.capacity() == 0) piece->received.reserve(call.expected);
    piece->stream = shared_main_ref(webkit_uri_scheme_request_get_http_body(request));
    piece->request = shared_main_ref(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    if (origin) piece->allow_origin = std::string(*origin);
    piece->lane = weak_from_this();
    // Reading the body can block, so it runs on a worker. The piece owns the bytes in the meantime
    // and brings them back to the main thread; if the lane is gone by then, the result is dropped.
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
    // The piece's answer now goes by this request, and the activity time restarts the idle clock.
    call.reading = false;
    call.active = Clock::now();
    if (!piece.whole) {
        // A short, long or failed piece ends the call and gives up its place in the line and in
        // the gate.
        give_up(piece.owner, piece.token);
        return send(rejection("the call's bytes did not arrive whole"));
    }
    // The bytes go back into the call so that the next piece continues them.
    call.received = std::move(piece.received);
    // frame_more asks the page for its next piece.
    if (call.received.size() < call.expected) return send(std::string(1, protocol::frame_more));
    // The find at the top of this function succeeded on the main thread with nothing in between,
    // so the take finds the same call.
    PendingCall whole = std::move(m_calls.take(piece.token, piece.owner, std::nullopt)).value();
    deliver(std::move(whole), std::move(send), piece.owner, piece.serial);
}

void BytesLane::deliver(PendingCall pending, FrameSender send, Owner owner, std::uint64_t serial) {
    // The call's token leaves the line now, but its budget share stays held until the hold below
    // is released.
    if (auto lane = m_views.find(owner); lane != m_views.end()) lane->second.tokens.erase(pending.id);
    ipc::InvokePayload& payload = pending.message.payload;
    // One member takes the whole buffer without copying. Several are cut from it in order: members
    // a:3 and b:5 over 8 bytes get bytes 0 to 2 and 3 to 7, and the buffer is then freed.
    if (pending.members.size() == 1) {
        payload.byte_members.emplace_back(std::move(pending.members[0].first), std::move(pending.received));
    } else {
        auto at = pending.received.begin();
        for (auto& [name, size] : pending.members) {
            payload.byte_members.emplace_back(std::move(name), std::vector<std::uint8_t>(at, at + size));
            at += static_cast<std::ptrdiff_t>(size);
        }
        std::vector<std::uint8_t>().swap(pending.received);
    }
    // The page's own URL, not the request's header: a same-origin request carries none.
    ReplyHandle reply = make_reply_handle(owner, serial, pending.message.webview.page_url(), std::move(send));
    // The call keeps its share of the view's budget until its last copy is gone, wherever that is.
    auto hold = std::shared_ptr<const void>(
        nullptr, [weak = weak_from_this(), owner, serial, id = pending.id](const void*) {
            // Runs when the last copy of the hold dies, on whatever thread that is; the release is
            // posted to the main thread and ignored if the lane or that page's line is gone.
            post_to_main([weak, owner, serial, id] {
                if (std::shared_ptr<BytesLane> lane = weak.lock()) lane->release(owner, serial, id);
            });
        });
    CommandCall call{std::move(pending.message), std::move(reply), std::move(pending.access),
                     std::move(hold)};
    // Ordered calls fill the place reserved in take_bytes, and the gate runs them in their turn.
    if (!pending.place) return m_deliver(std::move(call));
    m_gate.fill(*pending.place,
                [deliver = m_deliver, call = std::move(call)]() mutable { deliver(std::move(call)); });
}

void BytesLane::give_reply(WebKitURISchemeRequest* request, const BridgeView& from, std::string_view token,
                           std::optional<std::string_view> origin) {
    // Taking the reply out means each reply token is served once.
    Result<HeldReply, LaneRefusal> taken = m_replies.take(token, &from, origin);
    if (!taken) return refuse(request);
    HeldReply held = std::move(taken).value();
    SchemeResponse response{.content_type = "application/octet-stream", .no_store = true};
    if (origin) response.allow_origin = std::string(*origin);
    for (const BytesReply::Part& part : held->parts) {
        // The body is the reply's own bytes; the stream keeps the reply alive until it is read.
        auto* keep = new HeldReply(held);
        response.body.emplace_back(g_bytes_new_with_free_func(
            part.bytes.data(), part.bytes.size(),
            +[](gpointer data) noexcept { delete static_cast<HeldReply*>(data); }, keep));
    }
    finish_scheme_request(request, response);
}

void serve_lane_request(WebKitURISchemeRequest* request) {
    // Lane requests carry no window, so the side is found through the web view the request came
    // from.
    BridgeView* from = bridge_view_of(webkit_uri_scheme_request_get_web_view(request));
    if (!from) return refuse(request);
    from->lane->serve(request, *from);
}

} // namespace teskan::framework
