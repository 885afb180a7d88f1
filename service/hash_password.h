#pragma once
// vantrel-service hash-password NAME: the line of an --admin-users file.

#include <span>
#include <string_view>

// Reads the password from the terminal without echo (twice), or as one line
// from standard input; writes "NAME:HASH" to standard output. Returns the exit status.
int HashPasswordCommand(std::span<const std::string_view> args);
