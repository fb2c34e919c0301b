#pragma once
// The system's reasons for a failed call, in the tool's own words, to stand
// after "cannot open X: " in a message to the user.

#include <sys/types.h>

#include <string>

// Words for errno values that a file or device name can meet, e.g. "it is a
// folder" for EISDIR; the system's own text, marked as such, for the rest.
std::string ErrorInWords(int error);

// A user as a message names them: the login name, or "user <uid>".
std::string UserName(uid_t user);
