#pragma once

#include <juce_core/juce_core.h>

// The texts of the mix page's faders, pan and delay boxes, and the reading of
// what the user types into them. Every reader returns a finite value inside
// its control's range: JUCE reads "nan" and "inf" as numbers, and a NaN
// passes both the slider's limits and jlimit, so it would reach the audio.
namespace mixentry
{
    constexpr double minDb = -60.0;
    constexpr double maxDb = 12.0;
    constexpr double maxDelayMs = 2000.0;

    // 10^(dB / 20), and exactly 0 at -60 dB and below.
    float gainFromDb (double db);
    // 20 log10(gain), at least -60; -60 for a gain of 0 or below.
    double dbFromGain (double gain);
    // "-inf" at -60 dB and below, else one decimal and " dB".
    juce::String faderText (double db);
    // "C", or "L"/"R" and the percentage (halves away from zero).
    juce::String formatPanText (double pan);
    // A level entry: the text without d, B and spaces as a number (0 when it
    // is none), limited to -60..12 dB; "-inf" gives -60.
    double levelFromText (const juce::String& text);
    // A pan entry: "C..." is the centre; otherwise its digits and dots as a
    // percentage, negative only after a leading "L", limited to -1..1.
    double panFromText (const juce::String& text);
    // A delay entry: the text without m, s and spaces as milliseconds (0 when
    // it is none), limited to -2000..2000.
    double delayFromText (const juce::String& text);
    // The delay label: whole milliseconds (toward zero) and " ms".
    juce::String delayText (double ms);
}
