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

namespace teskan::framework {
namespace {

// The frame that rejects a call with a JSON string of `text`.
std::string rejection(std::string_view text) {
    return frame_of(protocol::frame_rejected, json_string(text));
}

// Unknown, spent or foreign: the same answer, and nothing else happens.
void refuse(WebKitURISchemeRequest* request) {
    SchemeResponse response{
        .status = 403, .reason = "Forbidden", .content_type = "text/plain; charset=utf-8", .no_store = true};
    response.body.push_back(body_chunk("refused"));
    finish_scheme_request(request, response);
}

// Answers a call by the response to its POST.
FrameSender request_sender(WebKitURISchemeRequest* request, std::optional<std::string> allow_origin) {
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
    if (!stream) return room == 0; // the engine gives an empty body as none
    std::size_t start = out.size();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) return false;
        if (n == 0) break;
        if (out.size() - start + static_cast<std::size_t>(n) > room) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out.size() > start || room == 0;
}

} // namespace

// --- BytesLane ---

BytesLane::BytesLane(const acl::Authority& authority, std::size_t min_elements, CallDelivery deliver)
    : m_authority(authority), m_min_elements(min_elements), m_deliver(std::move(deliver)) {}

std::uint64_t BytesLane::page_serial(Owner owner) {
    auto [it, added] = m_serials.try_emplace(owner, 0);
    if (added) it->second = m_next_serial++;
    return it->second;
}

void BytesLane::page_gone(const BridgeView& from, bool window_gone) {
    m_calls.drop_owner(&from);
    m_replies.drop_owner(&from);
    if (window_gone) {
        m_serials.erase(&from);
    } else {
        m_serials.insert_or_assign(&from, m_next_serial++);
    }
}

void BytesLane::receive(const BridgeView& from, InvokeMessage message,
                        std::optional<std::string_view> field_text, const acl::Caller& caller,
                        const FrameSender& send) {
    LaneField field;
    if (field_text) {
        Result<LaneField> parsed = parse_lane_field(*field_text);
        if (!parsed) return send(rejection(parsed.error()));
        field = std::move(parsed).value();
    }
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
    if (field.abandon) m_calls.drop(*field.abandon, &from);

    // The access decision is the script message's, for every call; a lane body only brings bytes.
    Result<std::vector<acl::AccessRule>> admitted = m_authority.check(message.command, caller);
    if (!admitted) return send(rejection(admitted.error()));
    if (field.bytes.empty()) {
        ReplyHandle reply = reply_handle(from, caller.page_url, send);
        return m_deliver(CommandCall{std::move(message), std::move(reply), std::move(admitted).value()});
    }
    std::size_t expected = 0;
    for (const auto& [name, size] : field.bytes)
        expected += size;
    std::string token = m_calls.put(
        &from, page_origin(caller.page_url),
        PendingCall{
            std::move(message), std::move(admitted).value(), std::move(field.bytes), expected, {}, false});
    send(frame_of(protocol::frame_token, token));
}

bool BytesLane::shows(Owner owner, std::uint64_t serial) const {
    auto it = m_serials.find(owner);
    return it != m_serials.end() && it->second == serial;
}

ReplyHandle BytesLane::reply_handle(const BridgeView& from, std::string page_url, FrameSender send) {
    return make_reply_handle(&from, page_serial(&from), std::move(page_url), std::move(send));
}

ReplyHandle BytesLane::make_reply_handle(Owner owner, std::uint64_t serial, std::string page_url,
                                         FrameSender send) {
    auto sink = [send](JsonReply answer) {
        send(frame_of(answer.ok ? protocol::frame_resolved : protocol::frame_rejected, answer.json));
    };
    // On the answering thread: the value is written out there; only the holding is the main thread's.
    auto bytes_sink = [weak = weak_from_this(), owner, serial, page_url = std::move(page_url), send,
                       min = m_min_elements](BytesReply reply) {
        reply = inline_small_parts(std::move(reply), min);
        if (reply.parts.empty()) return send(frame_of(protocol::frame_resolved, reply.json));
        std::string token = random_token(lane_token_bytes);
        std::string meta(1, protocol::frame_bytes_reply);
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
    if (!found || (*found)->reading) return refuse(request);
    PendingCall& call = **found;
    call.reading = true;
    auto piece = std::make_shared<Piece>();
    piece->token = std::string(token);
    piece->owner = &from;
    piece->serial = page_serial(&from);
    piece->room = call.expected - call.received.size();
    piece->received = std::move(call.received);
    if (piece->received.capacity() == 0)
        piece->received.reserve(std::min<std::size_t>(call.expected, std::size_t{256} << 20));
    piece->stream = shared_main_ref(webkit_uri_scheme_request_get_http_body(request));
    piece->request = shared_main_ref(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    if (origin) piece->allow_origin = std::string(*origin);
    piece->lane = weak_from_this();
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
    call.reading = false;
    if (!piece.whole) {
        m_calls.drop(piece.token, piece.owner);
        return send(rejection("the call's bytes did not arrive whole"));
    }
    call.received = std::move(piece.received);
    if (call.received.size() < call.expected) return send(std::string(1, protocol::frame_more));
    PendingCall whole = std::move(m_calls.take(piece.token, piece.owner, std::nullopt)).value();
    deliver(std::move(whole), std::move(send), piece.owner, piece.serial);
}

void BytesLane::deliver(PendingCall pending, FrameSender send, Owner owner, std::uint64_t serial) {
    ipc::InvokePayload& payload = pending.message.payload;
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
    m_deliver(CommandCall{std::move(pending.message), std::move(reply), std::move(pending.access)});
}

void BytesLane::give_reply(WebKitURISchemeRequest* request, const BridgeView& from, std::string_view token,
                           std::optional<std::string_view> origin) {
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
    BridgeView* from = bridge_view_of(webkit_uri_scheme_request_get_web_view(request));
    if (!from) return refuse(request);
    from->lane->serve(request, *from);
}

} // namespace teskan::framework
