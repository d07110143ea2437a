#include "ui/FontFiles.h"
#include "ui/MorvadeLookAndFeel.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/GlyphInk.h"

using glyphink::renderLine;
using glyphink::ink;
using glyphink::difference;

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    const juce::juce_wchar privateUse = 0xe000;   // in no installed font: always .notdef

    // The plain Japanese face, without the symbol fallback: what the framework
    // alone would draw.
    juce::Typeface::Ptr bareJapaneseFace()
    {
        juce::MemoryMappedFile file (juce::File ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
                                     juce::MemoryMappedFile::readOnly);
        const fontfiles::Bytes collection (static_cast<const juce::uint8*> (file.getData()), file.getSize());
        auto face = fontfiles::extractFace (collection, fontfiles::findFace (collection, "Noto Sans CJK JP"));
        return face.isEmpty() ? nullptr : juce::Typeface::createSystemTypefaceFor (face.getData(), face.getSize());
    }

    class LookAndFeelTest : public ::testing::Test
    {
    protected:
        void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
        void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        MorvadeLookAndFeel lookAndFeel;
    };
}

TEST_F (LookAndFeelTest, TheDefaultFontIsNotoSansCjkJp)
{
    ASSERT_NE (MorvadeLookAndFeel::getJapaneseTypeface (false), nullptr) << "fonts-noto-cjk is not installed";

    struct Case { juce::Font font; const char* style; };
    const Case cases[] = {
        { juce::Font (14.0f),                                  "Regular" },
        { juce::Font (22.0f, juce::Font::bold),                "Bold" },
        { juce::Font (13.0f).boldened(),                       "Bold" },
        { juce::Font (17.0f, juce::Font::bold | juce::Font::italic), "Bold" },
    };
    for (const auto& c : cases)
    {
        auto typeface = c.font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Noto Sans CJK JP");
        EXPECT_EQ (typeface->getStyle(), c.style);
    }

    // The widgets' own fonts come out of the same lookup.
    juce::Label label;
    juce::TextButton button ("x");
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr()->getName(), "Noto Sans CJK JP");
    EXPECT_EQ (lookAndFeel.getTextButtonFont (button, 22).getTypefacePtr()->getName(), "Noto Sans CJK JP");

    // A font asked for by another name is left to the framework.
    EXPECT_NE (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain)
                   .getTypefacePtr()->getName(), "Noto Sans CJK JP");

    // Loaded once: every lookup hands out the same typeface.
    EXPECT_EQ (MorvadeLookAndFeel::getJapaneseTypeface (true).get(), MorvadeLookAndFeel::getJapaneseTypeface (true).get());
}

TEST_F (LookAndFeelTest, JapaneseTextAndSymbolsDrawGlyphsNotBoxes)
{
    const juce::Font font (36.0f);
    const auto box = renderLine (juce::String::charToString (privateUse), font);
   #if JUCE_WINDOWS
    // The framework's Windows typeface draws nothing for a character its face
    // lacks, where the face's .notdef box would be: "the box" is empty space.
    ASSERT_EQ (ink (box), 0.0) << "a missing character draws nothing";
   #else
    ASSERT_GT (ink (box), 20.0) << "the .notdef glyph draws a box";
   #endif

    // The detector itself: the bare Japanese face draws ✕ as that very box.
    auto bare = bareJapaneseFace();
    ASSERT_NE (bare, nullptr);
    EXPECT_LT (difference (renderLine (utf8 ("✕"), juce::Font (bare).withHeight (36.0f)), box), 0.01);

    const juce::String glyphs = utf8 ("入力モニター送信あ✕⠿⚙●→");
    std::vector<juce::Image> rendered;
    for (auto p = glyphs.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto image = renderLine (juce::String::charToString (c), font);
        EXPECT_GT (ink (image), 10.0) << juce::String::charToString (c);
        EXPECT_GT (difference (image, box), 0.3) << juce::String::charToString (c) << " looks like the box";
        rendered.push_back (image);
    }

    // Every glyph is its own shape (入 and 力 in particular).
    for (size_t i = 0; i < rendered.size(); ++i)
        for (size_t j = i + 1; j < rendered.size(); ++j)
            EXPECT_GT (difference (rendered[i], rendered[j]), 0.3) << i << " vs " << j;

    // Bold text has heavier strokes.
    EXPECT_GT (ink (renderLine (utf8 ("入力"), font.boldened(), 100)), ink (renderLine (utf8 ("入力"), font, 100)) * 1.15);
}

