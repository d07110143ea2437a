// The action page's geometry and choice rows, and the line breaking that its
// descriptions and the message boxes use for Japanese text.
#include "ui/ActionPage.h"
#include "ui/MorvadeLookAndFeel.h"
#include "ui/TextWrapping.h"
#include "tests/support/TestSupport.h"

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    using R = juce::Rectangle<int>;

    // Header, action, choice, header, action, action: the kinds of rows and
    // both kinds of header.
    void fillMixedPage (ActionPage& page)
    {
        page.addHeader ("first");
        page.addAction ("act", "description", [] {});
        page.addChoice ("pick", "description", { "a", "b" }, 0, {});
        page.addHeader ("second");
        page.addAction ("act", "description", [] {});
        page.addAction ("act", "description", [] {});
    }
}

TEST (ActionPageTest, RowsStackFromTheTopAndTheContentHeightIgnoresTheWidth)
{
    ActionPage page;
    fillMixedPage (page);
    // 14 + 28 + 38 + 38 + 44 + 38 + 38 + 14
    const int contentHeight = 252;

    struct Case
    {
        int width;
        R header0, button1, description1, choiceLabel, choice, choiceDescription, header1, button5;
    };
    const Case cases[] = {
        // The band and settings pages' width: content 532 wide.
        { 560, { 14, 14, 532, 24 }, { 26, 42, 220, 32 }, { 260, 42, 286, 32 }, { 26, 80, 110, 32 },
          { 136, 82, 150, 28 }, { 300, 80, 246, 32 }, { 14, 134, 532, 24 }, { 26, 200, 220, 32 } },
        // Narrow: the descriptions go first, then the drop-down list and the buttons shrink.
        { 200, { 14, 14, 172, 24 }, { 26, 42, 160, 32 }, { 260, 42, 0, 32 }, { 26, 80, 110, 32 },
          { 136, 82, 50, 28 }, { 300, 80, 0, 32 }, { 14, 134, 172, 24 }, { 26, 200, 160, 32 } },
        { 20, { 14, 14, 0, 24 }, { 26, 42, 0, 32 }, { 260, 42, 0, 32 }, { 26, 80, 0, 32 },
          { 136, 82, 0, 28 }, { 300, 80, 0, 32 }, { 14, 134, 0, 24 }, { 26, 200, 0, 32 } },
    };

    for (const auto& c : cases)
    {
        page.setSize (c.width, 600);
        EXPECT_EQ (page.getContentHeight(), contentHeight) << c.width;
        EXPECT_EQ (page.headers[0]->getBounds(), c.header0) << c.width;
        EXPECT_EQ (page.items[0]->button.getBounds(), c.button1) << c.width;
        EXPECT_EQ (page.items[0]->description.getBounds(), c.description1) << c.width;
        EXPECT_EQ (page.items[1]->choiceLabel.getBounds(), c.choiceLabel) << c.width;
        EXPECT_EQ (page.items[1]->choice->getBounds(), c.choice) << c.width;
        EXPECT_EQ (page.items[1]->description.getBounds(), c.choiceDescription) << c.width;
        EXPECT_EQ (page.headers[1]->getBounds(), c.header1) << c.width;
        EXPECT_EQ (page.items[3]->button.getBounds(), c.button5) << c.width;
    }

    // Too short a page: every row takes only what is left above the bottom
    // margin; nothing gets a negative size.
    for (int height : { 100, 40, 0 })
    {
        page.setSize (560, height);
        for (auto* child : page.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << height;
            EXPECT_GE (child->getHeight(), 0) << height;
            if (child->getHeight() > 0)
            {
                EXPECT_LE (child->getBottom(), juce::jmax (14, height - 14)) << height;
            }
        }
    }
    page.setSize (560, 100);
    EXPECT_EQ (page.items[0]->button.getBounds(), R (26, 42, 220, 32));
    EXPECT_EQ (page.items[1]->choiceLabel.getHeight(), 6);   // 86 - 80
    EXPECT_EQ (page.items[2]->button.getHeight(), 0);

    // A choice row's button is neither shown nor a child; clearing removes every row.
    EXPECT_EQ (page.items[1]->button.getParentComponent(), nullptr);
    EXPECT_EQ (page.getNumChildComponents(), 2 + 3 * 2 + 3);
    page.clear();
    EXPECT_EQ (page.getNumChildComponents(), 0);
    EXPECT_EQ (page.getContentHeight(), 28);
}

TEST (ActionPageTest, ChoicesSkipEmptyStringsSelectQuietlyAndReportTheIndex)
{
    ActionPage page;
    juce::Array<int> reported;
    auto& box = page.addChoice ("pick", "", { "zero", "", "two", "three" }, 2,
                                [&] (int index) { reported.add (index); });

    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemId (1), 3);
    EXPECT_EQ (box.getItemId (2), 4);
    EXPECT_EQ (box.getSelectedId(), 3);
    testsupport::pumpFor (30);   // a notification would be posted
    EXPECT_TRUE (reported.isEmpty()) << "the initial selection is not a change";

    box.setSelectedId (4, juce::sendNotificationSync);
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (reported, juce::Array<int> ({ 3, 0 }));

    // Without a handler a change does nothing.
    auto& quiet = page.addChoice ("pick", "", { "a", "b" }, 0, {});
    quiet.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (quiet.getSelectedId(), 2);
}

