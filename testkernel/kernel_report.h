#pragma once
// The test kernel's two messages, printed through the loader's own console code.
#include "platform/types.h"

void report_arguments(u32 a0, u32 a1, u32 a2, u32 a3);
void report_crc_verdict(bool good);
