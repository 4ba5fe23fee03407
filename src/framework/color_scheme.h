#pragma once
// The desktop's light or dark preference, applied so that pages see it as prefers-color-scheme.

#include <glib.h>

namespace teskan::framework {

enum class ColorScheme { NoPreference, Dark, Light };

// The settings portal's "color-scheme" value (1 dark, 2 light, anything else no preference), also
// when wrapped in further variants, as older portals answer.
ColorScheme color_scheme_from_portal(GVariant* value);

// Tells GTK, and through it the web views, which variant the user wants.
void apply_color_scheme(ColorScheme scheme);

// Reads the preference from the settings portal over the session bus, applies it, and follows its
// changes. Without a session bus it does nothing: starting one just for this would outlive us.
void follow_desktop_color_scheme();

} // namespace teskan::framework
