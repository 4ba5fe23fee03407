/*
 * Checks that color_scheme_from_portal maps a GVariant to a ColorScheme: uint32 1 gives Dark and 2
 * gives Light. Other numbers, other types and null give NoPreference. One or two layers of variant
 * wrapping are looked through.
 */
#include "framework/color_scheme.h"
#include "framework/gobject_ptr.h"

#include <gtest/gtest.h>

namespace teskan::framework {
namespace {

TEST(ColorSchemeFromPortal, ValuesAndWrappings) {
    struct Case {
        const char* text; // GVariant text form
        ColorScheme scheme;
    };
    for (const Case& c :
         {Case{"uint32 1", ColorScheme::Dark}, Case{"uint32 2", ColorScheme::Light},
          Case{"uint32 0", ColorScheme::NoPreference}, Case{"uint32 3", ColorScheme::NoPreference},
          // Read (before ReadOne) wraps the value in one more variant.
          Case{"<<uint32 1>>", ColorScheme::Dark}, Case{"<uint32 2>", ColorScheme::Light},
          Case{"int32 1", ColorScheme::NoPreference}, Case{"'dark'", ColorScheme::NoPreference}}) {
        // g_variant_parse builds the value from its text form, and GVariantPtr releases it at the
        // end of each iteration.
        GVariantPtr value(g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr));
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_EQ(color_scheme_from_portal(value.get()), c.scheme) << c.text;
    }
    EXPECT_EQ(color_scheme_from_portal(nullptr), ColorScheme::NoPreference);
}

} // namespace
} // namespace teskan::framework
