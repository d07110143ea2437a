#include "platform/ForkedChildren.h"

// Windows starts processes without forking: a new process inherits only the
// handles it is given.
void platform::releaseDescriptorsInForkedChildren() {}
bool platform::closeInForkedChildren (int) { return true; }
void platform::stopClosingInForkedChildren (int) {}
