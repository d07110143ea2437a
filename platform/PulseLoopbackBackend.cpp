#include "platform/LoopbackCaptureBackend.h"

namespace platform
{
    std::unique_ptr<LoopbackCaptureBackend> createLoopbackCaptureBackend()
    {
        return nullptr;
    }
}
