#pragma once

#include "platform/services.h"

namespace vpc {

// Makes services the process's own, for platform::process_services().
void set_process_services(platform::Services* services);

}  // namespace vpc
