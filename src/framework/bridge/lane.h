#pragma once
// The bridge's bytes lane: large byte arrays travel between a page and the framework as bodies of
// requests on the private scheme, not as JSON text through script messages (160 MB of text for
// 40 MiB, copied across processes and decoded on the main thread). Internal to the framework.
//
// A call. The page half takes every top-level member of the arguments that is an array of at least
// the threshold's length whose elements it can vouch for as integers 0..255 (else the call goes as
// JSON, as always) and posts the rest as a "J" message whose lane field names those members and
// their lengths. The framework checks the key, takes the caller from the script message, makes the
// access decision and answers "T" + a fresh token. The page POSTs the bytes, all members one after
// the other, as text/plain (no preflight from a hosted page) to teskan://localhost/__bridge/call/T,
// in pieces of at most protocol::lane_piece_bytes, each after the last one was answered "+": the engine
// copies a request body on the main thread, and a piece keeps that short. Bytes are taken only for a call in
// flight named by its token, in order and once, up to the length the message declared, and only from the web
// view and origin the call came from; anything else is refused and changes nothing. Each piece is read off
// the main thread; with the last one the call goes on as if the page had sent the arrays as JSON, and its
// answer is the response to that last POST. When the page cannot send a POST (a hosted page's connect-src),
// it sends the call again as JSON naming the abandoned token, and stops using the lane.
//
// A reply. A value with large byte arrays (ReplyHandle::resolve_bytes) is answered
// "2" + {"t":token,"p":[[path,offset,length],...],"v":value}: the page GETs
// teskan://localhost/__bridge/reply/<token>, puts each range of the body at its path in the value as
// a plain array of numbers, and resolves with it. When it cannot fetch, it asks for the reply as
// JSON text instead with a "J" message whose lane field names the token.
//
// Order and bounds. Every call, by whichever channel, passes the access check here. A call of an
// ordered command takes its place when its message arrives, and holds the ordered calls behind it
// until its bytes are whole (OrderedGate). Each web view's lane calls are let in, in the order they
// came, while what they announced fits the view's budget (LaneAdmission); the others get their "T"
// answer when earlier calls let go of their bytes. Only a command that takes the lane gets bytes by
// it, and it announces at most what it takes; more is refused before any byte is sent. A piece is at
// most protocol::lane_piece_bytes. A call whose page sends nothing of its bytes for the idle time is
// given up, and the calls behind it go on.
//
// Tokens die with the page: a page that commits or a window that goes drops what it had in flight.

#include "framework/acl/authority.h"
#include "framework/bridge/bytes_reply.h"
#include "framework/bridge/lane_admission.h"
#include "framework/bridge/lane_tokens.h"
#include "framework/bridge/message.h"
#include "framework/bridge/ordered_gate.h"
#include "framework/bridge/reply_handle.h"
#include "framework/command.h"
#include "framework/configuration.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskan::framework {

struct BridgeView;

// Hands a call the access check admitted to its plugin or handler.
using CallDelivery = std::function<void(CommandCall call)>;

// The lane's state for one application, and the way in of every call: each one, by whichever
// channel, passes the access check here, and its large byte arrays go back by the lane. Main
// thread, except where said.
class BytesLane : public std::enable_shared_from_this<BytesLane> {
  public:
    // `authority` outlives the lane; `deliver` takes each admitted call once its arguments are whole
    // and its turn has come.
    BytesLane(const acl::Authority& authority, BridgeConfig limits, CommandCarriages carriages,
              CallDelivery deliver);
    BytesLane(const BytesLane&) = delete;
    BytesLane& operator=(const BytesLane&) = delete;
    ~BytesLane();

    // A call from `from`, its key checked; `message` as the script message gave it, `field` the lane
    // field of a "J" message.
    void receive(const BridgeView& from, InvokeMessage message, std::optional<std::string_view> field,
                 const acl::Caller& caller, const FrameSender& send);
    // A request on the lane path from the web view of `from`.
    void serve(WebKitURISchemeRequest* request, const BridgeView& from);
    // The page in `from` went away, or the window did: what it had in flight is dropped.
    void page_gone(const BridgeView& from, bool window_gone);

