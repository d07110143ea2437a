// The settings page's three resets, run through the page and its confirmation
// boxes while plug-in windows and a keyboard window are open (under
// AddressSanitizer in CI).
#include "tests/ui/PagesTestSupport.h"

#include "dsp/ChannelStripProcessor.h"
#include "persistence/AppDataPaths.h"
#include "persistence/IconStore.h"
#include "ui/ActionPage.h"
#include "ui/ChannelStripComponent.h"
#include "ui/MasterBarComponent.h"
#include "ui/PluginWindow.h"

using pagestest::PagesTest;
using pagestest::utf8;

namespace
{
    // Looks for the settings row whose button caption is exactly the given text, clicks it, then
    // pumps messages for a short while so the row's handler and any box it opens get to run. A
    // caption that matches no row records a non-fatal failure, and the test keeps going.
    void click (ActionPage& page, const char* caption)
    {
        for (auto* item : page.items)
            if (item->button.getButtonText() == utf8 (caption))
            {
                item->button.triggerClick();
                testsupport::pumpFor (30);
                return;
            }
        ADD_FAILURE() << "no row " << caption;
    }

    using WindowRef = juce::Component::SafePointer<MainComponent::PluginWindow>;

    // The channel's editor window for this slot, opened as the chain opens it.
    WindowRef openPluginWindow (MainComponent& mc, MixerChannel& channel, int slot)
    {
        // The count is compared before and after, so a call that adds no window fails here.
        const int before = mc.pluginWindows.size();
        mc.openPluginWindow (channel, slot);
        EXPECT_EQ (mc.pluginWindows.size(), before + 1);
        // The newest window in the list is taken as the one just opened. Later checks rely on the
        // SafePointer turning null once the reset deletes that window.
        return mc.pluginWindows.getLast();
    }

    // Everything a member reset sets, set to something else.
    void mess (AudioEngine& engine, MixerChannel& c, const juce::PluginDescription& effect, const juce::String& name)
    {
        // Each channel gets two plug-ins, so a reset has to take pluginNodes from 2 down to 0, not
        // just drop one of them.
        juce::String error;
        EXPECT_TRUE (c.addPlugin (effect, error)) << error;
        EXPECT_TRUE (c.addPlugin (effect, error)) << error;
        auto& s = *c.strip;
        s.gain = 0.5f;
        s.pan = -0.5f;
        s.playbackDelayMs = 120.0;
        s.gateAmount = 0.3f;
        s.reverbAmount = 0.4f;
        s.reverbSize = 0.9f;
        s.vocalAmount = 0.5f;
        s.compAmount = 0.6f;
        // Mute and solo go through the channel's setters, while arm and col are written directly.
        // Arm false and col true are the opposite of the values the member reset is later expected
        // to restore.
        c.setMute (true);
        c.setSolo (true);
        c.arm = false;
        c.col = true;
        c.setName (name);
        // An 8x8 icon is stored under the new name, so the reset's removal of that icon file can
        // be checked.
        IconStore::setIcon (name, juce::Image (juce::Image::ARGB, 8, 8, true));
        // Recomputes the solo states so that effectiveMute reflects the new solo before anything
        // is read.
        engine.updateSoloStates();
    }

    juce::String boxText()
    {
        // The topmost modal alert's title and message, joined by a bar, with line breaks removed
        // from the message. Returns an empty string when the top modal is not an AlertWindow.
        auto* alert = dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent());
        return alert == nullptr ? juce::String() : alert->getName() + "|" + pagestest::messageOf (*alert).removeCharacters ("\n");
    }

    // The name the session file holds for a member's channel; empty while the
    // file is missing or holds no such channel.
    juce::String savedNameOfMember (int member)
    {
        // parseXML gives null for a missing or unreadable file, which is the empty answer the
        // polling loop waits past.
        const auto doc = juce::parseXML (getSessionFile());
        if (doc == nullptr)
            return {};
        // Only channels of the member kind count, and the first one with the wanted member number
        // wins.
        if (auto* list = doc->getChildByName ("Channels"))
            for (auto* e : list->getChildWithTagNameIterator ("Channel"))
                if (e->getIntAttribute ("kind", -1) == (int) MixerChannel::Kind::member
                    && e->getIntAttribute ("member") == member)
                    return e->getStringAttribute ("name");
        return {};
    }

    void screenshotBox (const juce::String& file)
    {
        // ASSERT_NE inside this void helper returns from the helper only; the calling test goes
        // on.
        auto* top = testsupport::topModalComponent();
        ASSERT_NE (top, nullptr);
        testsupport::writeScreenshot (top->createComponentSnapshot (top->getLocalBounds(), true, 1.0f), file);
    }
}

