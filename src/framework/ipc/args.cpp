#include "framework/ipc/args.h"

namespace teskan::framework::ipc {

Result<std::string> required_string(const InvokePayload&, std::string_view, std::string_view) {
    return Err(std::string("not implemented"));
}
Result<std::optional<std::string>> optional_string(const InvokePayload&, std::string_view, std::string_view) {
    return Err(std::string("not implemented"));
}
Result<std::vector<std::uint8_t>> byte_array(const InvokePayload&, std::string_view, std::string_view) {
    return Err(std::string("not implemented"));
}

} // namespace teskan::framework::ipc
