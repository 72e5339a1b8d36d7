#pragma once
// The test kernel's two messages. They are the only place that prints, so moving to the
// loader's console_printf touches this pair alone.
#include "platform/types.h"

void report_arguments(u32 a0, u32 a1, u32 a2, u32 a3);
void report_crc_verdict(bool good);
