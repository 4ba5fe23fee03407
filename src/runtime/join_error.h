#pragma once
// Why a task or blocking job gave no value: it was cancelled, or it panicked.

#include <optional>
#include <string>

#include "base/panic.h"
#include "runtime/task_id.h"

namespace teskan::runtime {

struct JoinError {
    enum class Kind { Cancelled, Panicked };

    TaskId id = 0;
    Kind kind = Kind::Cancelled;
    std::optional<std::string> message; // the panic's text; none when the payload was not text

    static JoinError cancelled(TaskId id);
    static JoinError panicked(TaskId id, std::optional<std::string> message);
    static JoinError from_panic(TaskId id, const PanicPayload& payload);

    bool is_cancelled() const { return kind == Kind::Cancelled; }
    bool is_panicked() const { return kind == Kind::Panicked; }

    // "task N was cancelled", "task N panicked with message \"...\"" (the message as quote_for_debug
    // writes it) or "task N panicked".
    std::string describe() const;
};

} // namespace teskan::runtime
