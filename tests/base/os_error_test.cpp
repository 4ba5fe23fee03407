/*
 * Checks that os_error_text gives the system's description followed by "(os error N)"; the
 * expected numbers are the Linux errno values.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

namespace teskan {
namespace {

TEST(OsError, TextIsDescriptionThenNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
}

} // namespace
} // namespace teskan
