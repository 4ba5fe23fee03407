#pragma once
// The durable offline queue: entries stored one per file under the application data directory.

#include "queue/entry_json.h"    // IWYU pragma: export
#include "queue/entry_store.h"   // IWYU pragma: export
#include "queue/queue_entry.h"   // IWYU pragma: export
#include "queue/queue_listing.h" // IWYU pragma: export
#include "queue/queue_paths.h"   // IWYU pragma: export
#include "queue/queue_replies.h" // IWYU pragma: export
