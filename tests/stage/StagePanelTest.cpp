// The stage channel panels: opening and closing, their handlers, and that none
// outlives its channel.
#include "dsp/ChannelStripProcessor.h"
#include "persistence/IconStore.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/stage/StageTestSupport.h"

#include <cmath>

using namespace stagetest;

class StagePanels : public StageTest
{
protected:
    StageChannelPanel& openPanel (const juce::String& name)
    {
        view->mouseDown (rightClickAt (*view, discCentre (name)));
        // The helper relies on panelFor to find the panel the right click opened for that name.
        auto* panel = panelFor (name);
        EXPECT_NE (panel, nullptr);
        return *panel;
    }
};

TEST_F (StagePanels, RightClickTogglesThePanelUnderTheDisc)
{
    addChannel ("Vo");
    // Two channels share a name so the test can show that the panel binds to the first one.
    addChannel ("Vo");
    auto& v = makeView();
    tick();

    // The point (90, 100) lies away from every disc, so the right click opens nothing.
    v.mouseDown (rightClickAt (v, { 90.0f, 100.0f }));   // empty stage
    EXPECT_EQ (v.panels.size(), 0);

    auto& panel = openPanel ("Vo");
    EXPECT_EQ (v.panels.size(), 1);
    EXPECT_EQ (panel.getChannel(), engine->channels[0]) << "the first channel of the name";
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getParentComponent(), &v);
    const auto disc = v.getDisc (0);
    // The panel is placed by the same geometry function, with a 1024 x 640 view and a 320 x 236
    // panel.
    EXPECT_EQ (panel.getBounds(), stagegeometry::panelBounds (disc, { 1024, 640 }, { 320, 236 }));
    EXPECT_TRUE (v.draggingName.isEmpty()) << "a right click starts no drag";

    // A second right click on the same disc closes its panel.
    v.mouseDown (rightClickAt (v, discCentre ("Vo")));
    EXPECT_EQ (v.panels.size(), 0);

    // The close button closes it later, never inside its own handler.
    auto& again = openPanel ("Vo");
    again.closeButton.triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return v.panels.isEmpty(); }, 2000));
}

TEST_F (StagePanels, APanelGoesWithinTheDispatchThatDeletesItsChannel)
{
    addChannel ("Vo");
    addChannel ("Gt");
    auto& v = makeView();
    tick();
    openPanel ("Vo");
    auto& gt = openPanel ("Gt");
    juce::Component::SafePointer<StageChannelPanel> gtPanel (&gt);

    // The panel goes away inside removeChannel itself, not on a later tick or message.
    engine->removeChannel (0);
    ASSERT_EQ (v.panels.size(), 1) << "removed before the engine's change message";
    EXPECT_EQ (v.panels[0], gtPanel.getComponent());

    // Every handler of a panel whose channel is gone does nothing.
    StageChannelPanel* stray = nullptr;
    {
        auto& ch = addChannel ("Tmp");
        // This panel is built while its channel exists but is never added to the view. Removing
        // the channel then leaves it with a null channel, which is why it is owned by hand below.
        stray = new StageChannelPanel (*engine, ch, {}, {}, {});
        engine->removeChannel (engine->channels.indexOf (&ch));
    }
    std::unique_ptr<StageChannelPanel> owned (stray);
    EXPECT_EQ (owned->getChannel(), nullptr);
    owned->muteButton.setToggleState (true, juce::dontSendNotification);
    // Each handler is called directly, with no notification, so only the null-channel path runs.
    owned->onMuteToggled();
    owned->onSoloToggled();
    owned->onRecToggled();
    owned->onVolumeChanged();
    owned->onPanChanged();
    owned->nameLabel.setText ("X", juce::sendNotificationSync);

    // A channel renamed elsewhere leaves a stray panel; the tick removes it.
    engine->channels[0]->name = "Renamed";
    tick();
    EXPECT_EQ (gtPanel.getComponent(), nullptr);
    EXPECT_TRUE (v.panels.isEmpty());
}