// Every entry of a drop-down list shows whole: the list is as wide as its
// page's widest entry needs, within the page, and the description follows it.
TEST (ActionPageTest, ChoicesAreAsWideAsTheirWidestEntryWithinThePage)
{
    MorvadeLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // The text area that the box's own label leaves for the entry shown.
    auto textArea = [] (juce::ComboBox& box)
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return std::pair { label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth(),
                                   label->getFont() };
        ADD_FAILURE() << "the box has no label";
        return std::pair { 0, juce::Font() };
    };

    const juce::StringArray shortChoices { "a", "b" };
    const juce::StringArray dockChoices { utf8 ("くっつけない"), utf8 ("SYNCROOM の左に（高さを合わせる）") };
    const juce::StringArray pixelChoices { "0 px", "2 px", "12 px" };

    struct Case
    {
        int pageWidth;
        std::vector<juce::StringArray> choices;
        bool allFit;        // false: the page is too narrow for the widest entry
    };
    const Case cases[] = {
        { 560, { shortChoices }, true },
        { 560, { dockChoices, pixelChoices }, true },
        { 360, { pixelChoices, dockChoices }, false },
    };

    for (const auto& c : cases)
    {
        ActionPage page;
        page.addHeader ("header");
        for (auto& choices : c.choices)
            page.addChoice ("pick", "description", choices, 0, {});
        page.setSize (c.pageWidth, 400);

        const int contentWidth = c.pageWidth - 28;
        auto& first = *page.items[0]->choice;
        const int width = first.getWidth();
        EXPECT_EQ (first.getX(), 136) << c.pageWidth;
        EXPECT_GE (width, 150) << c.pageWidth;
        EXPECT_LE (first.getRight(), 14 + contentWidth) << c.pageWidth;
        for (auto* item : page.items)
        {
            auto& box = *item->choice;
            EXPECT_EQ (box.getWidth(), width) << "one width for the page's lists";
            if (c.allFit)
            {
                EXPECT_EQ (item->description.getX(), box.getRight() + 14);
                EXPECT_EQ (item->description.getRight(), 14 + contentWidth);
            }
            else
            {
                EXPECT_EQ (item->description.getWidth(), 0) << "the description gives way first";
            }
            for (int i = 0; i < box.getNumItems(); ++i)
            {
                box.setSelectedItemIndex (i, juce::dontSendNotification);
                const auto [area, font] = textArea (box);
                const bool fits = font.getStringWidthFloat (box.getItemText (i)) <= (float) area;
                if (c.allFit)
                {
                    EXPECT_TRUE (fits) << box.getItemText (i) << " in " << area << " px";
                }
            }
        }
        if (c.allFit && c.choices.size() == 1 && c.choices[0] == shortChoices)
        {
            EXPECT_EQ (width, 150) << "short entries keep the narrowest list";
        }
        if (! c.allFit)
        {
            EXPECT_EQ (first.getRight(), 14 + contentWidth) << "cut to the page";
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

class TextWrappingTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    MorvadeLookAndFeel lookAndFeel;
};

TEST_F (TextWrappingTest, JapaneseBreaksBetweenCharactersLatinWordsStayWhole)
{
    const juce::Font font (15.0f);
    // Widths in full-width characters of this font.
    const float em = font.getStringWidthFloat (utf8 ("あ"));
    struct Case
    {
        const char* text;
        float chars;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        // Fits: unchanged.
        { "設定をリセット", 20.0f, { "設定をリセット" } },
        // No space at all: broken between characters, each line within the width.
        { "すべての設定を初期状態に戻します", 4.5f, {} },
        // Closing punctuation never starts a line, an opening bracket never ends one.
        { "あいう。えお", 3.0f, { "あい", "う。え", "お" } },
        { "あい「うえお」", 3.0f, { "あい", "「うえ", "お」" } },
        // Latin words break at spaces only; Japanese beside them anywhere.
        { "open the VST3 folder", 6.0f, {} },
        // Line breaks stay; a paragraph's leading spaces stay.
        { "一行目\n   二行目", 20.0f, { "一行目", "   二行目" } },
    };

    for (const auto& c : cases)
    {
        const auto text = utf8 (c.text);
        const float width = c.chars * em + 0.1f;
        const auto lines = textwrap::breakLines (text, font, width);
        if (! c.lines.empty())
        {
            juce::StringArray expected;
            for (auto* line : c.lines)
                expected.add (utf8 (line));
            EXPECT_EQ (lines, expected) << c.text << " -> " << lines.joinIntoString ("|");
            continue;
        }

        EXPECT_GT (lines.size(), 1) << c.text;
        for (auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), width) << c.text << ": " << line;
        EXPECT_EQ (lines.joinIntoString ("").removeCharacters (" "), text.removeCharacters (" ")) << c.text;
        if (text.startsWith ("open"))
        {
            for (auto& line : lines)
                for (auto& word : juce::StringArray::fromTokens (line, " ", ""))
                    EXPECT_TRUE (juce::StringArray ({ "open", "the", "VST3", "folder" }).contains (word)) << line;
        }
    }

    // A message box's text is broken so that the box stays readable.
    const auto message = textwrap::forMessageBox (utf8 ("メンバー各CHの音量・PAN・ミュート・ディレイ・内蔵エフェクト・VST・アイコン・表示名を初期化します（自分の入力・モニターはそのまま）。\nよろしいですか？"));
    const auto alertFont = lookAndFeel.getAlertWindowMessageFont();
    juce::StringArray lines;
    lines.addLines (message);
    EXPECT_GE (lines.size(), 3);
    for (auto& line : lines)
        EXPECT_LE (alertFont.getStringWidthFloat (line), 440.0f) << line;
    EXPECT_EQ (lines[lines.size() - 1], utf8 ("よろしいですか？"));
}