// The member reset must confirm first, then return every member to its defaults. It leaves the
// player's input, its plug-in window and the monitor alone.
TEST_F (PagesTest, MemberResetAsksFirstThenResetsOnlyTheMembers)
{
    auto& mc = makeWithChannels (3);
    auto& engine = mc.engine;
    const auto effect = knownType (engine, "Test Gain");
    auto* input = firstOfKind (engine, MixerChannel::Kind::audioInput);
    auto* monitor = firstOfKind (engine, MixerChannel::Kind::monitor);
    juce::Array<MixerChannel*> members;
    for (int i = 0; i < 3; ++i)
        members.add (firstOfKind (engine, MixerChannel::Kind::member, i));
    ASSERT_TRUE (input != nullptr && monitor != nullptr && ! members.contains (nullptr));
    // Members are numbered from 1, so the third one is member 3. That is the number
    // savedNameOfMember(3) looks up at the end.
    EXPECT_EQ (members[2]->member, 3);

    // The input and one member are given different names, so the checks can tell which channel
    // kept what.
    mess (engine, *input, effect, "Me");
    mess (engine, *members[2], effect, "Bob");
    // A member is soloed too. Once the reset clears every member's solo, the input's solo is the
    // only one left.
    members[0]->setSolo (true);
    engine.updateSoloStates();
    // The icon file is fetched before the reset, because the name "Bob" is gone once the reset
    // runs.
    const auto bobIcon = IconStore::getIconFile ("Bob");
    ASSERT_TRUE (bobIcon.existsAsFile());

    // Slot 1 is the member's second plug-in, so a window on a later slot must close as well.
    auto memberWindow = openPluginWindow (mc, *members[2], 1);
    auto inputWindow = openPluginWindow (mc, *input, 0);
    // Opens the keyboard window through its button's handler.
    mc.midiKeyboardButton.onClick();
    mc.showPage (MainComponent::settings);

    // Cancelling changes nothing.
    click (*mc.settingsPage, "メンバーだけリセット…");
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    EXPECT_EQ (boxText(), utf8 ("メンバーだけリセット|メンバー各CHの音量・PAN・ミュート・ディレイ・内蔵エフェクト・VST・"
                                "アイコン・表示名を初期化します（自分の入力・モニターはそのまま）。よろしいですか？"));
    auto* alert = dynamic_cast<juce::AlertWindow*> (testsupport::topModalComponent());
    ASSERT_NE (alert, nullptr);
    // A warning box with two buttons, cancel and confirm.
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getNumButtons(), 2);
    screenshotBox ("reset-members-confirm.png");
    // Cancelling must leave the name, both plug-ins and the open window exactly as they were.
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("キャンセル")));
    EXPECT_EQ (members[2]->name, "Bob");
    EXPECT_EQ (members[2]->pluginNodes.size(), 2);
    EXPECT_NE (memberWindow, nullptr);

    // Whatever the session file holds now was written before the reset.
    getSessionFile().deleteFile();
    // The same row again, this time confirmed.
    click (*mc.settingsPage, "メンバーだけリセット…");
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("リセットする")));

    // Every member: defaults, named by its number, its icon gone; its plug-in
    // windows closed before the plug-ins went.
    for (auto* m : members)
    {
        const auto& s = *m->strip;
        EXPECT_TRUE (m->pluginNodes.isEmpty());
        EXPECT_EQ (s.gain.load(), 1.0f);
        EXPECT_EQ (s.pan.load(), 0.0f);
        EXPECT_EQ (s.playbackDelayMs.load(), 0.0);
        EXPECT_EQ (s.gateAmount.load(), 0.0f);
        EXPECT_EQ (s.reverbAmount.load(), 0.0f);
        EXPECT_EQ (s.reverbSize.load(), 0.4f);
        EXPECT_EQ (s.vocalAmount.load(), 0.0f);
        EXPECT_EQ (s.compAmount.load(), 0.0f);
        EXPECT_FALSE (m->solo);
        EXPECT_FALSE (m->mute);
        EXPECT_TRUE (m->arm);
        EXPECT_FALSE (m->col);
        // The default name is the fixed prefix plus the member number; member 3, for example, gets
        // the prefix followed by "3".
        EXPECT_EQ (m->name, utf8 ("メンバー ") + juce::String (m->member));
    }
    EXPECT_FALSE (bobIcon.exists());
    // The SafePointer is null because the window was deleted along with the member's plug-ins.
    EXPECT_EQ (memberWindow, nullptr);

    // The player's own input keeps everything, and its window stays; with the
    // member's solo gone, nothing but the input's own mute mutes it.
    EXPECT_EQ (input->name, "Me");
    EXPECT_EQ (input->pluginNodes.size(), 2);
    EXPECT_EQ (input->strip->gain.load(), 0.5f);
    EXPECT_EQ (input->strip->reverbSize.load(), 0.9f);
    EXPECT_TRUE (input->solo);
    // The input's mute was set in mess(), and with the member solo gone, nothing else sets
    // effectiveMute.
    EXPECT_TRUE (input->mute && input->effectiveMute);
    EXPECT_FALSE (input->arm);
    EXPECT_TRUE (IconStore::getIconFile ("Me").existsAsFile());
    EXPECT_NE (inputWindow, nullptr);
    // The monitor is not soloed and another channel is: muted.
    EXPECT_TRUE (monitor->effectiveMute);

    // The reset reaches the session file. The save waits for a quiet moment, so
    // on a busy machine it may already be done here: wait for the file, not for
    // a pending timer.
    EXPECT_TRUE (testsupport::pumpUntil ([] { return savedNameOfMember (3) == utf8 ("メンバー 3"); }, 10000))
        << "saved name: " << savedNameOfMember (3);

    // Lets queued messages run, then destroys the main component inside this test, while the
    // plug-in and keyboard windows opened here may still be up.
    testsupport::pumpFor (100);
    main.reset();
}

// Reset-all must confirm first, delete the saved session and folder list, and rebuild the channels
// from defaults. It keeps the stream gain, the RAM choice and the other app-data files listed at
// the end.
TEST_F (PagesTest, ResetAllAsksFirstThenRebuildsTheChannelsFromNothing)
{
    auto& mc = makeWithChannels (2);
    auto& engine = mc.engine;
    const auto effect = knownType (engine, "Test Gain");
    auto* member = firstOfKind (engine, MixerChannel::Kind::member);
    ASSERT_NE (member, nullptr);
    mess (engine, *member, effect, "Bob");
    // An extra input channel, which reset-all has to remove.
    auto* added = engine.addAudioInputChannel();
    ASSERT_NE (added, nullptr);
    juce::String error;
    ASSERT_TRUE (added->addPlugin (effect, error)) << error;
    // Master, room, stream gain and RAM playback are set away from their defaults. The first three
    // must be restored; the stream gain and RAM choice must survive.
    engine.masterStrip->gain = 0.25f;
    engine.masterStrip->mute = true;
    engine.room = 3;
    engine.setStreamGainDb (-6.0f);
    engine.setPlayFromRam (false);
    const auto vstFolder = testsupport::profileRoot().getChildFile ("plugins");
    // The folder is created first, so addVstFolder has a real path to accept.
    vstFolder.createDirectory();
    ASSERT_TRUE (engine.addVstFolder (vstFolder.getFullPathName()));
    // Writes session.xml, so the reset has a file to delete.
    engine.saveSession();
    getAppDataFile ("dock.txt").replaceWithText ("0");
    getAppDataFile ("stage_pos.txt").replaceWithText ("1,2");
    for (auto* file : { "session.xml", "vst_folders.txt" })
        ASSERT_TRUE (getAppDataFile (file).existsAsFile()) << file;

    auto windowOnMember = openPluginWindow (mc, *member, 0);
    auto windowOnAdded = openPluginWindow (mc, *added, 0);
    mc.midiKeyboardButton.onClick();
    // This count includes the added channel, so after the reset one fewer is expected.
    const int channelsBefore = engine.channels.size();
    ASSERT_NE (mc.masterBar, nullptr);
    mc.masterBar->refresh();
    ASSERT_TRUE (mc.masterBar->muteButton.getToggleState());
    // A master gain of 0.25 is read as about -12 dB on the fader, since 20·log10(0.25) ≈ -12.04.
    ASSERT_NEAR (mc.masterBar->fader.getValue(), -12.0, 0.1);

    // The bar's reset button is tried first and cancelled; the page's row is confirmed below.
    mc.resetAllButton.onClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    EXPECT_EQ (boxText(), utf8 ("設定をリセット|すべての設定（VSTフォルダ・音量・パン・追加チャンネル・部屋設定など）を"
                                "初期状態に戻します。この操作は元に戻せません。よろしいですか？"));
    screenshotBox ("reset-all-confirm.png");
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("キャンセル")));
    EXPECT_EQ (engine.channels.size(), channelsBefore);
    EXPECT_TRUE (getAppDataFile ("session.xml").existsAsFile());
    EXPECT_NE (windowOnAdded, nullptr);

    // From the page, through the same button.
    mc.showPage (MainComponent::settings);
    click (*mc.settingsPage, "設定リセット…");
    ASSERT_TRUE (testsupport::pumpUntil ([] { return testsupport::topModalComponent() != nullptr; }));
    ASSERT_TRUE (testsupport::answerTopModal (utf8 ("リセットする")));

    EXPECT_EQ (windowOnMember, nullptr);
    EXPECT_EQ (windowOnAdded, nullptr);
    EXPECT_FALSE (getAppDataFile ("session.xml").exists());
    EXPECT_FALSE (getAppDataFile ("vst_folders.txt").exists());
    EXPECT_EQ (engine.sessionXml, nullptr);
    EXPECT_TRUE (engine.vstFolders.isEmpty());
    EXPECT_EQ (engine.room, 6);
    EXPECT_EQ (engine.masterStrip->gain.load(), 1.0f);
    EXPECT_FALSE (engine.masterStrip->mute.load());
    // The added channel is gone and the default set returns.
    EXPECT_EQ (engine.channels.size(), channelsBefore - 1) << "the added channel is gone";
    auto* newMember = firstOfKind (engine, MixerChannel::Kind::member);
    ASSERT_NE (newMember, nullptr);
    EXPECT_EQ (newMember->name, utf8 ("メンバー 1"));
    EXPECT_TRUE (newMember->pluginNodes.isEmpty());
    EXPECT_EQ (newMember->strip->gain.load(), 1.0f);
    // No save is pending after the reset; the file comes back only when something is edited.
    EXPECT_FALSE (engine.isTimerRunning()) << "session.xml is written at the next edit";

    // The master bar shows the restored master, the strips the new channels.
    testsupport::pumpFor (100);
    // Gain 1 reads as 0 dB on the fader.
    EXPECT_EQ (mc.masterBar->fader.getValue(), 0.0);
    EXPECT_FALSE (mc.masterBar->muteButton.getToggleState());
    // The send is the one channel without a strip, so there is one strip fewer than channels.
    EXPECT_EQ (mc.strips.size(), engine.channels.size() - 1) << "every channel but the send has a strip";
    for (auto* strip : mc.strips)
        EXPECT_TRUE (engine.channels.contains (strip->channel.get()));

    // What the reset keeps.
    EXPECT_EQ (engine.streamGainDb, -6.0f);
    EXPECT_FALSE (engine.playFromRam);
    for (auto* file : { "plugins.xml", "stream_gain.txt", "play_ram.txt", "dock.txt", "stage_pos.txt" })
        EXPECT_TRUE (getAppDataFile (file).existsAsFile()) << file;
    EXPECT_TRUE (IconStore::getIconFile ("Bob").existsAsFile());
    // One floating window is still open after the reset.
    EXPECT_EQ (mc.floatingWindows.size(), 1);

    testsupport::pumpFor (100);
    main.reset();
}

// Effects-off opens no box. It zeroes the four effect amounts on the master and on every channel
// strip, keeps every other strip value, and starts the engine's timer.
TEST_F (PagesTest, EffectsOffAsksNothingAndKeepsEverythingElse)
{
    auto& mc = makeWithChannels (2);
    auto& engine = mc.engine;
    // The master strip plus each channel's strip.
    juce::Array<ChannelStripProcessor*> strips { engine.masterStrip };
    for (auto* c : engine.channels)
        strips.add (c->strip);
    for (auto* s : strips)
    {
        s->gateAmount = 0.2f;
        s->reverbAmount = 0.3f;
        s->vocalAmount = 0.4f;
        s->compAmount = 0.5f;
        s->reverbSize = 0.8f;
        s->gain = 0.7f;
        s->pan = 0.1f;
        s->playbackDelayMs = 30.0;
    }
    // The timer is stopped first, so the final isTimerRunning check shows that the click started
    // it.
    engine.stopTimer();

    mc.showPage (MainComponent::settings);
    click (*mc.settingsPage, "内蔵エフェクトを全部オフ");
    EXPECT_EQ (testsupport::topModalComponent(), nullptr);
    for (auto* s : strips)
    {
        EXPECT_EQ (s->gateAmount.load(), 0.0f);
        EXPECT_EQ (s->reverbAmount.load(), 0.0f);
        EXPECT_EQ (s->vocalAmount.load(), 0.0f);
        EXPECT_EQ (s->compAmount.load(), 0.0f);
        // The reverb size stays even though the reverb amount goes to zero.
        EXPECT_EQ (s->reverbSize.load(), 0.8f);
        EXPECT_EQ (s->gain.load(), 0.7f);
        EXPECT_EQ (s->pan.load(), 0.1f);
        EXPECT_EQ (s->playbackDelayMs.load(), 30.0);
    }
    EXPECT_TRUE (engine.isTimerRunning());
}
