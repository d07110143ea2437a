/*
 * Breaks text into lines that fit a width by measuring runs of characters in the font.
 * breakParagraph works on code points: it grows a run greedily while widthOf stays within the
 * width, then steps back to the nearest point where canBreakBetween allows a break. That check
 * combines the space, wide-character and punctuation rules. breakLines first splits the text at
 * its existing line breaks, and the message-box helpers wrap at a fixed width before they hand the
 * text to AlertWindow.
 */
#include "ui/TextWrapping.h"

namespace
{
    bool isSpace (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == 0x3000;
    }

    // Characters of the Japanese scripts and the wide symbols used beside them
    // (arrows, marks, full-width forms): a line may break before or after them.
    bool isWide (juce::juce_wchar c)
    {
        // A single threshold decides width, so every code point at or above it allows a break on
        // either side.
        return c >= 0x2000;
    }

    bool mustNotStartLine (juce::juce_wchar c)
    {
        static const juce::String closers = juce::String::fromUTF8 (
            "、。，．・：；？！）］｝」』】〕〉》ー～…‥ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々,.:;!?)]}%");
        return closers.containsChar (c);
    }

    bool mustNotEndLine (juce::juce_wchar c)
    {
        static const juce::String openers = juce::String::fromUTF8 ("（［｛「『【〔〈《([{");
        return openers.containsChar (c);
    }

    // Example: in "ab/cd" a break is allowed between '/' and 'c' but not between 'a' and 'b', so
    // Latin words stay whole.
    bool canBreakBetween (juce::juce_wchar before, juce::juce_wchar after)
    {
        if (isSpace (after))
            return false;   // the break goes after the spaces
        if (mustNotStartLine (after) || mustNotEndLine (before))
            return false;
        // A path may break after a separator.
        return isSpace (before) || before == '/' || before == '\\' || isWide (before) || isWide (after);
    }

    float widthOf (const juce::Array<juce::juce_wchar>& chars, int start, int end, const juce::Font& font)
    {
        // Trailing spaces are not measured, so a run that ends in spaces fits as long as its
        // visible part does; textOf trims the same spaces.
        while (end > start && isSpace (chars.getUnchecked (end - 1)))
            --end;
        juce::String s;
        // Four bytes per character is the most UTF-8 needs, so the string does not grow while it
        // is built.
        s.preallocateBytes ((size_t) (end - start) * 4);
        for (int i = start; i < end; ++i)
            s += chars.getUnchecked (i);
        return font.getStringWidthFloat (s);
    }

    juce::String textOf (const juce::Array<juce::juce_wchar>& chars, int start, int end)
    {
        juce::String s;
        for (int i = start; i < end; ++i)
            s += chars.getUnchecked (i);
        // Only the end is trimmed: spaces at the start of a paragraph survive, because start skips
        // spaces only after a break.
        return s.trimEnd();
    }

    void breakParagraph (const juce::String& paragraph, const juce::Font& font, float width, juce::StringArray& lines)
    {
        juce::Array<juce::juce_wchar> chars;
        for (auto p = paragraph.getCharPointer(); ! p.isEmpty();)
            chars.add (p.getAndAdvance());

        const int n = chars.size();
        if (n == 0)
        {
            // An empty paragraph yields an empty line, so blank lines in the text stay.
            lines.add ({});
            return;
        }

        int start = 0;
        while (start < n)
        {
            // The longest run from `start` that fits (at least one character).
            int end = start + 1;
            // Each extension remeasures the whole run from start, because glyph widths do not
            // simply add up character by character.
            while (end < n && widthOf (chars, start, end + 1, font) <= width)
                ++end;

            if (end < n)
            {
                int breakAt = end;
                while (breakAt > start + 1 && ! canBreakBetween (chars[breakAt - 1], chars[breakAt]))
                    --breakAt;
                // If breakAt fell back to start + 1, that break is used only if breaking after the
                // first character is allowed. Otherwise end stays where the run overflowed and the
                // run is cut there.
                if (breakAt > start + 1 || canBreakBetween (chars[start], chars[start + 1]))
                    end = breakAt;
                // else: one unbreakable run wider than the line; it is cut where it overflows.
            }

            lines.add (textOf (chars, start, end));
            start = end;
            // The spaces at a break are skipped, so the next line does not start with them.
            while (start < n && isSpace (chars[start]))
                ++start;
        }
    }
}

namespace textwrap
{
    juce::StringArray breakLines (const juce::String& text, const juce::Font& font, float width)
    {
        juce::StringArray lines;
        juce::StringArray paragraphs;
        paragraphs.addLines (text);
        for (auto& paragraph : paragraphs)
            breakParagraph (paragraph, font, juce::jmax (1.0f, width), lines);
        return lines;
    }

    juce::String wrap (const juce::String& text, const juce::Font& font, float width)
    {
        return breakLines (text, font, width).joinIntoString ("\n");
    }

    juce::String forMessageBox (const juce::String& text)
    {
        // The box grows to its longest line; 440 px of text with the icon and
        // margins stays well inside the smallest screens the program runs on.
        const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
        return wrap (text, font, 440.0f);
    }

    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      juce::Component* associatedComponent)
    {
        // The empty button text leaves the framework's default button label.
        juce::AlertWindow::showMessageBoxAsync (icon, title, forMessageBox (message), {}, associatedComponent);
    }

    void showOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                       const juce::String& okText, const juce::String& cancelText,
                       juce::Component* associatedComponent, std::function<void (int)> callback)
    {
        juce::AlertWindow::showOkCancelBox (icon, title, forMessageBox (message), okText, cancelText,
                                            associatedComponent,
                                            juce::ModalCallbackFunction::create ([callback] (int result)
                                            {
                                                if (callback)
                                                    callback (result);
                                            }));
    }
}
