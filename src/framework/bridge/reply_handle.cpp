/*
 * Every answer method funnels into one atomic exchange on the shared state, so whichever copy
 * answers first reaches a sink and every later answer is dropped. Byte replies take the bytes sink
 * when one was given and otherwise become JSON text through resolve.
 */
#include "framework/bridge/reply_handle.h"

namespace teskan::framework {

ReplyHandle::ReplyHandle(Sink sink, BytesSink bytes_sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
    m_state->bytes_sink = std::move(bytes_sink);
}

void ReplyHandle::send(JsonReply reply) const {
    if (m_state->answered.exchange(true, std::memory_order_acq_rel)) return;
    // Only the thread that won the exchange gets here, so the sink needs no lock of its own.
    if (m_state->sink) m_state->sink(std::move(reply));
}

void ReplyHandle::resolve(std::string json) const {
    send(JsonReply::success(std::move(json)));
}
void ReplyHandle::resolve_bytes(BytesReply reply) const {
    // Without a bytes transport the reply is written out as JSON and goes through send, which
    // still claims the answered flag once.
    if (!m_state->bytes_sink) return resolve(bytes_reply_json(reply));
    // The same exchange as in send, so a byte reply and a text reply for one call compete for the
    // one answer.
    if (m_state->answered.exchange(true, std::memory_order_acq_rel)) return;
    m_state->bytes_sink(std::move(reply));
}
void ReplyHandle::reject(std::string json) const {
    send(JsonReply::failure(std::move(json)));
}
void ReplyHandle::resolve_text(std::string_view text) const {
    send(JsonReply::success_text(text));
}
void ReplyHandle::reject_text(std::string_view text) const {
    send(JsonReply::failure_text(text));
}

bool ReplyHandle::answered() const {
    return m_state->answered.load(std::memory_order_acquire);
}

} // namespace teskan::framework
