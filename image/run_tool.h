#pragma once
#include <string>
#include <vector>

// Runs a program with this argument vector (argv[0] is looked up on PATH unless it holds a
// '/') and waits for it. No shell is involved, so file names reach the tool as they are.
// Throws image_error when the program cannot be started or does not exit with 0.
void run_tool(const std::vector<std::string>& argv);