TEST_F (LookAndFeelTest, SymbolsMatchTheSizeOfTheText)
{
    // The symbol face's outlines are rescaled to the Japanese face's em: the
    // box of ✕ is about as tall as that of an ideographic glyph, not 25 % larger.
    const juce::Font font (40.0f);
    auto heightOf = [&] (const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0, 0);
        return glyphs.getBoundingBox (0, -1, true).getHeight();
    };
    const float kanji = heightOf (utf8 ("口"));
    ASSERT_GT (kanji, 10.0f);
    for (auto symbol : { utf8 ("✕"), utf8 ("⚙") })
    {
        const float h = heightOf (symbol);
        EXPECT_GT (h, kanji * 0.5f) << symbol;
        EXPECT_LT (h, kanji * 1.1f) << symbol;
    }

    // The symbol font on its own is the symbol face.
    EXPECT_EQ (MorvadeLookAndFeel::getSymbolFont (12.0f).getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (MorvadeLookAndFeel::getSymbolFont (12.0f).getHeight(), 12.0f);
    EXPECT_GT (ink (renderLine (utf8 ("⠿"), MorvadeLookAndFeel::getSymbolFont (36.0f))), 10.0);
}

namespace
{
    // A panel as the program would show it: labels, a text button and painted
    // symbols, all in the default fonts of the look and feel.
    class SamplePanel : public juce::Component
    {
    public:
        explicit SamplePanel (const std::function<juce::String (const juce::String&)>& transform)
        {
            const juce::String texts[] = { utf8 ("入力 1"), utf8 ("モニター"), utf8 ("SYNCROOM送信 (bridge)") };
            for (int i = 0; i < 3; ++i)
            {
                auto* label = labels.add (new juce::Label ({}, transform (texts[i])));
                label->setFont (juce::Font (i == 0 ? 22.0f : 18.0f, i == 0 ? juce::Font::bold : juce::Font::plain));
                label->setColour (juce::Label::textColourId, juce::Colours::white);
                label->setBounds (10, 10 + 40 * i, 300, 34);
                addAndMakeVisible (label);
            }
            deleteButton.setButtonText (transform (utf8 ("✕")));
            deleteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff803030));
            deleteButton.setBounds (320, 10, 34, 34);
            addAndMakeVisible (deleteButton);
            symbols = transform (utf8 ("⠿ ⚙"));
            setSize (380, 180);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff555555));
            g.setColour (juce::Colour (0xffd3d3d3));
            g.setFont (juce::Font (28.0f));
            g.drawText (symbols, symbolArea, juce::Justification::centredLeft, false);
        }

        juce::OwnedArray<juce::Label> labels;
        juce::TextButton deleteButton;
        juce::String symbols;
        const juce::Rectangle<int> symbolArea { 320, 60, 60, 40 };
    };

    // How much of a pixel is white or light grey text: the backgrounds (grey
    // 0x55, the button's dark red) have a darker weakest channel.
    float textness (juce::Colour c)
    {
        return juce::jmax (0.0f, juce::jmin (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue()) - 0.45f);
    }

    double textInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += textness (image.getPixelAt (x, y));
        return sum;
    }

    double areaDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        double diff = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                diff += std::abs (textness (a.getPixelAt (x, y)) - textness (b.getPixelAt (x, y)));
        return diff;
    }

    juce::Image snapshot (SamplePanel& panel)
    {
        // On a display the panel is a real window first, as the program shows it.
        if (testsupport::hasDisplay())
        {
            panel.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            panel.setVisible (true);
            testsupport::pumpFor (200);
        }
        auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        if (panel.isOnDesktop())
            panel.removeFromDesktop();
        return image;
    }
}

TEST_F (LookAndFeelTest, ScreenshotShowsJapaneseText)
{
    SamplePanel panel ([] (const juce::String& s) { return s; });
    const auto shot = snapshot (panel);

    testsupport::writeScreenshot (shot, "lookandfeel.png");

    // The same panel with every character that is not ASCII drawn as .notdef.
    SamplePanel boxes ([] (const juce::String& s)
    {
        juce::String out;
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            out += juce::String::charToString (c < 128 ? c : privateUse);
        }
        return out;
    });
    const auto boxShot = snapshot (boxes);

    std::vector<juce::Rectangle<int>> areas;
    for (auto* label : panel.labels)
        areas.push_back (label->getBounds());
    areas.push_back (panel.deleteButton.getBounds().reduced (3));
    areas.push_back (panel.symbolArea);

    for (const auto& area : areas)
    {
        EXPECT_GT (textInk (shot, area), 5.0) << area.toString();
        // Boxes instead of the Japanese glyphs and symbols change a good share
        // of each area's text, even of "SYNCROOM送信 (bridge)", which is mostly
        // Latin. (Each glyph on its own is checked against the box above.)
        EXPECT_GT (areaDifference (shot, boxShot, area), textInk (shot, area) * 0.25) << area.toString();
    }
}
