#pragma once

#include "platform/X11WindowSystem.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace testsupport
{
    // A test with its own profile that talks to the real X server through
    // `ws`. Without a display it skips (fails in CI); a derived SetUp goes on
    // only where this one did not end the test (see setUpEnded()).
    class X11ProfileTest : public ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! hasDisplay())
                SKIP_WITHOUT_SERVICE ("no X display");
            ws = std::make_unique<platform::X11WindowSystem>();
        }

        bool setUpEnded() const { return ws == nullptr; }

        std::unique_ptr<platform::X11WindowSystem> ws;
    };
}
