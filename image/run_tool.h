#pragma once
#include <string>
#include <vector>

// Runs a program with this argument vector (argv[0] is looked up on PATH unless it holds a
// '/') and waits for it. No shell is involved, so file names reach the tool as they are.
// Returns what the tool wrote to its standard error, which the caller shows the user.
// Throws image_error, holding those words, when the program cannot be started or does not
// exit with 0.
std::string run_tool(const std::vector<std::string>& argv);
