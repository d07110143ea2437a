// The framework's own dialogs in the program's language: the audio/MIDI
// settings dialog and the file chooser that Linux shows, opened as the user
// opens them, show the Japanese texts of the program's translation set and
// none of the framework's English ones.
#include "tests/ui/PagesTestSupport.h"

#include "tests/engine/FakeAudioDevice.h"
#include "ui/ActionPage.h"
#include "ui/FrameworkTexts.h"

using pagestest::PagesTest;
using pagestest::utf8;

namespace
{
    // Every text a component and its children show: labels, buttons with
    // their tooltips, and the entries of combo boxes.
    juce::StringArray shownTexts (juce::Component& root)
    {
        juce::StringArray texts;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (! c.isVisible())
                return;
            if (auto* label = dynamic_cast<juce::Label*> (&c))
                texts.add (label->getText());
            if (auto* button = dynamic_cast<juce::Button*> (&c))
            {
                texts.add (button->getButtonText());
                texts.add (button->getTooltip());
            }
            if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
                for (int i = 0; i < combo->getNumItems(); ++i)
                    texts.add (combo->getItemText (i));
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (root);
        texts.removeEmptyStrings();
        return texts;
    }

    // The labels whose text does not fit their width (the framework then
    // cuts it short with an ellipsis).
    juce::StringArray cutLabels (juce::Component& root)
    {
        juce::StringArray cut;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (! c.isVisible())
                return;
            if (auto* label = dynamic_cast<juce::Label*> (&c))
            {
                const auto font = label->getLookAndFeel().getLabelFont (*label);
                const auto room = label->getWidth() - label->getBorderSize().getLeftAndRight();
                if (label->getText().isNotEmpty() && font.getStringWidthFloat (label->getText()) > (float) room)
                    cut.add (label->getText());
            }
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (root);
        return cut;
    }

    // The framework's English originals that a dialog still shows.
    juce::StringArray untranslated (const juce::StringArray& texts)
    {
        juce::StringArray english;
        for (const auto& t : frameworktexts::table())
            if (texts.contains (juce::String::fromUTF8 (t.original)))
                english.add (t.original);
        return english;
    }

    class FrameworkTextsTest : public PagesTest
    {
    protected:
        void SetUp() override
        {
            PagesTest::SetUp();
            // As the application object does before its first window.
            frameworktexts::install();
        }

        void TearDown() override
        {
            juce::LocalisedStrings::setCurrentMappings (nullptr);
            PagesTest::TearDown();
        }

        // The dialog in front, once it is on screen.
        juce::Component* waitForTopModal()
        {
            juce::Component* top = nullptr;
            testsupport::pumpUntil ([&]
            {
                top = testsupport::topModalComponent();
                return top != nullptr && top->isShowing();
            }, 10000);
            testsupport::pumpFor (200);
            return testsupport::topModalComponent();
        }

        void checkShows (juce::Component& dialog, const std::vector<const char*>& japanese, const juce::String& screenshot)
        {
            const auto texts = shownTexts (dialog);
            for (auto* expected : japanese)
                EXPECT_TRUE (texts.contains (utf8 (expected))) << expected << " in: " << texts.joinIntoString (" | ");
            EXPECT_TRUE (untranslated (texts).isEmpty()) << "still English: " << untranslated (texts).joinIntoString (" | ");
            EXPECT_TRUE (cutLabels (dialog).isEmpty()) << "cut short: " << cutLabels (dialog).joinIntoString (" | ");
            testsupport::writeScreenshot (dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f), screenshot);
        }
    };
}

TEST_F (FrameworkTextsTest, TheTableIsWholeAndEveryTextIsTakenOver)
{
    juce::StringArray originals;
    for (const auto& t : frameworktexts::table())
    {
        const auto original = juce::String::fromUTF8 (t.original);
        EXPECT_FALSE (originals.contains (original)) << "twice: " << t.original;
        originals.add (original);
        EXPECT_TRUE (juce::String::fromUTF8 (t.japanese).isNotEmpty()) << t.original;
        EXPECT_EQ (TRANS (original), juce::String::fromUTF8 (t.japanese)) << t.original;
    }
    // The overwrite question keeps the place of the file's name.
    EXPECT_TRUE (TRANS ("There's already a file called: FLNM").contains ("FLNM"));
}

TEST_F (FrameworkTextsTest, TheAudioAndMidiSettingsDialogSpeaksJapanese)
{
    auto& mc = makeWithoutChannels();
    // An open device: the dialog then shows its rate and buffer choices too.
    ASSERT_NE (openFakeDevice (mc.engine.deviceManager, "Fake 2x2"), nullptr);
    testsupport::pumpFor (100);
    mc.showPage (MainComponent::settings);
    for (auto* item : mc.settingsPage->items)
        if (item->button.getButtonText() == utf8 ("オーディオ / MIDI 設定…"))
            item->button.triggerClick();

    auto* dialog = waitForTopModal();
    ASSERT_NE (dynamic_cast<juce::DialogWindow*> (dialog), nullptr);
    checkShows (*dialog, { "オーディオ方式:", "デバイス:", "テスト", "使う出力チャンネル:", "使う入力チャンネル:",
                              "サンプルレート:", "バッファサイズ:", "使う MIDI 入力:" },
                "framework-texts-audio-midi.png");
    mc.dismissModalComponents();
}

// Windows shows its own file dialog; the framework's chooser is the Linux one.
#if JUCE_LINUX
TEST_F (FrameworkTextsTest, TheFileChooserSpeaksJapanese)
{
    auto& mc = makeWithoutChannels();

    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::vector<const char*> japanese;
    };
    const Case cases[] = {
        { "save", [&] { mc.bandSaveButton.onClick(); }, { "名前:", "保存", "キャンセル", "新しいフォルダ" } },
        { "load", [&] { mc.bandLoadButton.onClick(); }, { "名前:", "開く", "キャンセル" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        auto* dialog = waitForTopModal();
        ASSERT_NE (dynamic_cast<juce::FileChooserDialogBox*> (dialog), nullptr) << "the framework's own chooser";
        checkShows (*dialog, c.japanese, juce::String ("framework-texts-chooser-") + c.name + ".png");
        mc.dismissModalComponents();
        testsupport::pumpFor (100);
        mc.bandFileChooser.reset();
    }
}
#endif