TEST_F (StagePanels, ABandLoadRemovesThePanelsAtOnce)
{
    // Four bridge channels are built, and the pump gives them time to settle before the view reads
    // them.
    enginetest::buildBridgeChannels (*engine, 4);
    testsupport::pumpFor (50);
    auto& v = makeView();
    tick();
    ASSERT_FALSE (v.icons.isEmpty());
    const auto name = v.icons[0].name;
    openPanel (name);

    const auto band = testsupport::profileRoot().getChildFile ("test.band");
    ASSERT_TRUE (engine->saveBandFile (band));
    juce::String status;
    ASSERT_TRUE (engine->loadBandFile (band, status)) << status;
    // Loading the band file clears the panels right away, with no tick in between.
    EXPECT_TRUE (v.panels.isEmpty());

    // The reload after a band load removes a stray panel too.
    tick();
    openPanel (v.icons[0].name);
    // The first channel is renamed, and any other channel with the same name gets a suffix too, so
    // no channel still matches the open panel's name.
    engine->channels[0]->name = engine->channels[0]->name + "-x";
    for (auto* c : engine->channels)
        if (c != engine->channels[0] && c->name == v.icons[0].name)
            c->name = c->name + "-y";
    // reloadSettings, with no tick, removes the panel whose name no longer matches a channel.
    v.reloadSettings();
    EXPECT_TRUE (v.panels.isEmpty());
}

TEST_F (StagePanels, HandlersWithAndWithoutAStrip)
{
    struct Case
    {
        const char* what;
        std::function<void (StageChannelPanel&)> act;
        // saves is compared with whether the engine's timer runs right after the action. announces
        // is compared with whether a change message arrives within the pump.
        bool saves, announces;
        std::function<void (MixerChannel&, ChannelStripProcessor*)> check;
    };
    const Case cases[] = {
        { "mute", [] (StageChannelPanel& p) { p.muteButton.setToggleState (true, juce::dontSendNotification); p.onMuteToggled(); },
          true, true, [] (MixerChannel& c, ChannelStripProcessor* s) {
              EXPECT_TRUE (c.mute); EXPECT_TRUE (c.effectiveMute);
              if (s != nullptr) EXPECT_TRUE (s->mute.load()); } },
        { "solo", [] (StageChannelPanel& p) { p.soloButton.setToggleState (true, juce::dontSendNotification); p.onSoloToggled(); },
          false, true, [this] (MixerChannel& c, ChannelStripProcessor*) {
              EXPECT_TRUE (c.solo);
              EXPECT_TRUE (engine->channels[1]->effectiveMute) << "the other channel is muted by the solo"; } },
        { "rec", [] (StageChannelPanel& p) { p.recButton.setToggleState (false, juce::dontSendNotification); p.onRecToggled(); },
          true, true, [] (MixerChannel& c, ChannelStripProcessor*) { EXPECT_FALSE (c.arm); } },
        { "volume", [] (StageChannelPanel& p) { p.volumeSlider.setValue (-6.0, juce::sendNotificationSync); },
          true, false, [] (MixerChannel&, ChannelStripProcessor* s) {
              // -6 dB becomes a gain of 10^(-6 / 20) = 10^-0.3, about 0.501.
              if (s != nullptr) EXPECT_FLOAT_EQ (s->gain.load(), (float) std::pow (10.0, -0.3)); } },
        { "pan", [] (StageChannelPanel& p) { p.panSlider.setValue (-0.4, juce::sendNotificationSync); },
          true, true, [] (MixerChannel&, ChannelStripProcessor* s) {
              if (s != nullptr) EXPECT_FLOAT_EQ (s->pan.load(), -0.4f); } },
    };

    for (bool withStrip : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (withStrip ? " with a strip" : " without a strip"));
            // Clearing the channels makes every case start with Vo at index 0 and Other at index
            // 1.
            engine->channels.clear();
            auto& ch = addChannel ("Vo");
            addChannel ("Other");
            testsupport::pumpFor (30);
            auto* strip = ch.strip;
            if (! withStrip)
                ch.strip = nullptr;   // the node keeps owning it

            StageChannelPanel panel (*engine, ch, {}, {}, {});
            if (! withStrip)
            {
                EXPECT_DOUBLE_EQ (panel.volumeSlider.getValue(), 0.0);
                EXPECT_DOUBLE_EQ (panel.panSlider.getValue(), 0.0);
            }
            ChangeCounter changes;
            engine->addChangeListener (&changes);
            // The timer is stopped first, so a running timer afterwards can only come from the
            // action.
            engine->stopTimer();
            const float gainBefore = strip->gain.load(), panBefore = strip->pan.load();

            c.act (panel);
            EXPECT_EQ (engine->isTimerRunning(), c.saves);
            testsupport::pumpFor (60);
            EXPECT_EQ (changes.count > 0, c.announces);
            c.check (ch, withStrip ? strip : nullptr);
            if (! withStrip)
            {
                EXPECT_FLOAT_EQ (strip->gain.load(), gainBefore);
                EXPECT_FLOAT_EQ (strip->pan.load(), panBefore);
            }

            engine->removeChangeListener (&changes);
            // The strip is put back and solo is cleared, so the next case sees the same starting
            // state.
            ch.strip = strip;
            ch.solo = false;
            engine->updateSoloStates();
        }
}

