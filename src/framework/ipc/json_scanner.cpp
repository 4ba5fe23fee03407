#include "framework/ipc/json_scanner.h"
