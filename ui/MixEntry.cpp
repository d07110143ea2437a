/*
 * Converts fader decibels to linear gain and back, formats the dB, pan and delay labels, and
 * parses typed entries. Every parser passes through readLimited, which turns NaN into 0 and clamps
 * the result into its control's range.
 */
#include "ui/MixEntry.h"

#include <cmath>

namespace mixentry
{
    namespace
    {
        // The text as a decimal number; not a number (as "nan" or no digits
        // at all) counts as 0, and the infinities go to the nearer limit.
        double readLimited (const juce::String& text, double low, double high)
        {
            const double value = text.getDoubleValue();
            if (std::isnan (value))
                return juce::jlimit (low, high, 0.0);
            return juce::jlimit (low, high, value);
        }
    }

    float gainFromDb (double db)
    {
        // The negated comparison also sends NaN to a gain of 0.
        if (! (db > minDb))
            return 0.0f;
        // The top is capped at 12 dB, a factor of about 3.98.
        return (float) std::pow (10.0, juce::jmin (db, maxDb) / 20.0);
    }

    double dbFromGain (double gain)
    {
        // Zero, negative and NaN gains all give -60 dB.
        if (! (gain > 0.0))
            return minDb;
        // A gain of 0.5 gives about -6.02 dB; a gain of 10 would give 20 dB and is clamped to 12.
        return juce::jlimit (minDb, maxDb, 20.0 * std::log10 (gain));
    }

    juce::String faderText (double db)
    {
        if (! (db > minDb))
            return "-inf";
        return juce::String (db, 1) + " dB";
    }

    juce::String formatPanText (double pan)
    {
        if (! std::isfinite (pan))
            return "C";
        // A pan of 0.255 gives round(25.5) = 26, so "R26"; 0.004 rounds to 0 and shows "C".
        const auto n = (int) std::round (std::abs (pan) * 100.0);
        if (n == 0)
            return "C";
        return (pan < 0.0 ? "L" : "R") + juce::String (n);
    }

    double levelFromText (const juce::String& text)
    {
        // Takes out the characters d, B and space, so "-6 dB" is read as "-6".
        return readLimited (text.removeCharacters ("dB "), minDb, maxDb);
    }

    double panFromText (const juce::String& text)
    {
        const auto t = text.trim().toUpperCase();
        if (t.startsWithChar ('C'))
            return 0.0;
        // "L25" keeps "25" and returns -0.25; "R150" is clamped to 100 and returns 1.0.
        const double percent = readLimited (t.retainCharacters ("0123456789."), 0.0, 100.0);
        return t.startsWithChar ('L') ? -percent / 100.0 : percent / 100.0;
    }

    double delayFromText (const juce::String& text)
    {
        return readLimited (text.removeCharacters ("ms "), -maxDelayMs, maxDelayMs);
    }

    juce::String delayText (double ms)
    {
        if (! std::isfinite (ms))
            ms = 0.0;
        // The cast truncates toward zero: 12.9 gives "12 ms" and -3.7 gives "-3 ms".
        return juce::String ((juce::int64) ms) + " ms";
    }
}
