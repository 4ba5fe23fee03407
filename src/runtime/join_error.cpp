/*
 * Builds join errors for the two ways a task gives no value and renders them as text for messages.
 */
#include "runtime/join_error.h"

#include "base/debug_quote.h"

namespace teskan::runtime {

JoinError JoinError::cancelled(TaskId id) {
    return {id, Kind::Cancelled, std::nullopt};
}

JoinError JoinError::panicked(TaskId id, std::optional<std::string> message) {
    return {id, Kind::Panicked, std::move(message)};
}

JoinError JoinError::from_panic(TaskId id, const PanicPayload& payload) {
    return panicked(id, payload.message);
}

std::string JoinError::describe() const {
    std::string text = "task " + std::to_string(id);
    if (kind == Kind::Cancelled) return text + " was cancelled";
    // A panic whose payload carried no text gives the short form, for example "task 7 panicked".
    if (!message) return text + " panicked";
    return text + " panicked with message " + quote_for_debug(*message);
}

} // namespace teskan::runtime
