#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look: the framework's V4 look with the system's Japanese face
// (platform/UiFonts.h: Noto Sans CJK JP on Linux, Yu Gothic UI or Meiryo on
// Windows) as the default sans-serif face, so Japanese text renders.
//
// The framework has no per-glyph fallback, and its Linux font list scans only
// single-font files while the Japanese face ships inside a font collection.
// The face is therefore cut out of the collection where needed and wrapped in
// a typeface that takes each glyph the Japanese face lacks (✕, ⠿, ⚙, ...) from
// a symbol face instead, so every text drawn in the default font shows those
// symbols.
// The font files are read once per process, when a font is first needed.
// Install it with juce::LookAndFeel::setDefaultLookAndFeel: the framework asks
// the default look and feel for every typeface.
class MorvadeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MorvadeLookAndFeel();

    // The default sans-serif font (regular or bold) gets the Japanese face with
    // symbol fallback; every other font is resolved as the framework does.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // The framework's box, moved back inside the user area of its display:
    // the V4 look widens the box about its centre after the box was placed
    // inside that area, which put a box opened over a window at a screen edge
    // partly off screen.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    // The symbol face (DejaVu Sans) at this height, for drawing a symbol in a
    // font of its own; the framework's default font when it is not installed.
    static juce::Font getSymbolFont (float height, bool bold = false);

    // The typeface used for the default sans-serif font, or null when the
    // Japanese face could not be found (then the framework's default is used).
    static juce::Typeface::Ptr getJapaneseTypeface (bool bold);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvadeLookAndFeel)
};
