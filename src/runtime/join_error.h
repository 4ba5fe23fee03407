#pragma once
// Why a task or blocking job gave no value: it was cancelled, or it panicked.

#include <optional>
#include <string>
#include <string_view>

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

// The text in double quotes, as a debug view shows a string: a double quote, a backslash, a line feed,
// a carriage return, a tab and NUL become \" \\ \n \r \t \0; every other control character (U+0000 to
// U+001F, U+007F to U+009F) becomes \u{hex} in lower-case hex without leading zeros. Malformed UTF-8
// is first replaced by U+FFFD.
std::string quote_for_debug(std::string_view text);

} // namespace teskan::runtime
