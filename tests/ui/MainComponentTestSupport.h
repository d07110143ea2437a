#pragma once

#include "ui/MainComponent.h"
#include "ui/MorvadeLookAndFeel.h"
#include "tests/support/TestSupport.h"

namespace maincomponenttest
{
    // A folder of the profile holding copies of these fixture bundles (none: empty).
    inline juce::File pluginFolder (const juce::StringArray& bundles, const juce::String& name = "vst")
    {
        auto folder = testsupport::profileRoot().getChildFile (name);
        folder.deleteRecursively();
        folder.createDirectory();
        for (auto& bundle : bundles)
        {
            const auto source = testsupport::fixturePlugin (bundle);
            EXPECT_TRUE (source.isDirectory()) << bundle;
            source.copyDirectoryTo (folder.getChildFile (source.getFileName()));
        }
        return folder;
    }

    // A main component (with its engine) in a fresh profile, drawn with the
    // program's look-and-feel so that Japanese text renders.
    class MainComponentTest : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override
        {
            if (! testsupport::hasDisplay())
                GTEST_SKIP() << "no X display";
            ProfileTest::SetUp();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        }

        void TearDown() override
        {
            main.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        MainComponent& make()
        {
            main = std::make_unique<MainComponent>();
            return *main;
        }

        MorvadeLookAndFeel lookAndFeel;
        std::unique_ptr<MainComponent> main;
    };
}
