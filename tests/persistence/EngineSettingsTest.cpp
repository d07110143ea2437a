#include "persistence/AppDataPaths.h"
#include "persistence/EngineSettings.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <limits>

using testsupport::ProfileTest;

namespace
{
    // Puts raw bytes into a file of the application-data folder.
    void put (const juce::File& file, const char* bytes)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);   // replaceWithData would delete an empty file
        ASSERT_TRUE (out.openedOk());
        out.write (bytes, std::strlen (bytes));
    }

    juce::String contentOf (const juce::File& file)
    {
        juce::MemoryBlock mb;
        file.loadFileAsData (mb);
        return mb.toString();
    }
}

class EngineSettings : public ProfileTest {};

TEST_F (EngineSettings, StreamGainIsCappedAtTwelveDbAndNonFiniteCountsAsMissing)
{
    // An edited file must not blast whatever listens to the stream: 760 dB
    // would be a linear gain of 1e38. Quiet levels stay as read: -120 dB is
    // silence, not an audible -48 dB.
    struct Case { const char* content; std::optional<float> expected; };
    const Case cases[] = {
        { "-120",        -120.0f },
        { "-100",        -100.0f },
        { "-60.5",       -60.5f },
        { "-48",         -48.0f },
        { "-1e39",       std::numeric_limits<float>::lowest() },   // stays a finite float
        { "30",          12.0f },
        { "760",         12.0f },
        { " -6.50 \r\n", -6.5f },
        { "abc",         0.0f },      // text that is no number reads as 0
        { "",            0.0f },
        { "inf",         std::nullopt },
        { "-inf",        std::nullopt },
        { "nan",         std::nullopt },
        { "1e999",       std::nullopt },
        { "1e39",        12.0f },
    };
    for (auto& c : cases)
    {
        put (getStreamGainFile(), c.content);
        EXPECT_EQ (engineSettings::readStreamGainDb(), c.expected) << "content: " << c.content;
    }

    getStreamGainFile().deleteFile();
    EXPECT_EQ (engineSettings::readStreamGainDb(), std::nullopt);

    getStreamGainFile().createDirectory();   // a folder of that name is no file
    EXPECT_EQ (engineSettings::readStreamGainDb(), std::nullopt);
}

TEST_F (EngineSettings, StreamGainIsWrittenWithTwoDecimalsAndNoLineEnd)
{
    struct Case { float db; const char* expected; };
    const Case cases[] = {
        { 0.0f,    "0.00" },
        { -6.5f,   "-6.50" },
        { 12.0f,   "12.00" },
        { -48.0f,  "-48.00" },
        { -0.25f,  "-0.25" },
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE (engineSettings::writeStreamGainDb (c.db));
        EXPECT_EQ (contentOf (getStreamGainFile()), juce::String (c.expected));
        EXPECT_EQ (engineSettings::readStreamGainDb(), std::optional<float> (c.db));
    }
}

TEST_F (EngineSettings, StreamLevelToGain)
{
    struct Case { float db; float gain; };
    const Case cases[] = {
        { 0.0f,     1.0f },
        { -6.0f,    0.501187f },
        { 12.0f,    3.981072f },
        { -48.0f,   0.003981f },
        { -99.9f,   0.0000101158f },
        { -100.0f,  0.0f },   // at or below -100 dB is silence
        { -120.0f,  0.0f },
    };
    for (auto& c : cases)
        EXPECT_NEAR (engineSettings::streamGainForDb (c.db), c.gain, c.gain * 1.0e-4f + 1.0e-9f) << c.db;
}

TEST_F (EngineSettings, PlayFromRamIsOffOnlyForExactlyZero)
{
    struct Case { const char* content; bool expected; };
    const Case cases[] = {
        { "",        true },
        { "1",       true },
        { "yes",     true },
        { " 0 ",     false },
        { "0\r\n",   false },
        { "00",      true },
        { "off",     true },
    };
    for (auto& c : cases)
    {
        put (getPlayRamFile(), c.content);
        EXPECT_EQ (engineSettings::readPlayFromRam(), std::optional<bool> (c.expected)) << "content: '" << c.content << "'";
    }

    getPlayRamFile().deleteFile();
    EXPECT_EQ (engineSettings::readPlayFromRam(), std::nullopt);

    ASSERT_TRUE (engineSettings::writePlayFromRam (false));
    EXPECT_EQ (contentOf (getPlayRamFile()), "0");
    ASSERT_TRUE (engineSettings::writePlayFromRam (true));
    EXPECT_EQ (contentOf (getPlayRamFile()), "1");
}

TEST_F (EngineSettings, StreamDeviceNameRoundTrips)
{
    const juce::String names[] = {
        "Speakers (USB Audio)",
        "",   // an empty name is kept: no stream output
        juce::String (juce::CharPointer_UTF8 ("\xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xbc 2")),
    };
    for (auto& name : names)
    {
        ASSERT_TRUE (engineSettings::writeStreamDevice (name));
        EXPECT_EQ (contentOf (getStreamDeviceFile()), name);
        EXPECT_EQ (engineSettings::readStreamDevice(), std::optional<juce::String> (name));
    }

    put (getStreamDeviceFile(), "  Line Out \r\n");
    EXPECT_EQ (engineSettings::readStreamDevice(), std::optional<juce::String> ("Line Out"));

    getStreamDeviceFile().deleteFile();
    EXPECT_EQ (engineSettings::readStreamDevice(), std::nullopt);
}

TEST_F (EngineSettings, AFailedWriteIsReportedAndChangesNothing)
{
    // The target is a folder: nothing can replace it.
    getStreamGainFile().createDirectory();
    EXPECT_FALSE (engineSettings::writeStreamGainDb (-3.0f));
    EXPECT_TRUE (getStreamGainFile().isDirectory());

    // The application-data folder cannot be made because a file has its name:
    // every write fails and that file stays as it was.
    getAppDataFolder().deleteRecursively();
    put (getAppDataFolder(), "not a folder");
    EXPECT_FALSE (engineSettings::writePlayFromRam (false));
    EXPECT_FALSE (engineSettings::writeStreamDevice ("x"));
    EXPECT_EQ (contentOf (getAppDataFolder()), "not a folder");
}
