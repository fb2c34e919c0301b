#include "platform/FileSizeLimit.h"

// Windows sends no signal at a size limit or a full disk: the write fails.
void LetWritesFailAtFileSizeLimit() {}