    // Calls waiting for their bytes (or their turn to send them) and replies waiting to be fetched.
    std::size_t calls_in_flight() const { return m_calls.size(); }
    std::size_t replies_in_flight() const { return m_replies.size(); }

  private:
    using Clock = std::chrono::steady_clock;
    using Owner = LaneTokens<int>::Owner;
    struct PendingCall {
        LaneAdmission::Id id = 0;
        InvokeMessage message;
        std::vector<acl::AccessRule> access;
        std::vector<std::pair<std::string, std::size_t>> members;
        std::size_t expected = 0;           // all the members' bytes
        std::vector<std::uint8_t> received; // the pieces so far, one after the other
        std::optional<OrderedGate::Place> place;
        FrameSender give_token;       // the message's answer, until the call is let in
        std::size_t waiting_text = 0; // what its other arguments count toward the view's waiting text
        bool let_in = false;          // its token was given: its page may post
        bool reading = false;         // a piece is being read; no other is taken meanwhile
        Clock::time_point active{};   // when the page last moved the call on
    };
    // One web view's page: its serial, its calls in line for the lane, and their tokens.
    struct ViewLane {
        std::uint64_t serial;
        LaneAdmission admission;
        std::map<LaneAdmission::Id, std::string> tokens;
        std::size_t waiting_text = 0; // the other arguments of the calls not let in yet
    };
    struct Piece;
    using HeldReply = std::shared_ptr<const BytesReply>;

    ViewLane& view(Owner owner);
    // An admitted call whose arguments are whole: on at once, or in its turn when it is ordered.
    void forward(CommandCall call);
    ReplyHandle reply_handle(const BridgeView& from, std::string page_url, FrameSender send);
    std::uint64_t page_serial(Owner owner) { return view(owner).serial; }
    bool shows(Owner owner, std::uint64_t serial) const;
    ReplyHandle make_reply_handle(Owner owner, std::uint64_t serial, std::string page_url, FrameSender send);
    void take_bytes(const BridgeView& from, InvokeMessage message, std::vector<acl::AccessRule> access,
                    std::vector<std::pair<std::string, std::size_t>> members, const acl::Caller& caller,
                    const FrameSender& send);
    void let_in(Owner owner, ViewLane& lane, const std::vector<LaneAdmission::Id>& ids);
    // Ends a lane call: its bytes will not come. Its place among the ordered calls goes too, unless
    // `keep_place`: then it is returned, for the call that takes it over.
    std::optional<OrderedGate::Place> give_up(Owner owner, const std::string& token, bool keep_place = false);
    void give_up_idle(Owner owner, const std::string& token);
    void release(Owner owner, std::uint64_t serial, LaneAdmission::Id id);
    void take_piece(WebKitURISchemeRequest* request, const BridgeView& from, std::string_view token,
                    std::optional<std::string_view> origin);
    void piece_read(Piece& piece);
    void give_reply(WebKitURISchemeRequest* request, const BridgeView& from, std::string_view token,
                    std::optional<std::string_view> origin);
    void deliver(PendingCall call, FrameSender send, Owner owner, std::uint64_t serial);
    void watch_idle();
    bool sweep_idle();

    const acl::Authority& m_authority;
    const BridgeConfig m_limits;
    const CommandCarriages m_carriages;
    const CallDelivery m_deliver;
    OrderedGate m_gate; // the ordered commands' calls, from every web view
    LaneTokens<PendingCall> m_calls;
    LaneTokens<HeldReply> m_replies;
    std::map<Owner, ViewLane> m_views; // which page each web view shows now, and its lane calls
    // Tokens of calls given up for want of bytes, the latest few: a page that posts late learns why.
    std::deque<std::pair<std::string, Owner>> m_stalled;
    std::uint64_t m_next_serial = 1;
    LaneAdmission::Id m_next_id = 1;
    unsigned m_idle_watch = 0; // the GLib source that looks for idle calls, while any is let in
};

// A request of the private scheme under protocol::lane_path, from whichever web view made it.
void serve_lane_request(WebKitURISchemeRequest* request);

} // namespace teskan::framework
