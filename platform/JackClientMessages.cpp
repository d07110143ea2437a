#include "platform/JackClientMessages.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace platform
{
    namespace
    {
        std::atomic<int> quietScopes { 0 };

        void printUnlessQuiet (const char* message)
        {
            if (quietScopes.load() == 0 && message != nullptr)
                std::fprintf (stderr, "%s\n", message);
        }

        // The framework loads the library by this name when it probes JACK;
        // loading it here gives the same library, whose message functions are
        // process-wide. The handle stays open: the library keeps our functions.
        void installMessageFunctions()
        {
            static std::once_flag once;
            std::call_once (once, []
            {
                void* library = dlopen ("libjack.so.0", RTLD_LAZY);
                if (library == nullptr)
                    library = dlopen ("libjack.so", RTLD_LAZY);
                if (library == nullptr)
                    return;

                using SetFunction = void (*) (void (*) (const char*));
                for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
                    if (auto set = reinterpret_cast<SetFunction> (dlsym (library, name)))
                        set (printUnlessQuiet);
            });
        }
    }

    QuietJackClient::QuietJackClient()
    {
        installMessageFunctions();
        ++quietScopes;
    }

    QuietJackClient::~QuietJackClient()
    {
        --quietScopes;
    }
}
