/*
 * Ignores SIGXFSZ, so a write past the limit fails with EFBIG.
 */
#include "platform/FileSizeLimit.h"

#include <csignal>

void LetWritesFailAtFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }
