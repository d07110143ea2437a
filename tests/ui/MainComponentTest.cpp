/*
 * Tests of the main component that the fixture's make() builds: the rail of five page buttons in
 * the left column, page switching, the preferred size per page, the layout of the column and the
 * mix page, the Ctrl+S and Ctrl+O shortcuts, the painting of the right area, the relaying of
 * layout changes, and the notice for plug-ins that are kept but not loaded. Most tests walk a
 * table of cases against the one component, so each case starts from whatever state the case
 * before it left. Callbacks such as onLayoutChanged and the buttons' onClick are replaced by
 * lambdas that count calls.
 */
#include "tests/ui/MainComponentTestSupport.h"

#include "persistence/AppDataPaths.h"
#include "ui/RailButton.h"
#include "ui/SessionPanelComponent.h"

using maincomponenttest::MainComponentTest;

TEST_F (MainComponentTest, RailButtonsStandCentredInTheLeftColumn)
{
    // xs are the left edges of the five 44-pixel buttons; the group is centred in the column, so
    // at width 260 it spans 6 to 254 with gaps of 7, and at width 200 the 220-pixel group without
    // gaps starts at (200 - 220) / 2 = -10.
    struct Case { int w, h; int xs[5]; int y; };
    const Case cases[] = {
        { 260,  800, {   6,  57, 108, 159, 210 },  5 },
        { 1820, 800, {   6,  57, 108, 159, 210 },  5 },   // the column stays 260 wide
        { 240,  800, {   6,  52,  98, 144, 190 },  5 },   // gap (228 - 220) / 4 = 2
        { 200,  800, { -10,  34,  78, 122, 166 },  5 },   // no room: no gap, the group overhangs
        { 260,   30, {   6,  57, 108, 159, 210 }, -7 },   // (30 - 44) / 2 rounds toward zero
    };

    auto& mc = make();
    ASSERT_EQ (mc.railButtons.size(), 5);
    for (const auto& c : cases)
    {
        mc.setSize (c.w, c.h);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (mc.railButtons[i]->getBounds(), juce::Rectangle<int> (c.xs[i], c.y, 44, 44))
                << c.w << "x" << c.h << " button " << i;
    }
}

TEST_F (MainComponentTest, TheRailSelectsPagesInItsOrderWithItsTooltips)
{
    struct Case { int page; const char* tooltip; };
    // Listed in rail order, which is not page order: the settings page, page 2, comes last.
    const Case cases[] = {
        { 0, "入力（セッション画面）" },
        { 1, "バンド：VST・エフェクト・音量・立ち位置などの保存／読込" },
        { 3, "ステージ表示（メンバーの立ち位置・配信画面）" },
        { 4, "ミックス：録音した音源をフルミキサー＋録音/再生パネルで仕上げる" },
        { 2, "設定：オーディオ・VSTフォルダ・MIDI・配信出力・リセット" },
    };

    auto& mc = make();
    for (int i = 0; i < 5; ++i)
    {
        auto* button = mc.railButtons[i];
        EXPECT_EQ (button->page, cases[i].page);
        // Each button's icon is chosen by the same number as its page.
        EXPECT_EQ (button->iconKind, cases[i].page);
        EXPECT_EQ (button->getTooltip(), juce::String::fromUTF8 (cases[i].tooltip));
        EXPECT_EQ (button->getName(), "rail");
        EXPECT_EQ (button->getToggleState(), i == 0);
        // The rail buttons do not toggle themselves, so the shown page alone decides which one is
        // lit.
        EXPECT_FALSE (button->getClickingTogglesState());
    }
}

TEST_F (MainComponentTest, ActionButtonsCarryTheirTextsAndOnlyTheAddButtonsLiveInTheStripList)
{
    auto& mc = make();
    struct Case { juce::TextButton* button; const char* text; juce::Component* parent; };
    const Case cases[] = {
        { &mc.audioMidiButton,         "設定",           &mc },
        { &mc.vstFoldersButton,        "VSTフォルダ設定", &mc },
        { &mc.bandSaveButton,          "Band保存",       &mc },
        { &mc.bandLoadButton,          "Band読込",       &mc },
        { &mc.midiKeyboardButton,      "MIDI鍵盤",       &mc },
        { &mc.midiSwitchButton,        "MIDIスイッチ",    &mc },
        { &mc.streamOutputButton,      "配信出力",       &mc },
        { &mc.stageButton,             "ステージ",       &mc },
        { &mc.addAudioInputButton,     "＋ 音声入力",     &mc.stripContainer },
        { &mc.addMidiInstrumentButton, "＋ MIDI楽器",     &mc.stripContainer },
        { &mc.resetAllButton,          "設定リセット",    &mc },
    };

    // The mix page is shown so that the add buttons' parent, the strip container, is on screen;
    // the other buttons belong to the main component whatever the page.
    mc.setSize (1820, 1000);
    mc.showPage (MainComponent::mix);
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button->getButtonText(), juce::String::fromUTF8 (c.text));
        EXPECT_EQ (c.button->getParentComponent(), c.parent) << c.text;
        EXPECT_TRUE (c.button->getTooltip().isEmpty());
        if (c.parent == &mc)
        {
            EXPECT_TRUE (c.button->isVisible()) << c.text;
            // These buttons stay visible children with empty bounds, so nothing shows them, yet
            // their onClick handlers still run actions, as the stage button does below.
            EXPECT_TRUE (c.button->getBounds().isEmpty()) << c.text << " is never laid out";
        }
    }

    // The stage carrier shows the stage page.
    mc.stageButton.onClick();
    EXPECT_EQ (mc.currentPage, MainComponent::stage);
}

TEST_F (MainComponentTest, ShowPageTogglesBackToTheSessionPage)
{
    // Each press, and the page shown after it.
    struct Case { int press; int shown; };
    const Case cases[] = {
        { 0, 0 },   // the session button keeps the session page
        { 1, 1 },
        { 1, 0 },   // the page's own button returns to the session page
        { 3, 3 },
        { 4, 4 },   // another page switches directly
        { 4, 0 },
        { 2, 2 },
        { 0, 0 },
        { 0, 0 },
    };

    auto& mc = make();
    int layoutCalls = 0;
    mc.onLayoutChanged = [&] { ++layoutCalls; };

    int expectedCalls = 0;
    for (const auto& c : cases)
    {
        // The rail button is found by its page rather than its index, since the rail order differs
        // from page order.
        for (auto* button : mc.railButtons)
            if (button->page == c.press)
                button->onClick();

        EXPECT_EQ (mc.currentPage, c.shown) << "pressed " << c.press;
        for (auto* button : mc.railButtons)
            EXPECT_EQ (button->getToggleState(), button->page == c.shown) << "pressed " << c.press;
        EXPECT_EQ (layoutCalls, ++expectedCalls);
    }
}

TEST_F (MainComponentTest, PreferredSizeFollowsThePage)
{
    struct Case { int page; int width; int height; };
    // Session page: 260 is the left column alone; 520 is the least height, which the band and
    // stage pages also fall back to.
    const Case cases[] = {
        { 0, 260,  520 },
        { 1, 820,  520 },   // the band page's rows are shorter than the least height
        { 2, 820,  612 },   // the settings page: 14 + 5 headers (28 + 4 x 44) + 10 rows x 38 + 14
        { 3, 1080, 520 },
        { 4, 1820, 560 },
    };

    auto& mc = make();
    for (const auto& c : cases)
    {
        // currentPage is set directly, without showPage, so the preferred size depends only on
        // that field.
        mc.currentPage = c.page;
        EXPECT_EQ (mc.getPreferredWidth(), c.width) << c.page;
        EXPECT_EQ (mc.getPreferredHeight(), c.height) << c.page;
    }
}

TEST_F (MainComponentTest, LayoutOfTheLeftColumnAndTheMixPage)
{
    struct Case
    {
        int w, h;
        bool mixShown;
        juce::Rectangle<int> status, viewport;
    };
    // From these cases: the status label starts at y 54 under the rail and runs to the bottom; the
    // viewport starts at the column's right edge, is 60 pixels shorter than the window and 320
    // narrower than the right area (clamped at 0); it is shown only when the right area is wider
    // than 40.
    const Case cases[] = {
        { 1820, 1000, true,  { 0, 54, 260, 946 }, { 260, 0, 1240, 940 } },
        { 900,  700,  true,  { 0, 54, 260, 646 }, { 260, 0, 320, 640 } },
        { 301,  600,  true,  { 0, 54, 260, 546 }, { 260, 0, 0, 540 } },    // right area 41: shown
        { 300,  600,  false, { 0, 54, 260, 546 }, { 260, 0, 0, 540 } },    // right area 40: hidden
        { 200,  40,   false, { 0, 40, 200, 0 },   { 200, 0, 0, 0 } },
    };

    auto& mc = make();
    mc.showPage (MainComponent::mix);
    for (const auto& c : cases)
    {
        mc.setSize (c.w, c.h);
        EXPECT_EQ (mc.statusLabel.getBounds(), c.status) << c.w << "x" << c.h;
        EXPECT_EQ (mc.stripViewport.isVisible(), c.mixShown) << c.w << "x" << c.h;
        EXPECT_EQ (mc.stripViewport.getBounds(), c.viewport) << c.w << "x" << c.h;
        // No strips: the list is at least 700 wide and one strip high, without add buttons.
        EXPECT_EQ (mc.stripContainer.getWidth(), juce::jmax (700, mc.stripViewport.getViewWidth()));
        EXPECT_EQ (mc.stripContainer.getHeight(), 86);
        EXPECT_FALSE (mc.addAudioInputButton.isVisible());
        EXPECT_FALSE (mc.addMidiInstrumentButton.isVisible());
    }

    // Another page hides the strip list, whatever the width.
    mc.setSize (1820, 1000);
    mc.showPage (MainComponent::band);
    EXPECT_FALSE (mc.stripViewport.isVisible());
}

