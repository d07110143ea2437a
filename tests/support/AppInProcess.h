#pragma once

#include "app/MVVSTHostApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport
{
    // Starts the application object in the test's process as a launch does;
    // its main window must be there. Call it inside ASSERT_NO_FATAL_FAILURE.
    inline void startApplication (std::unique_ptr<MVVSTHostApplication>& app)
    {
        app = std::make_unique<MVVSTHostApplication>();
        app->initialise ({});
        ASSERT_NE (app->mainWindow, nullptr);
    }

    // Shuts it down as quitting does, where it was started.
    inline void shutDownApplication (std::unique_ptr<MVVSTHostApplication>& app)
    {
        if (app != nullptr)
            app->shutdown();
        app = nullptr;
    }
}
