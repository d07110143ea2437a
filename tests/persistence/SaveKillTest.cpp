// A save killed half-way (power cut, SIGKILL): no listing of the program may
// take its temporary file for a band or a session, the files it names stay
// whole, and the next start removes what the killed save left.
#include "tests/support/SpawnedProcess.h"
#include "persistence/AppDataPaths.h"
#include "persistence/SessionDocument.h"
#include "persistence/TextFiles.h"
#include "tests/engine/EngineTestSupport.h"

#include <random>
#include <thread>

using SaveKill = EngineTest;

TEST_F (SaveKill, AKilledSaveLeavesOnlyWholeFilesAndTheNextStartClearsTheRest)
{
    const auto band = getBandsFolder().getChildFile ("live.band");
    std::mt19937 random (12345);
    int kills = 0, leftoversSeen = 0;

    auto leftovers = [&]
    {
        int n = 0;
        for (auto folder : { getAppDataFolder(), getBandsFolder() })
            for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                if (f != band && f != getSessionFile())
                    ++n;
        return n;
    };

    // Until a kill has landed inside a write, and a few times more. Each kill
    // comes a moment after a save's temporary file has appeared: a kill at a
    // random time after the start would, on a busy machine, often land before
    // the child ran again, and the many children it then takes outlast the
    // test's time.
    while (kills < 40 && (leftoversSeen == 0 || kills < 8))
    {
        testsupport::SpawnedProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { MORVADE_SAVE_CHILD, band.getFullPathName() }, testsupport::SpawnedProcess::wantStdOut));
        char ready = 0;
        ASSERT_EQ (child.readProcessOutput (&ready, 1), 1) << "the child saved nothing";
        const auto givingUp = juce::Time::getMillisecondCounter() + 10000;
        while (leftovers() == 0 && juce::Time::getMillisecondCounter() < givingUp)
            std::this_thread::yield();
        juce::Thread::sleep (std::uniform_int_distribution<int> (0, 3) (random));
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (10000);
        ++kills;

        // Every file a listing of bands or the session reader would take is whole.
        for (auto& f : getBandsFolder().findChildFiles (juce::File::findFiles, false, "*.band"))
        {
            EXPECT_EQ (f, band) << "a listing shows " << f.getFileName();
            auto document = sessiondoc::parseFile (f);
            ASSERT_NE (document, nullptr) << f.getFileName();
            EXPECT_EQ (document->getChildByName ("Channels")->getNumChildElements(), 120);
        }
        auto session = sessiondoc::parseFile (getSessionFile());
        ASSERT_NE (session, nullptr) << getSessionFile().getSize() << " bytes: " << getSessionFile().loadFileAsString().substring (0, 300);
        EXPECT_EQ (session->getChildByName ("Channels")->getNumChildElements(), 120);

        const bool inside = leftovers() > 0;
        if (inside)
            ++leftoversSeen;
        // Each kill in the output, so that a run that takes too long tells why.
        std::cout << "kill " << kills << (inside ? ": inside a write" : ": between writes") << std::endl;
    }
    EXPECT_GT (leftoversSeen, 0) << "no kill landed inside a write in " << kills << " kills";

    // The next start removes what the killed saves left, and nothing else.
    engine.reset();
    engine = std::make_unique<AudioEngine>();
    EXPECT_EQ (leftovers(), 0);
    EXPECT_TRUE (band.existsAsFile());
}