TEST_F (MainComponentTest, CtrlSAndCtrlOAreConsumedOtherKeysAreNot)
{
    auto& mc = make();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case { juce::KeyPress key; bool consumed; int saves; int loads; };
    // The letter matches in either case, but any extra modifier (Shift, Alt) or no Ctrl at all
    // leaves the key to others.
    const Case cases[] = {
        { juce::KeyPress ('s', ctrl, 0),         true,  1, 0 },
        { juce::KeyPress ('S', ctrl, 0),         true,  1, 0 },
        { juce::KeyPress ('o', ctrl, 0),         true,  0, 1 },
        { juce::KeyPress ('s', ctrl | shift, 0), false, 0, 0 },
        { juce::KeyPress ('s', 0, 's'),          false, 0, 0 },
        { juce::KeyPress ('o', juce::ModifierKeys::altModifier, 0), false, 0, 0 },
    };

    // Without callbacks the shortcuts are still consumed.
    for (const auto& c : cases)
        EXPECT_EQ (mc.keyPressed (c.key), c.consumed) << c.key.getTextDescription();

    int saves = 0, loads = 0;
    mc.bandSaveButton.onClick = [&] { ++saves; };
    mc.bandLoadButton.onClick = [&] { ++loads; };
    for (const auto& c : cases)
    {
        saves = loads = 0;
        EXPECT_EQ (mc.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (saves, c.saves) << c.key.getTextDescription();
        EXPECT_EQ (loads, c.loads) << c.key.getTextDescription();
    }
    // Focus is wanted so that these keys reach keyPressed at all.
    EXPECT_TRUE (mc.getWantsKeyboardFocus());
}

TEST_F (MainComponentTest, PaintDarkensTheRightAreaOnPagesOtherThanTheSession)
{
    auto& mc = make();
    mc.setSize (900, 600);
    const auto window = mc.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    auto shot = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    // On the session page the right area is not filled darker and shows the window's background
    // colour.
    EXPECT_EQ (shot.getPixelAt (600, 300).getARGB(), window.getARGB());

    mc.showPage (MainComponent::band);
    shot = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (600, 300).getARGB(), 0xff1f2229u);
    // The dividing line: white at alpha 20 over the dark fill.
    const auto line = shot.getPixelAt (260, 300);
    const auto expected = juce::Colour (0xff1f2229).overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 20));
    EXPECT_NEAR (line.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (line.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (line.getBlue(), expected.getBlue(), 2);
    // The left column keeps the window colour.
    EXPECT_EQ (shot.getPixelAt (2, 2).getARGB(), window.getARGB());
}

TEST_F (MainComponentTest, AnEngineChangeRelaysTheLayout)
{
    auto& mc = make();
    int layoutCalls = 0;
    mc.onLayoutChanged = [&] { ++layoutCalls; };
    // An engine change message and a session panel layout change each end in one call to
    // onLayoutChanged.
    mc.changeListenerCallback (&mc.engine);
    EXPECT_EQ (layoutCalls, 1);
    mc.onSessionLayoutChanged();
    EXPECT_EQ (layoutCalls, 2);
}

// A plug-in that the session names but this machine cannot load is kept; the
// main component names it after the scan (the chain panel shows it in its
// place) until the user removes it.
TEST_F (MainComponentTest, PlugInsKeptButNotLoadedAreShownAfterTheScan)
{
    // The session file is written before make(), so the component loads a channel whose one
    // plug-in points at a file that does not exist.
    getSessionFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (getSessionFile().replaceWithText (
        "<MVVSTHostSession><Channels><Channel kind=\"1\" name=\"Vocal\"><Plugins><Plugin state=\"0.\" bypassed=\"0\">"
        "<PLUGIN name=\"Lost Reverb\" format=\"VST3\" file=\"/nowhere/Lost Reverb.vst3\" uniqueId=\"1\"/>"
        "</Plugin></Plugins></Channel></Channels></MVVSTHostSession>"));

    auto& mc = make();
    mc.setSize (260, 700);
    ::setenv ("MORVADE_TEST_MULTIOUT_BUSES", "4", 1);
    for (auto* bundle : { "Test Bridge Send", "Test Bridge Multiout" })
    {
        juce::OwnedArray<juce::PluginDescription> found;
        mc.engine.knownPlugins.scanAndAddFile (testsupport::vst3Module (testsupport::fixturePlugin (bundle)).getFullPathName(), false, found,
                                               *mc.engine.formatManager.getFormat (0));
        ASSERT_FALSE (found.isEmpty()) << bundle;
    }
    // Scanning alone shows nothing; the notice waits for the end of the scan.
    EXPECT_FALSE (mc.engineNotice.isVisible());

    // Only once the scan has finished can the component tell which plug-ins of the session stay
    // unloadable.
    mc.onPluginScanFinished();
    ASSERT_TRUE (mc.engineNotice.isVisible());
    EXPECT_TRUE (mc.engineNotice.getText().contains ("Vocal / Lost Reverb")) << mc.engineNotice.getText();
    // It stands just above the record and desktop-send buttons, which stay usable.
    ASSERT_NE (mc.sessionPanel, nullptr);
    for (auto* button : std::initializer_list<juce::Component*> { &mc.sessionPanel->recButton, &mc.sessionPanel->loopbackButton })
    {
        // The buttons' bounds are converted from their own parent's space into the main
        // component's, where the notice's bounds live.
        const auto buttonBounds = mc.getLocalArea (button->getParentComponent(), button->getBounds());
        EXPECT_FALSE (mc.engineNotice.getBounds().intersects (buttonBounds)) << button->getName();
        EXPECT_EQ (mc.engineNotice.getBounds().getBottom(), buttonBounds.getY());
    }
    EXPECT_EQ (mc.engineNotice.getWidth(), 260);
    const auto lines = mc.engineNotice.wrapLines (mc.engineNotice.getWidth());
    EXPECT_GT (lines.size(), 2) << "the Japanese reason wraps";
    // The notice's height comes from the wrapped text at the column's width, so no line is cut.
    EXPECT_EQ (mc.engineNotice.getHeight(), mc.engineNotice.getHeightForWidth (260)) << "every line shows";
    testsupport::writeScreenshot (mc.createComponentSnapshot (mc.getLocalBounds()), "main_component_unavailable_plugins.png");

    // Removed by the user: the notice goes with the next change message.
    ASSERT_TRUE (mc.engine.removeUnavailablePlugin (*mc.engine.channels[0], 0));
    // Removing the plug-in changes only the engine; the notice is rechecked on the change message
    // that follows.
    mc.changeListenerCallback (&mc.engine);
    EXPECT_FALSE (mc.engineNotice.isVisible());
}
