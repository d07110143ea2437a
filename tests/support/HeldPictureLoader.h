#pragma once

#include "persistence/PictureLoader.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace testsupport
{
    // Holds the picture loader's one thread with a job of its own until
    // released (at the latest when it goes), so that a test sees what the
    // program does while a picture is still being read.
    class HeldPictureLoader
    {
    public:
        HeldPictureLoader()
        {
            PictureLoader::load ([gate = gate] { gate->wait (-1); return juce::Image(); }, {});
        }
        ~HeldPictureLoader() { release(); }

        void release() { gate->signal(); }

    private:
        std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);

        JUCE_DECLARE_NON_COPYABLE (HeldPictureLoader)
    };

    // Waits until every picture given to the loader before this call has
    // been read and delivered: the loader reads in order, and posted calls
    // run in the order they were posted.
    inline bool waitForPictureLoader (int timeoutMs = 20000)
    {
        auto delivered = std::make_shared<bool> (false);
        PictureLoader::load ({}, [delivered] (const juce::Image&) { *delivered = true; });
        return pumpUntil ([delivered] { return *delivered; }, timeoutMs);
    }
}
