// The program's entry: the framework's application main around the
// application object.
#include "app/MVVSTHostApplication.h"

START_JUCE_APPLICATION (MVVSTHostApplication)
