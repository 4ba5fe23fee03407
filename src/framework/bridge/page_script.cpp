/*
 * Builds the page half of the bridge as one JavaScript text from two templates whose @NAME@
 * placeholders are filled with numbers or JSON string literals from the protocol constants and the
 * options. The script defines a frozen window.__TESKAN__.invoke that posts key NUL kind name NUL
 * headers NUL payload on the channel and settles its promise from the reply frame, ordered
 * commands in the order they were made. lane_script fills the lane template first, and
 * bridge_script puts it in at @LANE@, where lane commands send large byte arrays by fetch in
 * pieces under a token and fetch a held reply's bytes.
 */
#include "framework/bridge/page_script.h"

#include "base/json_string.h"
#include "framework/bridge/protocol.h"
#include "framework/private_scheme.h"

namespace teskan::framework {
namespace {

// The page half. Every tool it uses is taken here, before any page script runs, and called only
// through these references (Reflect.apply, never a method looked up on a value): a page that later
// replaces a prototype's method or getter never runs inside the bridge's work and never sees the key,
// a token or a reply's frame. Objects of its own that the engine reads (option bags, descriptors,
// lookup tables) have no prototype, so no getter of the page's is consulted there either. What the
// page passes in (its arguments and options) is read as the page wrote it.
//
// A reply that is not text means the call was dropped without an answer: that promise stays pending.
constexpr std::string_view bridge_template = R"js((function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const apply = Reflect.apply;
  const createObject = Object.create;
  const defineProperty = Object.defineProperty;
  const keysOf = Object.keys;
  const NativeArray = Array;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const sliceOf = String.prototype.slice;
  const charCodeAt = String.prototype.charCodeAt;
  const NativePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const hasInstance = Function.prototype[Symbol.hasInstance];
  const NativeArrayBuffer = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const Bytes = Uint8Array;
  const bytesToBase64 = typeof Bytes.prototype.toBase64 === "function" ? Bytes.prototype.toBase64 : null;
  const toBase64 = window.btoa.bind(window);
  function getterOf(prototype, name) {
    return Object.getOwnPropertyDescriptor(prototype, name).get;
  }
  const typedArrayPrototype = Object.getPrototypeOf(Bytes.prototype);
  const typedBuffer = getterOf(typedArrayPrototype, "buffer");
  const typedOffset = getterOf(typedArrayPrototype, "byteOffset");
  const typedByteLength = getterOf(typedArrayPrototype, "byteLength");
  const typedLength = getterOf(typedArrayPrototype, "length");
  const dataViewBuffer = getterOf(DataView.prototype, "buffer");
  const dataViewOffset = getterOf(DataView.prototype, "byteOffset");
  const dataViewLength = getterOf(DataView.prototype, "byteLength");
  const key = @KEY@;
  const messageJson = @MESSAGE_JSON@;
  const messageBytes = @MESSAGE_BYTES@;
  const messageLane = @MESSAGE_LANE@;
  const frameResolved = @FRAME_RESOLVED@;
  const frameBytesReply = @FRAME_BYTES_REPLY@;
  function namesOf(names) {
    const set = createObject(null);
    for (let i = 0; i < names.length; i++) set[names[i]] = true;
    return set;
  }
  const orderedCommands = namesOf(@ORDERED_COMMANDS@);

