/*
 * Reads the lane field of a "J" message into a LaneField, refusing with one error any text that is
 * not a JSON object with only the three known members of the right types. How the members combine
 * is not checked: an empty object, or one with both "bytes" and "reply", is returned as given.
 */
#include "framework/bridge/lane_field.h"

#include "framework/acl/manifest.h"

namespace teskan::framework {

Result<LaneField> parse_lane_field(std::string_view text) {
    auto malformed = [] { return Err(std::string("the lane field is not of the bridge's form")); };
    acl::Json object = acl::Json::parse(text, nullptr, false);
    if (!object.is_object()) return malformed();
    LaneField field;
    std::size_t total = 0;
    for (const auto& [name, value] : object.items()) {
        if (name == "bytes") {
            if (!value.is_array()) return malformed();
            for (const acl::Json& member : value) {
                if (!member.is_array() || member.size() != 2 || !member[0].is_string() ||
                    !member[1].is_number_unsigned())
                    return malformed();
                std::string key = member[0].get<std::string>();
                std::size_t size = member[1].get<std::size_t>();
                // A name given twice is refused, found by a linear scan of the names kept so far.
                for (const auto& [seen, unused] : field.bytes)
                    if (seen == key) return malformed();
                // No page half sends 4 GiB in one call; a field that says so is not its own.
                if (size > (std::size_t{1} << 32) - total) return malformed();
                // total never passes 2^32, so the subtraction above never wraps: after a 3 GiB
                // member, a second one over 1 GiB is refused.
                total += size;
                field.bytes.emplace_back(std::move(key), size);
            }
        } else if ((name == "abandon" || name == "reply") && value.is_string()) {
            (name == "abandon" ? field.abandon : field.reply) = value.get<std::string>();
        } else {
            // An unknown member, or "abandon" or "reply" whose value is not a string, ends the
            // parse.
            return malformed();
        }
    }
    return field;
}

} // namespace teskan::framework
