#pragma once
// The "fs" plugin: writes files inside a scope that starts empty.
//
// Commands (pages call "plugin:fs|<command>"):
//   write_file  Writes a whole file and answers null. Two argument forms:
//               - JSON: {path: string, data: [bytes 0..255], options?: {append?, create?, createNew?}}
//               - bytes: the payload is the file's bytes; the header "path" carries the path,
//                 percent-encoded (encodeURIComponent), and the header "options" optionally the
//                 options object as JSON text.
//               Defaults: create the file when missing, replace its contents (append: add to them).
//   open        {path: string, options?: {read?, write?, append?, truncate?, create?, createNew?}}
//               Answers a resource id (a number). Without options the file is opened for reading.
//   write       {rid: number, data: [bytes]}, or a bytes payload with the header "rid". Answers the
//               number of bytes written.
//   close       {rid: number}. Answers null.
// Every path must be absolute and lie inside the scope (FsScope). The other commands the plugin's
// manifest names are refused with a message saying that they are not available.

#include "framework/plugin.h"
#include "framework/plugins/fs_scope.h"

#include <memory>

namespace teskan::framework::plugins {

// The plugin on shared_fs_scope().
Plugin fs_plugin();
Plugin fs_plugin(std::shared_ptr<FsScope> scope);

} // namespace teskan::framework::plugins