TEST_F (StagePanels, VolumeBoundariesAndTheSliderStart)
{
    auto& ch = addChannel ("Vo");
    struct Case { double dB; float gain; };
    // -60 dB is the floor and maps to a gain of exactly 0. Just above it, -59.9 dB gives
    // 10^-2.995. +12 dB gives 10^0.6, about 3.98.
    const Case cases[] = { { -60.0, 0.0f }, { -59.9, (float) std::pow (10.0, -2.995) }, { 0.0, 1.0f },
                           { 12.0, (float) std::pow (10.0, 0.6) } };
    StageChannelPanel panel (*engine, ch, {}, {}, {});
    for (const auto& c : cases)
    {
        panel.volumeSlider.setValue (c.dB, juce::sendNotificationSync);
        // Exact float equality is checked, so the slider's conversion must match these std::pow
        // values bit for bit.
        EXPECT_EQ (ch.strip->gain.load(), c.gain) << c.dB << " dB";
    }
    EXPECT_EQ (panel.volumeSlider.getTextFromValue (-12.5), "-12.5 dB");
    // Half the slider's length is -8 dB, not the linear midpoint of -24, so the travel is skewed
    // toward the loud end.
    EXPECT_NEAR (panel.volumeSlider.proportionOfLengthToValue (0.5), -8.0, 1.0e-9);

    // The slider opens at the strip's gain in dB; silence opens at -60.
    for (auto [gain, dB] : { std::pair { 0.5f, 20.0 * std::log10 (0.5) }, std::pair { 0.0f, -60.0 },
                             std::pair { 1.0e-6f, -60.0 } })
    {
        ch.strip->gain.store (gain);
        ch.strip->pan.store (0.3f);
        StageChannelPanel fresh (*engine, ch, {}, {}, {});
        EXPECT_NEAR (fresh.volumeSlider.getValue(), dB, 0.05);
        EXPECT_NEAR (fresh.panSlider.getValue(), 0.3, 1.0e-6);
    }

    // A double click on pan centres it (and announces it like any pan step).
    ChangeCounter changes;
    engine->addChangeListener (&changes);
    panel.panSlider.setValue (0.7, juce::sendNotificationSync);
    // The double-click return is applied by setting the slider to that value, and the strip's pan
    // coming back as 0 shows it is centre.
    EXPECT_TRUE (panel.panSlider.isDoubleClickReturnEnabled());
    panel.panSlider.setValue (panel.panSlider.getDoubleClickReturnValue(), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (ch.strip->pan.load(), 0.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return changes.count > 0; }, 1000));
    engine->removeChangeListener (&changes);
}

TEST_F (StagePanels, NameIsTrimmedAndABlankNameRestores)
{
    auto& ch = addChannel ("Vo");
    StageChannelPanel panel (*engine, ch, {}, {}, {});
    juce::StringArray renames;
    panel.onRename = [&] (const juce::String& name) { renames.add (name); };

    // Spaces around the name are trimmed before onRename gets it. The channel keeps its old name
    // until someone acts on the callback.
    panel.nameLabel.setText ("  Lead Vo  ", juce::sendNotificationSync);
    EXPECT_EQ (renames, juce::StringArray ({ "Lead Vo" }));
    EXPECT_EQ (ch.name, "Vo") << "the panel itself renames nothing";

    // A blank entry puts back the channel's name without a callback. " Vo " trims to the current
    // name and adds no second rename.
    panel.nameLabel.setText ("   ", juce::sendNotificationSync);
    EXPECT_EQ (panel.nameLabel.getText(), "Vo");
    panel.nameLabel.setText (" Vo ", juce::sendNotificationSync);
    EXPECT_EQ (panel.nameLabel.getText(), "Vo");
    EXPECT_EQ (renames.size(), 1);
}

TEST_F (StagePanels, ButtonsReachTheViewsActions)
{
    auto& ch = addChannel ("Vo");
    auto& v = makeView();
    MixerChannel* settingsFor = nullptr;
    v.onOpenChannelSettings = [&] (MixerChannel& c) { settingsFor = &c; };
    tick();
    auto& panel = openPanel ("Vo");

    panel.settingsButton.triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return settingsFor == &ch; }, 1000));

    IconStore::setIcon ("Vo", solidImage (8, 8, juce::Colours::red));
    // The icon store's generation counter changes when the removal happens later, which is what
    // the wait watches for.
    const int generation = IconStore::generation;
    panel.removeIconButton.triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return IconStore::generation != generation; }, 1000));
    EXPECT_EQ (IconStore::getIcon ("Vo"), nullptr);
}