  // A call from invoke() to its settling. An ordered call waits in line: it settles once every
  // ordered call made before it has, whichever way each reply came. A dropped call never settles
  // and holds no later one back.
  const pending = 0;
  const resolved = 1;
  const rejected = 2;
  const dropped = 3;
  let firstInLine = null;
  let lastInLine = null;
  function callOf(name, resolve, reject) {
    const call = createObject(null);
    call.resolve = resolve;
    call.reject = reject;
    call.outcome = pending;
    call.value = undefined;
    call.next = null;
    call.ordered = orderedCommands[name] === true;
    if (call.ordered) {
      if (lastInLine === null) firstInLine = call;
      else lastInLine.next = call;
      lastInLine = call;
    }
    return call;
  }
  function finish(call, outcome, value) {
    if (call.outcome !== pending) return;
    call.outcome = outcome;
    call.value = value;
    if (!call.ordered) return release(call);
    // The line moves before a promise settles: settling may run the page's code, which may call again.
    while (firstInLine !== null && firstInLine.outcome !== pending) {
      const first = firstInLine;
      firstInLine = first.next;
      if (firstInLine === null) lastInLine = null;
      release(first);
    }
  }
  function release(call) {
    const give = call.outcome === resolved ? call.resolve : call.outcome === rejected ? call.reject : null;
    const value = call.value;
    call.resolve = call.reject = call.value = call.next = null;
    if (give !== null) give(value);
  }
  // Follows a promise of the engine's. Its own "constructor" keeps then() from asking the page's
  // species for the derived promise; the reactions return nothing and throw nothing.
  const noSpecies = { __proto__: null, value: undefined };
  function when(call, promise, onValue, onError) {
    defineProperty(promise, "constructor", noSpecies);
    apply(promiseThen, promise, [
      (value) => { step(call, onValue, value); },
      (error) => {
        if (onError === undefined) finish(call, rejected, error);
        else step(call, onError, error);
      },
    ]);
  }
  function step(call, next, value) {
    try {
      next(value);
    } catch (error) {
      finish(call, rejected, error);
    }
  }

