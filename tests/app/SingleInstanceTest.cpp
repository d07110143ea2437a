// One instance per application-data folder; a second start reaches the first.
#include "tests/support/SpawnedProcess.h"
#include "persistence/AppDataPaths.h"
#include "platform/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <csignal>

using platform::SingleInstance;

namespace
{
    class SingleInstanceTest : public testsupport::ProfileTest
    {
    protected:
        // The program's folder, and one whose socket path is too long for a socket
        // address (the abstract namespace is used then).
        std::vector<juce::File> folders()
        {
            auto longFolder = testsupport::profileRoot();
            for (int i = 0; i < 6; ++i)
                longFolder = longFolder.getChildFile ("a-rather-long-folder-name-" + juce::String (i));
            return { getAppDataFolder(), longFolder };
        }
    };
}

TEST_F (SingleInstanceTest, ASecondStartReachesTheFirstOnTheMessageThread)
{
    for (const auto& folder : folders())
    {
        SCOPED_TRACE (folder.getFullPathName());
        int calls = 0;
        bool onMessageThread = false;

        SingleInstance first (folder);
        ASSERT_TRUE (first.tryBecomePrimary ([&]
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }));
        EXPECT_TRUE (first.isPrimary());

        SingleInstance second (folder);
        EXPECT_FALSE (second.tryBecomePrimary ([] { FAIL() << "not the primary"; }));
        EXPECT_FALSE (second.isPrimary());

        EXPECT_TRUE (second.notifyPrimary());
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return calls == 1; }));
        EXPECT_TRUE (onMessageThread);

        // Every further start is heard too.
        EXPECT_TRUE (second.notifyPrimary());
        EXPECT_TRUE (SingleInstance (folder).notifyPrimary());
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return calls == 3; }));
    }
}

TEST_F (SingleInstanceTest, AfterThePrimaryEndsTheNextStartBecomesPrimary)
{
    const auto folder = getAppDataFolder();
    {
        SingleInstance first (folder);
        ASSERT_TRUE (first.tryBecomePrimary ([] {}));
        EXPECT_EQ (folder.getChildFile ("instance.sock").exists(), true);
    }
    // An instance that ended in order leaves no socket file behind.
    EXPECT_FALSE (folder.getChildFile ("instance.sock").exists());

    // Nobody listens: a knock fails within its time.
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (SingleInstance (folder).notifyPrimary (300));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);

    // A socket file left by a crashed primary does not stand in the way.
    ASSERT_TRUE (folder.getChildFile ("instance.sock").replaceWithText ("stale"));
    int calls = 0;
    SingleInstance next (folder);
    ASSERT_TRUE (next.tryBecomePrimary ([&] { ++calls; }));
    EXPECT_TRUE (SingleInstance (folder).notifyPrimary());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return calls == 1; }));
}

TEST_F (SingleInstanceTest, AKnockThatArrivesAsThePrimaryEndsIsDropped)
{
    const auto folder = getAppDataFolder();
    int calls = 0;
    {
        SingleInstance first (folder);
        ASSERT_TRUE (first.tryBecomePrimary ([&] { ++calls; }));
        // Taken by the primary, whose callback is still queued for the message thread.
        ASSERT_TRUE (SingleInstance (folder).notifyPrimary());
    }
    testsupport::pumpFor (200);
    EXPECT_EQ (calls, 0);
}

TEST_F (SingleInstanceTest, FoldersAreIndependent)
{
    SingleInstance a (getAppDataFolder());
    SingleInstance b (testsupport::profileRoot().getChildFile ("other"));
    EXPECT_TRUE (a.tryBecomePrimary ([] {}));
    EXPECT_TRUE (b.tryBecomePrimary ([] {}));
}

TEST_F (SingleInstanceTest, AnotherProcessReachesThePrimary)
{
    const auto folder = getAppDataFolder();
    auto probe = [&folder]
    {
        testsupport::SpawnedProcess child;
        if (! child.start (juce::StringArray { SINGLE_INSTANCE_PROBE, folder.getFullPathName() }))
            return -1;
        // The probe waits for its answer; keep the message loop running meanwhile.
        testsupport::pumpUntil ([&] { return ! child.isRunning(); }, 10000);
        return (int) child.getExitCode();
    };

    // Nobody there yet: the other process becomes the primary, then ends.
    EXPECT_EQ (probe(), 1);

    int calls = 0;
    SingleInstance primary (folder);
    ASSERT_TRUE (primary.tryBecomePrimary ([&] { ++calls; }));
    EXPECT_EQ (probe(), 0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return calls == 1; }));
}

namespace
{
    // The forked-child probe's child, left behind when the probe has ended;
    // killed when the test is done with it (not ours to reap: it was the
    // probe's).
    struct LingeringChild
    {
        int id = 0;
        // "kept" or "lost": whether the child still held a close-on-exec
        // socket of the probe's own once its fork handlers had run.
        juce::String ownSocket;

        ~LingeringChild()
        {
            if (id > 0)
                ::kill (id, SIGKILL);
        }
    };

    // Runs the probe on the folder. It ends only after its child has reported
    // from behind the fork handlers, so whatever they let go of is gone by then.
    void runForkedChildProbe (const juce::File& folder, LingeringChild& child)
    {
        testsupport::SpawnedProcess probe;
        ASSERT_TRUE (probe.start (juce::StringArray { FORKED_CHILD_PROBE, folder.getFullPathName() },
                                  testsupport::SpawnedProcess::wantStdOut));
        // One line: the child keeps the other end of the pipe.
        juce::String line;
        char c = 0;
        while (line.length() < 32 && probe.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        child.id = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
        child.ownSocket = line.fromFirstOccurrenceOf (" ", false, false);
        ASSERT_TRUE (probe.waitForProcessToFinish (10000));
        ASSERT_EQ (probe.getExitCode(), 0u) << line;
        ASSERT_GT (child.id, 0) << line;
        ASSERT_EQ (::kill (child.id, 0), 0) << "the child no longer lingers";
    }
}

// The program forks (the framework asks helpers for settings), and a child
// can linger without reaching its exec long after the program has ended: the
// lock must not stay with it, or no later start could run, nor the instance
// socket, or later starts would knock there in vain.
TEST_F (SingleInstanceTest, AForkedChildThatOutlivesTheProgramDoesNotKeepTheLock)
{
    for (const auto& folder : folders())
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());

        LingeringChild child;
        ASSERT_NO_FATAL_FAILURE (runForkedChildProbe (folder, child));

        int calls = 0;
        SingleInstance next (folder);
        EXPECT_TRUE (next.tryBecomePrimary ([&] { ++calls; })) << "the lingering child still held the lock";
        EXPECT_TRUE (SingleInstance (folder).notifyPrimary (1000)) << "the lingering child still held the socket";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return calls == 1; }));
    }
}

// Only the program's own descriptors go: a plug-in that forks a worker without
// exec keeps its sockets, close-on-exec or not.
TEST_F (SingleInstanceTest, AChildForkedWithoutExecKeepsADescriptorThatIsNotTheProgramsOwn)
{
    LingeringChild child;
    ASSERT_NO_FATAL_FAILURE (runForkedChildProbe (getAppDataFolder(), child));
    EXPECT_EQ (child.ownSocket, "kept");
}
