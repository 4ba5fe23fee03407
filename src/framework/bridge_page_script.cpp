/*
 * Builds the JavaScript that a page runs to call the framework, by filling placeholders in two
 * raw-string templates. bridge_script inserts the channel name and the invoke key as JSON string
 * literals. It then inserts the lane part, which lane_script has already filled with the minimum
 * array length, the lane command names, the lane URL and the chunk size. In the page, the result
 * defines a frozen, non-writable window.__TESKAN__ whose invoke posts each call on the channel as
 * a key-prefixed, NUL-separated message. For lane commands, large byte arrays may instead be sent
 * by fetch in chunks, with a fall back to JSON once fetch fails.
 */
#include "framework/bridge_page_script.h"

#include "base/json_string.h"
#include "framework/bridge_lane.h"
#include "framework/private_scheme.h"

namespace teskan::framework {
namespace {

// The page half. It keeps its own references to postMessage, JSON and the base64 helpers, taken
// before any page script runs, so a page that replaces them later cannot see the key or the replies
// of other calls. A reply that is not text means the call was dropped without an answer: that
// promise stays pending.
constexpr std::string_view bridge_template = R"js((function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const entriesOf = Object.entries;
  const fromCharCode = String.fromCharCode;
  const toBase64 = window.btoa.bind(window);
  const key = @KEY@;
  function base64Of(view) {
    const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return toBase64(binary);
  }
  function headersOf(options) {
    const given = options && options.headers;
    if (!given) return "";
    const out = {};
    const entries = typeof given.entries === "function" ? given.entries() : entriesOf(given);
    for (const [name, value] of entries) out[String(name)] = String(value);
    return stringify(out);
  }
  function messageOf(command, args, options, lane) {
    // As a JSON string, so that a NUL or a lone surrogate in the name survives the way to the
    // framework, which receives UTF-8.
    const head = key + "\0";
    const tail = stringify(String(command)) + "\0" + headersOf(options) + "\0";
    if (lane !== undefined) {
      const text = stringify(args === undefined ? {} : args);
      return head + "J" + tail + lane + "\0" + (text === undefined ? "{}" : text);
    }
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return head + "b" + tail + base64Of(ArrayBuffer.isView(args) ? args : new Uint8Array(args));
    }
    const text = stringify(args === undefined ? {} : args);
    return head + "j" + tail + (text === undefined ? "{}" : text);
  }
@LANE@
  function invoke(command, args, options) {
    let message;
    try {
      const name = String(command);
      const lane = laneOf(name, args);
      if (lane !== null) return sendByLane(name, args, options, lane);
      message = messageOf(name, args, options);
    } catch (error) {
      return Promise.reject(error);
    }
    return post(message).then(settle);
  }
  Object.defineProperty(window, "__TESKAN__", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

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
  // The commands whose byte arrays may take the lane; any other goes as JSON.
  const laneCommands = createObject(null);
  const laneNames = @LANE_COMMANDS@;
  for (let i = 0; i < laneNames.length; i++) laneCommands[laneNames[i]] = true;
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
    if (laneBlocked || laneCommands[name] !== true || args === null || typeof args !== "object" ||
        isArray(args) || args instanceof ArrayBuffer || ArrayBuffer.isView(args) ||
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

// Replaces only the first occurrence of from. Each placeholder must be present: when find returns
// npos, std::string::replace throws std::out_of_range.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
}

// A JSON array of the names.
std::string names_array(const std::vector<std::string>& names) {
    // Each name is quoted by append_json_string, so the result is a script array literal: {"a",
    // "b"} gives ["a","b"], and an empty list gives [], which leaves no command able to take the
    // lane.
    std::string array = "[";
    for (const std::string& name : names) {
        // The comma goes before every name but the first. After the opening bracket the size is 1,
        // and any appended literal adds at least its two quotes, so the size exceeds 1 from the
        // second name on.
        if (array.size() > 1) array += ',';
        append_json_string(array, name);
    }
    return array + "]";
}

// The lane's part of the page half: laneOf, sendByLane and settle.
std::string lane_script(std::size_t min_elements, const std::vector<std::string>& lane_commands) {
    // Its output replaces @LANE@ inside the bridge template, so its functions share the page
    // half's closure and its captured references. With min_elements 65536, an array of 65535
    // numbers still goes as JSON, while one of 65536 bytes may take the lane. A value above 2^53
    // becomes Infinity, which no length reaches, so no array ever takes the lane.
    std::string script(lane_template);
    replace_once(script, "@LANE_COMMANDS@", names_array(lane_commands));
    // Past 2^53 the page's numbers are not exact; no array is that long.
    replace_once(script, "@MIN@",
                 min_elements > (std::size_t{1} << 53) ? std::string("Infinity")
                                                       : std::to_string(min_elements));
    // The private scheme's origin followed by the lane path, quoted for the script. The page
    // appends call/ and a token to post bytes, or reply/ and a token to fetch a reply's bytes.
    replace_once(script, "@URL@", json_string(std::string(private_scheme_origin) + std::string(lane_path)));
    // A bare number in the script: sendByLane posts at most this many bytes per fetch, and sends
    // the next piece only while the answer is "+" and bytes remain.
    replace_once(script, "@CHUNK@", std::to_string(lane_chunk_bytes));
    return script;
}

} // namespace

// The channel and the key are quoted by json_string, so they enter the script as string literals.
// The page half captures the key in its closure, and every message it posts begins with it.
std::string bridge_script(const PageScriptOptions& options) {
    std::string script(bridge_template);
    replace_once(script, "@CHANNEL@", json_string(bridge_channel));
    replace_once(script, "@KEY@", json_string(options.invoke_key));
    // The lane part goes just before invoke, which calls its laneOf, sendByLane and settle;
    // without it those names would be undefined in the page.
    replace_once(script, "@LANE@", lane_script(options.lane_min_elements, options.lane_commands));
    return script;
}

} // namespace teskan::framework
