#pragma once
// A plugin: a named set of commands with a script for the pages and a setup that may fail.

#include "base/result.h"
#include "framework/acl/manifest.h"
#include "framework/command.h"

#include <functional>
#include <string>

namespace teskan::framework {

class App;

struct Plugin {
    // Pages call its commands as "plugin:<name>|<command>".
    std::string name;
    // Receives the call with message.command set to the part after "|".
    CommandHandler commands;
    // Runs at document start in the top frame of pages of windows created after the plugin was
    // registered; empty: none.
    std::string page_script;
    // Runs once when the plugin is registered, with the plugin's section of the configuration (null
    // when there is none). An error keeps the plugin out of the application.
    std::function<Result<void>(App&, const acl::Json& settings)> setup;
};

} // namespace teskan::framework