  // The bytes a view covers, typed array or DataView.
  function viewBytes(view) {
    let buffer;
    try {
      buffer = apply(typedBuffer, view, []);
    } catch (notTyped) {
      return new Bytes(apply(dataViewBuffer, view, []), apply(dataViewOffset, view, []),
                       apply(dataViewLength, view, []));
    }
    return new Bytes(buffer, apply(typedOffset, view, []), apply(typedByteLength, view, []));
  }
  function base64Of(bytes) {
    if (bytesToBase64 !== null) return apply(bytesToBase64, bytes, []);
    const buffer = apply(typedBuffer, bytes, []);
    const offset = apply(typedOffset, bytes, []);
    const length = apply(typedLength, bytes, []);
    let binary = "";
    for (let at = 0; at < length; at += 0x8000) {
      const size = length - at < 0x8000 ? length - at : 0x8000;
      const piece = new Bytes(buffer, offset + at, size);
      // apply() reads the length of its argument list: an own one, not the page's getter.
      defineProperty(piece, "length", { __proto__: null, value: size });
      binary += apply(fromCharCode, null, piece);
    }
    return toBase64(binary);
  }
  function headersOf(options) {
    const given = options && options.headers;
    if (!given) return "";
    const out = createObject(null);
    if (typeof given.entries === "function") {
      for (const entry of given.entries()) out[String(entry[0])] = String(entry[1]);
    } else {
      const names = keysOf(given);
      for (let i = 0; i < names.length; i++) out[names[i]] = String(given[names[i]]);
    }
    return stringify(out);
  }
  // A message up to its payload: key NUL kind command NUL headers NUL. The name goes as a JSON string,
  // so that a NUL or a lone surrogate in it survives the way to the framework, which receives UTF-8.
  function headOf(kind, name, options) {
    return key + "\0" + kind + stringify(name) + "\0" + headersOf(options) + "\0";
  }
  function argsText(args) {
    const text = args === undefined ? "{}" : stringify(args);
    return text === undefined ? "{}" : text;
  }
  function send(call, message) {
    when(call, post(message), (reply) => settle(call, reply));
  }
  function sendCall(call, name, args, options) {
    if (apply(hasInstance, NativeArrayBuffer, [args]) || isView(args)) {
      const bytes = isView(args) ? viewBytes(args) : new Bytes(args);
      return send(call, headOf(messageBytes, name, options) + base64Of(bytes));
    }
    send(call, headOf(messageJson, name, options) + argsText(args));
  }
  // A reply's frame: a code, then its text.
  function settle(call, reply) {
    if (typeof reply !== "string") return finish(call, dropped);
    const code = apply(charCodeAt, reply, [0]);
    const value = parse(apply(sliceOf, reply, [1]));
    if (code === frameResolved) return finish(call, resolved, value);
    if (code === frameBytesReply) return replyByLane(call, value);
    finish(call, rejected, value);
  }
@LANE@
  function invoke(command, args, options) {
    let resolve;
    let reject;
    const promise = new NativePromise((onValue, onError) => {
      resolve = onValue;
      reject = onError;
    });
    let name;
    try {
      name = String(command);
    } catch (error) {
      reject(error);
      return promise;
    }
    // The call takes its place in line now, whatever happens to it next.
    const call = callOf(name, resolve, reject);
    try {
      const lane = laneOf(name, args);
      if (lane !== null) sendByLane(call, name, args, options, lane);
      else sendCall(call, name, args, options);
    } catch (error) {
      finish(call, rejected, error);
    }
    return promise;
  }
  defineProperty(window, "__TESKAN__", {
    __proto__: null,
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// Inside the bridge script's function: uses its tools, headOf, argsText, send, settle and finish.
constexpr std::string_view lane_template = R"js(
  const fetchNative = window.fetch.bind(window);
  const later = window.setTimeout.bind(window);
  const responseOk = getterOf(Response.prototype, "ok");
  const responseText = Response.prototype.text;
  const responseBuffer = Response.prototype.arrayBuffer;
  const typedSet = typedArrayPrototype.set;
  const laneMin = @MIN@;
  const laneCallUrl = @CALL_URL@;
  const laneReplyUrl = @REPLY_URL@;
  const lanePiece = @PIECE@;
  const frameToken = @FRAME_TOKEN@;
  const frameMore = @FRAME_MORE@;
  const laneCommands = namesOf(@LANE_COMMANDS@);
  // A reply's bytes become an array this many at a time, the page's own tasks running in between:
  // some tens of milliseconds of work.
  const arraySlice = 1 << 20;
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
  // The call's large byte arrays, taken out of its arguments; null when it has none or the command
  // does not take the lane.
  function laneOf(name, args) {
    if (laneBlocked || laneCommands[name] !== true || args === null || typeof args !== "object" ||
        isArray(args) || apply(hasInstance, NativeArrayBuffer, [args]) || isView(args) ||
        typeof args.toJSON === "function") {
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
    let sizes = "";
    let first = null;
    let count = 0;
    let total = 0;
    for (let i = 0; i < names.length; i++) {
      const bytes = taken[names[i]];
      if (bytes === undefined) {
        rest[names[i]] = args[names[i]];
        continue;
      }
      const length = apply(typedLength, bytes, []);
      sizes += (count === 0 ? "[" : ",[") + stringify(names[i]) + "," + length + "]";
      if (count++ === 0) first = bytes;
      total += length;
    }
    let body = first;
    if (count > 1) {
      body = new Bytes(total);
      for (let i = 0, at = 0; i < names.length; i++) {
        const bytes = taken[names[i]];
        if (bytes === undefined) continue;
        apply(typedSet, body, [bytes, at]);
        at += apply(typedLength, bytes, []);
      }
    }
    const lane = createObject(null);
    lane.rest = rest;
    lane.body = body;
    lane.field = '{"bytes":[' + sizes + "]}";
    return lane;
  }
  // The bytes as a plain array of numbers, built a slice at a time so that the page's timers and
  // events keep running while a large reply is converted.
  function plainArrayOf(call, bytes, done) {
    const length = apply(typedLength, bytes, []);
    // Made at its full length: grown one element at a time, its copies stall the page for seconds.
    const array = new NativeArray(length);
    let at = 0;
    const fill = () => {
      const end = length - at > arraySlice ? at + arraySlice : length;
      for (; at < end; at++) array[at] = bytes[at];
      if (at < length) later(() => { step(call, fill); }, 0);
      else done(array);
    };
    fill();
  }
  // Puts each range of the reply's body at its path in the value, one after the other.
  function placeBytes(call, held, buffer) {
    const parts = held.p;
    let value = held.v;
    let next = 0;
    const placeNext = () => {
      if (next === parts.length) return finish(call, resolved, value);
      const part = parts[next++];
      plainArrayOf(call, new Bytes(buffer, part[1], part[2]), (array) => {
        const path = part[0];
        if (path.length === 0) {
          value = array;
        } else {
          let at = value;
          for (let j = 0; j < path.length - 1; j++) at = at[path[j]];
          at[path[path.length - 1]] = array;
        }
        placeNext();
      });
    };
    placeNext();
  }
  function replyByLane(call, held) {
    const field = '{"reply":' + stringify(held.t) + "}";
    const asJson = () => send(call, headOf(messageLane, "", undefined) + field + "\0{}");
    if (laneBlocked) return asJson();
    when(call, fetchNative(laneReplyUrl + held.t), (response) => {
      if (!apply(responseOk, response, [])) return asJson();
      when(call, apply(responseBuffer, response, []), (buffer) => placeBytes(call, held, buffer));
    }, () => {
      laneBlocked = true;
      asJson();
    });
  }
  function sendByLane(call, name, args, options, lane) {
    const message = headOf(messageLane, name, options) + lane.field + "\0" + argsText(lane.rest);
    when(call, post(message), (reply) => {
      if (typeof reply !== "string" || apply(charCodeAt, reply, [0]) !== frameToken) {
        return settle(call, reply);
      }
      const token = apply(sliceOf, reply, [1]);
      const body = lane.body;
      const buffer = apply(typedBuffer, body, []);
      const offset = apply(typedOffset, body, []);
      const length = apply(typedLength, body, []);
      // The answer to the last piece is the call's; without one, the call goes again as JSON.
      const answered = (text) => {
        if (text !== null) return settle(call, text);
        const field = '{"abandon":' + stringify(token) + "}";
        send(call, headOf(messageLane, name, options) + field + "\0" + argsText(args));
      };
      // Piece by piece; "+" asks for the next one.
      const sendFrom = (at) => {
        const end = length - at > lanePiece ? at + lanePiece : length;
        const headers = { __proto__: null, "Content-Type": "text/plain" };
        const piece = new Bytes(buffer, offset + at, end - at);
        const init = { __proto__: null, method: "POST", body: piece, headers };
        when(call, fetchNative(laneCallUrl + token, init), (response) => {
          if (!apply(responseOk, response, [])) return answered(null);
          when(call, apply(responseText, response, []), (text) => {
            if (text === frameMore && end < length) sendFrom(end);
            else answered(text);
          });
        }, () => {
          laneBlocked = true;
          answered(null);
        });
      };
      sendFrom(0);
    });
  }
)js";

// Replaces the first match only; each placeholder is written exactly once in its template, so one
// call fills it.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
}

// A JSON array of the names.
std::string names_array(const std::vector<std::string>& names) {
    // Example: {"a", "b"} gives ["a","b"], and no names give [], which the script's namesOf turns
    // into a lookup object without a prototype.
    std::string array = "[";
    for (const std::string& name : names) {
        // The size passes 1 once a name is in, so every name but the first gets a comma before it.
        if (array.size() > 1) array += ',';
        // Written as a JSON string, which the script reads as a JavaScript string literal.
        append_json_string(array, name);
    }
    return array + "]";
}

// A frame code as the page reads it: the number of its character.
std::string char_code(char code) {
    // Through unsigned char, so that a code above 127 gives 128..255 and not a negative number;
    // for an ASCII code such as '1' the text is "49", what charCodeAt(0) of the frame returns.
    return std::to_string(static_cast<unsigned char>(code));
}

// A string literal for the script: the private scheme's origin, then the lane path, then `below`;
// the page appends a token to it, as laneCallUrl + token for each piece of a call.
std::string lane_url(std::string_view below) {
    return json_string(std::string(private_scheme_origin) + std::string(protocol::lane_path) +
                       std::string(below));
}

// The lane's part of the page half: laneOf, sendByLane and replyByLane.
std::string lane_script(std::size_t min_elements, const std::vector<std::string>& lane_commands) {
    // Filled on a copy, and every placeholder of the lane template is filled here. With
    // min_elements past 2^53 the script gets Infinity, and laneOf's length test then takes no
    // array, so every call goes as JSON.
    std::string script(lane_template);
    // Past 2^53 the page's numbers are not exact; no array is that long.
    replace_once(script, "@MIN@",
                 min_elements > (std::size_t{1} << 53) ? std::string("Infinity")
                                                       : std::to_string(min_elements));
    // Each piece of a call's bytes is POSTed here; an answer that is not ok sends the whole call
    // again as JSON, with an "abandon" field naming the token.
    replace_once(script, "@CALL_URL@", lane_url(protocol::lane_call));
    // A reply's bytes are fetched here under the token from its frame; when they cannot be had,
    // the page asks for the same reply as JSON with a "reply" field, and a fetch that fails
    // outright sets laneBlocked, so lane commands go as JSON from then on.
    replace_once(script, "@REPLY_URL@", lane_url(protocol::lane_reply));
    // The most bytes one POST carries: a body of two and a half pieces goes as three requests,
    // each sent after the one before it answered with frame_more.
    replace_once(script, "@PIECE@", std::to_string(protocol::lane_piece_bytes));
    // A number, since sendByLane compares it with charCodeAt(0) of the reply to the posted
    // message; the rest of that reply is the token.
    replace_once(script, "@FRAME_TOKEN@", char_code(protocol::frame_token));
    // A string literal, unlike the codes: the whole text of a piece's response is compared with
    // it, and frame_more after the last piece is taken as the call's answer.
    replace_once(script, "@FRAME_MORE@", json_string(std::string(1, protocol::frame_more)));
    // Only these names take the lane, and only with a plain object of arguments holding an array
    // of at least laneMin integers 0..255; [1, 300] stays JSON, since 300 & 255 is 44.
    replace_once(script, "@LANE_COMMANDS@", names_array(lane_commands));
    return script;
}

} // namespace

// The complete page half; the same options always give the same text.
std::string bridge_script(const PageScriptOptions& options) {
    std::string script(bridge_template);
    // The channel name as a string literal: the script looks it up in
    // window.webkit.messageHandlers and returns without defining invoke when it is absent.
    replace_once(script, "@CHANNEL@", json_string(bridge_channel));
    // The key heads every message headOf builds and ends at the first NUL, where message_key cuts
    // it on the framework side.
    replace_once(script, "@KEY@", json_string(options.invoke_key));
    // The kinds go in as one-character strings, since headOf writes the kind straight after the
    // key's NUL and parse_message reads that one character.
    replace_once(script, "@MESSAGE_JSON@", json_string(std::string(1, protocol::message_json)));
    replace_once(script, "@MESSAGE_BYTES@", json_string(std::string(1, protocol::message_bytes)));
    replace_once(script, "@MESSAGE_LANE@", json_string(std::string(1, protocol::message_lane)));
    // Reply codes go in as numbers for settle's charCodeAt(0) test; a frame whose code is neither
    // this nor the bytes-reply code rejects the call with its parsed rest.
    replace_once(script, "@FRAME_RESOLVED@", char_code(protocol::frame_resolved));
    // A bytes reply's frame carries JSON with the token (t), the value (v) and the byte ranges
    // with their paths (p); replyByLane fetches the bytes and placeBytes puts each range in.
    replace_once(script, "@FRAME_BYTES_REPLY@", char_code(protocol::frame_bytes_reply));
    // Calls of these names settle in the order they were made, others as soon as their reply
    // comes. The names become keys of an object without a prototype, so a name like "constructor"
    // matches only when listed.
    replace_once(script, "@ORDERED_COMMANDS@", names_array(options.ordered_commands));
    // The lane functions land inside the bridge function beside invoke, which calls laneOf and
    // sendByLane, and settle, which calls replyByLane.
    replace_once(script, "@LANE@", lane_script(options.lane_min_elements, options.lane_commands));
    return script;
}

} // namespace teskan::framework
