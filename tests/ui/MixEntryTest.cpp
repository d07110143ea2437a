/*
 * Checks the mix page's text conversions in both directions. Fader, pan and delay values are
 * turned into display text, and gain is converted to and from dB. What the user types is read back
 * as a finite value kept inside each control's range. Each table row carries its input text so
 * that a failed check names the entry that broke.
 */
#include "ui/MixEntry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // One typed text and the value it must read as. The loops stream the text into any failure
    // message.
    struct Reading { const char* text; double expected; };
}

TEST (MixEntry, TextsOfTheFadersPanAndDelay)
{
    // -60 dB is the fader's floor and shows as "-inf". A value 0.1 dB above it already shows as a
    // number with one decimal.
    EXPECT_EQ (mixentry::faderText (-60.0), "-inf");
    EXPECT_EQ (mixentry::faderText (-59.9), "-59.9 dB");
    EXPECT_EQ (mixentry::faderText (-8.0), "-8.0 dB");
    EXPECT_EQ (mixentry::faderText (12.0), "12.0 dB");

    // Pan shows as a whole percentage, so a value rounds before it is labelled. For example,
    // ±0.004 gives 0.4 and shows C, ±0.005 gives 0.5 and rounds to R1 or L1, and -0.25 shows L25.
    const std::pair<double, const char*> pans[] = { { 0.0, "C" }, { 0.004, "C" }, { -0.004, "C" }, { -0.25, "L25" },
                                                    { 0.005, "R1" }, { -0.005, "L1" }, { 1.0, "R100" } };
    for (const auto& [pan, text] : pans)
        EXPECT_EQ (mixentry::formatPanText (pan), text) << pan;

    // The delay's fraction is dropped toward zero (12.7 gives 12, -150.9 gives -150), and NaN
    // shows as 0.
    EXPECT_EQ (mixentry::delayText (12.7), "12 ms");
    EXPECT_EQ (mixentry::delayText (-150.9), "-150 ms");
    EXPECT_EQ (mixentry::delayText (std::nan ("")), "0 ms");

    // Any level at or below -60 dB gives exact silence. -59.9 dB gives 10^(-59.9/20), about
    // 0.00101.
    EXPECT_EQ (mixentry::gainFromDb (-60.0), 0.0f);
    EXPECT_EQ (mixentry::gainFromDb (-100.0), 0.0f);
    EXPECT_NEAR (mixentry::gainFromDb (-59.9), 0.00101, 0.00001);
    EXPECT_NEAR (mixentry::gainFromDb (0.0), 1.0, 1e-6);
    // Zero, negative and NaN gains all map back to the -60 floor. 0.5 gives 20·log10(0.5), about
    // -6.02.
    EXPECT_EQ (mixentry::dbFromGain (0.0), -60.0);
    EXPECT_EQ (mixentry::dbFromGain (-1.0), -60.0);
    EXPECT_EQ (mixentry::dbFromGain (std::nan ("")), -60.0);
    EXPECT_NEAR (mixentry::dbFromGain (0.5), -6.0206, 1e-3);
}

// What the user types. Text that is not a number counts as 0; the infinities
// go to the range's ends; nothing non-finite comes out.
TEST (MixEntry, EntriesReadAsFiniteValuesInTheirRange)
{
    // Levels are kept within -60..12: "-100" and "-inf" give -60, while "20" and "inf" give 12.
    const Reading levels[] = { { "-6 dB", -6.0 }, { "-100", -60.0 }, { "-59.9", -59.9 }, { "abc", 0.0 },
                               { "-inf", -60.0 }, { "inf", 12.0 }, { "nan", 0.0 }, { "NaN dB", 0.0 }, { "", 0.0 },
                               { "20", 12.0 } };
    for (const auto& c : levels)
        EXPECT_DOUBLE_EQ (mixentry::levelFromText (c.text), c.expected) << c.text;

    // An L or R prefix reads in percent (l30 gives -0.30). A bare number, even a negative one,
    // reads as right, and anything past 100 is clamped. A bare L, Linf or leading space gives
    // centre.
    const Reading pans[] = { { "c", 0.0 }, { "l30", -0.30 }, { "R 150", 1.0 }, { "45", 0.45 }, { "-30", 0.30 },
                             { "L", 0.0 }, { "", 0.0 }, { "x", 0.0 }, { "nan", 0.0 }, { "Linf", 0.0 }, { " center", 0.0 } };
    for (const auto& c : pans)
        EXPECT_DOUBLE_EQ (mixentry::panFromText (c.text), c.expected) << c.text;

    // Delays are clamped to ±2000 ms, so 3000 and inf give 2000 and "-inf ms" gives -2000.
    const Reading delays[] = { { "-150 ms", -150.0 }, { "12.7", 12.7 }, { "3000", 2000.0 }, { "x", 0.0 },
                               { "nan", 0.0 }, { "inf", 2000.0 }, { "-inf ms", -2000.0 } };
    for (const auto& c : delays)
        EXPECT_DOUBLE_EQ (mixentry::delayFromText (c.text), c.expected) << c.text;
}
