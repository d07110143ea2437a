#pragma once

// A main component for the tests of the band and settings pages and the tool
// windows they open: the profile's home folder stands in for the user's (the
// default VST3 folder "~/.vst3" lies there), and the start-up scan has ended
// before the test begins.
#include "tests/ui/MainComponentTestSupport.h"
#include "tests/ui/PluginUiTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "persistence/AppDataPaths.h"

#include <cstdlib>

namespace pagestest
{
    inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // A message box's message as the box holds it (with the line breaks it was given).
    inline juce::String messageOf (const juce::AlertWindow& alert)
    {
        return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
    }

    // A dialog's or tool window's content over its window's background.
    inline juce::Image snapshotInWindow (juce::Component& content)
    {
        return pluginuitest::snapshotOn (content, juce::Colour (0xff555555));
    }

    class PagesTest : public maincomponenttest::MainComponentTest
    {
    protected:
        void SetUp() override
        {
            MainComponentTest::SetUp();
            if (IsSkipped())
                return;
            setHome (testsupport::profileRoot().getChildFile ("home"));
        }

        static void setHome (const juce::File& home)
        {
            home.createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        // The channels of both bridge fixtures (monitor, `members` members,
        // linked room, one input, send) and the instrument and effect fixtures
        // known; built by the start-up scan's completion, as at a start.
        MainComponent& makeWithChannels (int members = 3)
        {
            // The start-up scan would read the known list back from an
            // earlier engine's file.
            getPluginListFile().deleteFile();
            auto& mc = make();
            mc.setSize (820, 700);
            enginetest::setMultioutBuses (members + 2);
            enginetest::knowFixture (mc.engine, "Test Bridge Send");
            enginetest::knowFixture (mc.engine, "Test Bridge Multiout");
            enginetest::knowFixture (mc.engine, "Test Gain");
            enginetest::knowFixture (mc.engine, "Test Synth");
            settle (mc);
            EXPECT_TRUE (mc.engine.areChannelsBuilt());
            return mc;
        }

        // No plug-ins known: the start-up scan finds no bridge and opens the
        // VST-folder dialog, which is closed again here.
        MainComponent& makeWithoutChannels()
        {
            auto& mc = make();
            mc.setSize (820, 700);
            settle (mc);
            mc.dismissModalComponents();
            return mc;
        }

        static void settle (MainComponent& mc)
        {
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! mc.statusLabel.isVisible() && mc.scanOverlay == nullptr; },
                                                 30000));
            testsupport::pumpFor (50);
        }

        static juce::PluginDescription knownType (AudioEngine& engine, const juce::String& name)
        {
            for (const auto& type : engine.knownPlugins.getTypes())
                if (type.name == name)
                    return type;
            ADD_FAILURE() << "not known: " << name;
            return {};
        }

        static MixerChannel* firstOfKind (AudioEngine& engine, MixerChannel::Kind kind, int skip = 0)
        {
            for (auto* c : engine.channels)
                if (c->kind == (int) kind && skip-- == 0)
                    return c;
            return nullptr;
        }

        // The topmost dialog's content, when it is of this type.
        template <typename ContentType>
        static ContentType* topDialogContent()
        {
            auto* dialog = dynamic_cast<juce::DialogWindow*> (testsupport::topModalComponent());
            return dialog == nullptr ? nullptr : dynamic_cast<ContentType*> (dialog->getContentComponent());
        }
    };
}
