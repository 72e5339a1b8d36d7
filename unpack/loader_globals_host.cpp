// On the board the global words and the table are placed by the link; on the host they are
// ordinary variables that each test or tool points at memory of its own.
#include "loader_globals.h"

loader_globals loader_words;
u32* prob_table_base;
