// The program itself on an X server: it shows its window, builds the SYNCROOM
// channels from the stand-in bridges (or none without them), quits in order on
// the window's close button and on SIGTERM, and a second start brings the first
// window back and ends. The program's settings land in this test's profile,
// which it inherits through MORVADE_PROFILE_DIR.
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Xdotool.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/app/XWindowProperties.h"

#include <array>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace testsupport;

namespace
{
    // One run of the program.
    class Program
    {
    public:
        Program() : Program (juce::File(), juce::StringArray()) {}

        // `console`: receives what the program prints (stdout and stderr).
        explicit Program (const juce::File& console) : Program (console, {}, true) {}

        // `errorLog`: where the program's standard error goes (inherited when
        // empty), and its standard output too when `withOutput`.
        // `environmentChanges`: "NAME=value" sets, "NAME" removes.
        Program (const juce::File& errorLog, const juce::StringArray& environmentChanges, bool withOutput = false)
        {
            juce::StringArray environment;
            for (char** e = environ; *e != nullptr; ++e)
                environment.add (juce::String::fromUTF8 (*e));
            for (const auto& change : environmentChanges)
            {
                const auto name = change.upToFirstOccurrenceOf ("=", false, false);
                for (int i = environment.size(); --i >= 0;)
                    if (environment[i].upToFirstOccurrenceOf ("=", false, false) == name)
                        environment.remove (i);
                if (change.containsChar ('='))
                    environment.add (change);
            }
            std::vector<std::string> strings;
            for (const auto& entry : environment)
                strings.push_back (entry.toStdString());
            std::vector<char*> envp;
            for (auto& entry : strings)
                envp.push_back (entry.data());
            envp.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            const auto logPath = errorLog.getFullPathName().toStdString();
            if (errorLog != juce::File())
                posix_spawn_file_actions_addopen (&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            // The destructor ends the program on every way out of a test; a test
            // that ends without it (killed at its time-out, or ended by the
            // client library when its own display went) takes the program with
            // it: through setpriv the program is killed when the thread that
            // started it, the test's main thread, ends. setpriv execs the
            // program, so the process id stays the program's.
            const char* launcher = "/usr/bin/setpriv";
            const bool throughLauncher = ::access (launcher, X_OK) == 0;
            char* direct[] = { const_cast<char*> (MORVADE_EXE), nullptr };
            char* launched[] = { const_cast<char*> (launcher), const_cast<char*> ("--pdeathsig"), const_cast<char*> ("KILL"),
                                 const_cast<char*> ("--"), const_cast<char*> (MORVADE_EXE), nullptr };
            if (errorLog != juce::File() && withOutput)
                posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
            if (posix_spawn (&pid, throughLauncher ? launcher : MORVADE_EXE, &actions, nullptr,
                             throughLauncher ? launched : direct, envp.data()) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~Program()
        {
            if (pid > 0 && ! exited)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        // Waits for the process to end; its exit status, or -1 when it is still
        // running (or ended by a signal) when the bound is reached. The bound
        // only ends a hang (how fast the program quits, the start-up benchmark
        // measures); `meanwhile` runs between the looks.
        int waitForExit (int boundMs = 120000, const std::function<void()>& meanwhile = {})
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
            while (! exited && juce::Time::getMillisecondCounter() < end)
            {
                if (meanwhile)
                    meanwhile();
                int status = 0;
                if (::waitpid (pid, &status, WNOHANG) == pid)
                {
                    exited = true;
                    exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                    break;
                }
                juce::Thread::sleep (20);
            }
            return exited ? exitStatus : -1;
        }

        pid_t pid = -1;
        bool exited = false;
        int exitStatus = -1;
    };

    // The X server as the tests see it.
    class X
    {
    public:
        X() : display (XOpenDisplay (nullptr)) {}
        explicit X (const juce::String& name) : display (XOpenDisplay (name.toRawUTF8())) {}
        ~X() { if (display != nullptr) XCloseDisplay (display); }

        Atom atom (const char* name) { return XInternAtom (display, name, False); }

        long cardinal (Window w, const char* property, Atom type = XA_CARDINAL)
        {
            return xprops::cardinal (display, w, atom (property), type);
        }

        // WM_NAME as the program set it (the framework writes it as UTF-8).
        juce::String name (Window w) { return xprops::name (display, w); }

        // Every window below the root (frames of a window manager included).
        std::vector<Window> allWindows()
        {
            std::vector<Window> result;
            std::function<void (Window)> walk = [&] (Window w)
            {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (! XQueryTree (display, w, &root, &parent, &children, &count))
                    return;
                for (unsigned int i = 0; i < count; ++i)
                {
                    result.push_back (children[i]);
                    walk (children[i]);
                }
                if (children != nullptr)
                    XFree (children);
            };
            walk (DefaultRootWindow (display));
            return result;
        }

        // The windows titled "MORVADE" of a process.
        std::vector<Window> mainWindowsOf (pid_t pid)
        {
            std::vector<Window> found;
            for (auto w : allWindows())
                if (cardinal (w, "_NET_WM_PID") == (long) pid && name (w) == "MORVADE")
                    found.push_back (w);
            return found;
        }

        std::vector<Window> allMainWindows()
        {
            std::vector<Window> found;
            for (auto w : allWindows())
                if (name (w) == "MORVADE")
                    found.push_back (w);
            return found;
        }

        juce::Point<int> size (Window w)
        {
            XWindowAttributes a {};
            XGetWindowAttributes (display, w, &a);
            return { a.width, a.height };
        }

        bool isViewable (Window w)
        {
            XWindowAttributes a {};
            return XGetWindowAttributes (display, w, &a) && a.map_state == IsViewable;
        }

        bool isIconic (Window w)
        {
            const auto wmState = atom ("WM_STATE");
            return cardinal (w, "WM_STATE", wmState) == IconicState;
        }

        Window activeWindow()
        {
            return (Window) cardinal (DefaultRootWindow (display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        }

        bool hasWindowManager()
        {
            return cardinal (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) > 0;
        }

        // What the window manager sends when the user clicks the close button.
        void askToClose (Window w)
        {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = atom ("WM_PROTOCOLS");
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long) atom ("WM_DELETE_WINDOW");
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, w, False, NoEventMask, &e);
            XFlush (display);
        }

        // Where the window's client area lies on the screen.
        juce::Point<int> clientPosition (Window w)
        {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            return { x, y };
        }

        // The window manager's frame widths: left, right, top, bottom.
        std::array<long, 4> frameExtents (Window w)
        {
            std::array<long, 4> extents {};
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, w, atom ("_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &actual,
                                    &format, &count, &after, &data) == Success && data != nullptr)
            {
                if (count == 4 && format == 32)
                    for (size_t i = 0; i < 4; ++i)
                        extents[i] = (long) reinterpret_cast<unsigned long*> (data)[i];
                XFree (data);
            }
            return extents;
        }

        void iconify (Window w)
        {
            XIconifyWindow (display, w, DefaultScreen (display));
            XFlush (display);
        }

        Display* display;
    };

    // A virtual X server of the test's own, for a test that takes the display
    // away from the program. Xvfb picks a free display number and writes it
    // once it listens. The test itself keeps no connection to it open while
    // it ends: the client library would end the test too.
    class PrivateXServer
    {
    public:
        PrivateXServer()
        {
            if (! process.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                                     "-nolisten", "tcp" },
                                 SpawnedProcess::wantStdOut))
                return;
            juce::String number;
            char c = 0;
            while (number.length() < 8 && process.readProcessOutput (&c, 1) == 1 && c != '\n')
                number += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
            if (number.isNotEmpty() && number.containsOnly ("0123456789"))
                name = ":" + number;
        }

        // Ends the server as a crash would, and waits until it has gone.
        bool vanish()
        {
            process.kill();
            return process.waitForProcessToFinish (10000);
        }

        juce::String name;   // empty when the server did not start

    private:
        SpawnedProcess process;
    };

    // Whether a WAV file's header claims exactly what the file holds: the RIFF
    // size and the "data" chunk's size, as a completed file has them. A file
    // whose writing stopped short of its completion claims less (or more).
    juce::String describeWavHeaderAgainstFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return "cannot be read";
        const auto size = in.getTotalLength();
        char id[4] {};
        if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
            return "no RIFF header";
        const auto riffSize = (juce::int64) (juce::uint32) in.readInt();
        if (riffSize != size - 8)
            return "the RIFF size says " + juce::String (riffSize) + ", the file holds " + juce::String (size - 8);
        in.skipNextBytes (4);
        while (! in.isExhausted())
        {
            if (in.read (id, 4) != 4)
                break;
            const auto chunkSize = (juce::int64) (juce::uint32) in.readInt();
            if (std::memcmp (id, "data", 4) == 0)
            {
                const auto held = size - in.getPosition();
                return chunkSize == held || chunkSize + 1 == held
                           ? juce::String()
                           : "the data chunk says " + juce::String (chunkSize) + " bytes, the file holds " + juce::String (held);
            }
            in.skipNextBytes (chunkSize + (chunkSize & 1));
        }
        return "no data chunk";
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();
            juce::Thread::sleep (20);
        }
        return true;
    }

    void useVstFolder (const juce::File& folder)
    {
        folder.createDirectory();
        textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());
    }

    // The two stand-in bridges, without the fixture that crashes a scan.
    void useBridgeFolder()
    {
        auto folder = profileRoot().getChildFile ("vst3");
        folder.createDirectory();
        for (auto name : { "Test Bridge Send", "Test Bridge Multiout" })
            fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
        useVstFolder (folder);
    }

    struct SavedChannel
    {
        juce::String name;
        int kind;
        bool send;
    };

    std::vector<SavedChannel> savedChannels()
    {
        std::vector<SavedChannel> result;
        auto xml = juce::parseXML (getSessionFile());
        if (xml == nullptr)
            return result;
        if (auto* list = xml->getChildByName ("Channels"))
            for (auto* c : list->getChildWithTagNameIterator ("Channel"))
                result.push_back ({ c->getStringAttribute ("name"), c->getIntAttribute ("kind"), c->getIntAttribute ("send") != 0 });
        return result;
    }

    class ProgramRun : public ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! hasDisplay() || x.display == nullptr)
                SKIP_WITHOUT_SERVICE ("needs an X display");
        }

        // The program's main window, once it is on screen. The framework may
        // replace a top-level window's native window while it sets it up, so a
        // test looks again after the start-up scan.
        Window waitForMainWindow (Program& p, int timeoutMs = 120000) { return waitForMainWindowOn (x, p, timeoutMs); }

        static Window waitForMainWindowOn (X& server, Program& p, int timeoutMs = 120000)
        {
            Window found = 0;
            waitFor ([&]
            {
                found = 0;
                for (auto w : server.mainWindowsOf (p.pid))
                    if (server.isViewable (w))
                        found = w;
                return found != 0;
            }, timeoutMs);
            return found;
        }

        // The start-up scan has ended: its list is saved and its overlay (a
        // window without a title) is gone, which happens once the channels
        // are built. A busy machine may take long for either.
        bool waitForScanEnd (Program& p) { return waitForScanEndOn (x, p); }

        static bool waitForScanEndOn (X& server, Program& p)
        {
            return waitFor ([&]
            {
                if (! getPluginListFile().existsAsFile())
                    return false;
                for (auto w : server.allWindows())
                    if (server.cardinal (w, "_NET_WM_PID") == (long) p.pid && server.isViewable (w) && server.name (w).isEmpty())
                        return false;
                return true;
            }, 120000);
        }

        X x;
    };
}

TEST_F (ProgramRun, BuildsTheSyncroomChannelsAndQuitsOnTheCloseButton)
{
    useBridgeFolder();
    Program program;
    ASSERT_GT (program.pid, 0);

    ASSERT_NE (waitForMainWindow (program), 0u) << "no window titled MORVADE";
    ASSERT_TRUE (waitForScanEnd (program));
    const auto window = waitForMainWindow (program);
    ASSERT_EQ (x.mainWindowsOf (program.pid).size(), 1u);

    // The framework may still give the window a new native window (a request
    // sent to the old one is lost): while a main window is shown, the request
    // goes again, now and then, to the one shown then.
    const auto closeRequested = juce::Time::getMillisecondCounterHiRes();
    x.askToClose (window);
    auto nextRequest = juce::Time::getMillisecondCounter() + 3000;
    EXPECT_EQ (program.waitForExit (120000, [&]
    {
        if (juce::Time::getMillisecondCounter() < nextRequest)
            return;
        nextRequest = juce::Time::getMillisecondCounter() + 3000;
        for (auto w : x.mainWindowsOf (program.pid))
            if (x.isViewable (w))
                x.askToClose (w);
    }), 0);
    std::printf ("close request to exit: %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - closeRequested);

    // The session saved at shut-down: the first input (sent, so a send channel
    // existed), the monitor, six members and the linked room.
    const auto channels = savedChannels();
    ASSERT_EQ (channels.size(), 9u);
    EXPECT_EQ (channels[0].name, juce::String::fromUTF8 ("入力 1"));
    EXPECT_EQ (channels[0].kind, 1);
    EXPECT_TRUE (channels[0].send);
    EXPECT_EQ (channels[1].name, juce::String::fromUTF8 ("モニター"));
    EXPECT_EQ (channels[1].kind, 3);
    for (int i = 1; i <= 6; ++i)
    {
        EXPECT_EQ (channels[(size_t) i + 1].name, juce::String::fromUTF8 ("メンバー ") + juce::String (i));
        EXPECT_EQ (channels[(size_t) i + 1].kind, 4);
    }
    EXPECT_EQ (channels[8].name, juce::String::fromUTF8 ("連結ルーム"));
    EXPECT_EQ (channels[8].kind, 5);

    EXPECT_TRUE (getAppDataFile ("window.txt").existsAsFile());
    EXPECT_FALSE (getAppDataFile ("instance.sock").exists()) << "a clean exit leaves no socket file";
}

// A normal start says which device it plays on, and what it could not open
// in its own words, once; nothing it prints looks like an error (the audio
// libraries' own complaints about devices this machine lacks stay away).
TEST_F (ProgramRun, ANormalStartPrintsNoErrorLookingLine)
{
    useBridgeFolder();
    const auto console = profileRoot().getChildFile ("console.txt");
    Program program (console);
    ASSERT_GT (program.pid, 0);
    ASSERT_NE (waitForMainWindow (program), 0u);
    ASSERT_TRUE (waitForScanEnd (program));
    const auto deviceLine = [&]
    {
        for (auto& line : juce::StringArray::fromLines (console.loadFileAsString()))
            if (line.startsWith ("MORVADE: audio device ") || line == "MORVADE: no audio device is open")
                return true;
        return false;
    };
    EXPECT_TRUE (waitFor (deviceLine, 30000)) << console.loadFileAsString();
    ::kill (program.pid, SIGTERM);
    EXPECT_EQ (program.waitForExit(), 0);

    juce::StringArray lines, errorLike;
    lines.addLines (console.loadFileAsString());
    lines.removeEmptyStrings();
    int deviceLines = 0, sequencerNotes = 0;
    for (auto& line : lines)
    {
        deviceLines += line.startsWith ("MORVADE: audio device ") || line == "MORVADE: no audio device is open" ? 1 : 0;
        sequencerNotes += line.contains ("MIDI sequencer") ? 1 : 0;
        for (auto* word : { "ALSA lib", "error", "fail", "cannot", "can't", "could not", "unable", "warning" })
            if (line.containsIgnoreCase (word))
                errorLike.addIfNotAlreadyThere (line);
    }
    EXPECT_TRUE (errorLike.isEmpty()) << errorLike.joinIntoString ("\n");
    EXPECT_EQ (deviceLines, 1) << lines.joinIntoString ("\n");
    EXPECT_EQ (sequencerNotes, juce::File ("/dev/snd/seq").exists() ? 0 : 1) << lines.joinIntoString ("\n");
}

TEST_F (ProgramRun, WithoutBridgesThereAreNoChannelsAndSigtermQuitsInOrder)
{
    useVstFolder (profileRoot().getChildFile ("empty-vst3"));
    Program program;
    ASSERT_GT (program.pid, 0);

    ASSERT_NE (waitForMainWindow (program), 0u);
    ASSERT_TRUE (waitForScanEnd (program));

    // The set-up dialog may be open; the system's quit request still ends the
    // program the orderly way.
    ::kill (program.pid, SIGTERM);
    EXPECT_EQ (program.waitForExit(), 0);

    EXPECT_TRUE (getSessionFile().existsAsFile());
    EXPECT_TRUE (savedChannels().empty());
    EXPECT_TRUE (getAppDataFile ("window.txt").existsAsFile());
}

// The display goes away under the running program (its X server ends): the
// program ends within seconds, having saved the session and the window state
// as a quit does, completed the take it was recording, and leaves its lock
// and its socket to the next start. With the bridges every stand-in bridge
// holds an X connection of its own, which breaks on its own thread at the
// same moment; without them the set-up dialog is open.
TEST_F (ProgramRun, LosingTheDisplayEndsItPromptlyWithTheSessionSaved)
{
    struct Case { const char* named; bool bridges; bool recording; size_t savedChannels; };
    const Case cases[] = {
        { "with the channels built", true,  false, 9 },
        { "with the set-up dialog",  false, false, 0 },
        { "while recording a take",  true,  true,  9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        testsupport::resetProfile();
        if (c.bridges)
            useBridgeFolder();
        else
            useVstFolder (profileRoot().getChildFile ("empty-vst3"));
        // A take holds sound only with a device that runs: the program gets
        // the run's sound server, and the later tests do not.
        struct SoundServerForTheProgram
        {
            explicit SoundServerForTheProgram (bool wanted)
            {
                if (const char* value = std::getenv ("PULSE_SERVER"))
                    before = value;
                if (wanted)
                    testsupport::useSoundServer();
            }
            ~SoundServerForTheProgram()
            {
                if (before.empty())
                    ::unsetenv ("PULSE_SERVER");
                else
                    ::setenv ("PULSE_SERVER", before.c_str(), 1);
            }
            std::string before;
        } soundServer (c.recording);

        PrivateXServer server;
        if (server.name.isEmpty())
            SKIP_WITHOUT_SERVICE ("Xvfb did not start");

        const auto console = profileRoot().getChildFile ("console.txt");
        Program program (console, { "DISPLAY=" + server.name }, true);
        ASSERT_GT (program.pid, 0);
        {
            X there (server.name);
            ASSERT_NE (there.display, nullptr);
            ASSERT_NE (waitForMainWindowOn (there, program), 0u) << console.loadFileAsString();
            ASSERT_TRUE (waitForScanEndOn (there, program));

            if (c.recording)
            {
                // The session panel's record button: the right half of its
                // bottom bar, 72 pixels high and 10 above the window's bottom.
                const auto window = waitForMainWindowOn (there, program);
                const auto at = there.clientPosition (window) + juce::Point<int> (193, there.size (window).y - 46);
                SpawnedProcess click;
                ASSERT_TRUE (click.start (juce::StringArray { "env", "DISPLAY=" + server.name, "xdotool", "mousemove", "--sync",
                                                              juce::String (at.x), juce::String (at.y), "click", "1" }));
                ASSERT_TRUE (click.waitForProcessToFinish (10000));
                ASSERT_EQ (click.getExitCode(), 0u);
                // Half a second of the master's sound, or more, is in its file.
                ASSERT_TRUE (waitFor ([&]
                {
                    for (const auto& f : getRecordingsRoot().findChildFiles (juce::File::findFiles, true, "00_master.wav"))
                        if (f.getSize() > 48000 * 6 / 2)
                            return true;
                    return false;
                }, 30000)) << "no take is being recorded\n" << console.loadFileAsString();
            }
        }
        ASSERT_FALSE (getSessionFile().exists()) << "nothing has saved the session yet";

        ASSERT_TRUE (server.vanish());
        const auto gone = juce::Time::getMillisecondCounter();
        program.waitForExit (8000);
        ASSERT_TRUE (program.exited) << "still running 8 s after its display went:\n" << console.loadFileAsString();
        std::printf ("display gone to exit: %u ms, status %d\n", juce::Time::getMillisecondCounter() - gone,
                     program.exitStatus);
        EXPECT_EQ (program.exitStatus, 1) << console.loadFileAsString();

        ASSERT_TRUE (getSessionFile().existsAsFile()) << console.loadFileAsString();
        EXPECT_NE (juce::parseXML (getSessionFile()), nullptr) << "the session file is whole";
        EXPECT_EQ (savedChannels().size(), c.savedChannels);
        EXPECT_TRUE (getAppDataFile ("window.txt").existsAsFile());

        const int lockFd = ::open (getAppDataFile ("instance.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (lockFd, 0);
        EXPECT_EQ (::flock (lockFd, LOCK_EX | LOCK_NB), 0) << "the single-instance lock is still held";
        ::close (lockFd);
        EXPECT_FALSE (getAppDataFile ("instance.sock").exists());

        const auto takeFiles = getRecordingsRoot().findChildFiles (juce::File::findFiles, true, "*.wav");
        EXPECT_EQ (takeFiles.isEmpty(), ! c.recording);
        for (const auto& f : takeFiles)
            EXPECT_EQ (describeWavHeaderAgainstFile (f), juce::String()) << f.getFullPathName();
    }
}

TEST_F (ProgramRun, ASecondStartBringsTheFirstWindowBackAndEnds)
{
    if (! x.hasWindowManager())
        SKIP_WITHOUT_SERVICE ("needs a window manager to minimise and activate windows");

    // With the bridges found no set-up dialog opens, which would come to the
    // front in the main window's place.
    useBridgeFolder();
    Program first;
    ASSERT_NE (waitForMainWindow (first), 0u);
    ASSERT_TRUE (waitForScanEnd (first));
    const auto window = waitForMainWindow (first);

    x.iconify (window);
    ASSERT_TRUE (waitFor ([&] { return x.isIconic (window); }, 30000));

    Program second;
    ASSERT_GT (second.pid, 0);
    EXPECT_EQ (second.waitForExit(), 0) << "the second start did not end";

    EXPECT_TRUE (waitFor ([&] { return ! x.isIconic (window) && x.isViewable (window); }, 30000))
        << "the first window was not restored";
    EXPECT_TRUE (waitFor ([&] { return x.activeWindow() == window; }, 30000))
        << "the first window did not come to the front";
    EXPECT_EQ (x.allMainWindows().size(), 1u);

    ::kill (first.pid, SIGTERM);
    EXPECT_EQ (first.waitForExit(), 0);
}

//==============================================================================
namespace
{
    juce::File pictureFixture (const char* name)
    {
        return juce::File (MORVADE_TEST_SOURCE_DIR).getChildFile ("fixtures/pictures").getChildFile (name);
    }

    juce::StringArray linesNaming (const juce::File& log, const juce::String& what)
    {
        juce::StringArray lines, found;
        lines.addLines (log.loadFileAsString());
        for (const auto& line : lines)
            if (line.contains (what))
                found.add (line);
        return found;
    }

    // Peak resident memory of a process in MB, from /proc; -1 when unreadable.
    double peakMegabytesOf (pid_t pid)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("VmHWM:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
        return -1.0;
    }
}

TEST_F (ProgramRun, DamagedPicturesAreIgnoredAtStartAndAtTheFirstPaint)
{
    useBridgeFolder();

    // Each file as the first input's icon, which its session row paints at
    // the first paint, and as the stage background, which the stage view
    // reads at start (shown: picture mode).
    const char* const fixtures[] = {
        "truncated-59-bytes.png", "cut-at-half.png", "cut-at-90-percent.png", "header-crc-damaged.png",
        "data-crc-damaged.png", "no-image-data.png", "declares-7fffffff.png", "declares-1000000.png",
        "declares-30000.png", "complete-12000.png",
    };
    const auto icon = getAppDataFolder().getChildFile ("icons").getChildFile (juce::String::fromUTF8 ("入力 1.png"));
    const auto background = getAppDataFile ("stage_bg.png");
    const auto log = profileRoot().getChildFile ("stderr.txt");
    for (auto* name : fixtures)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (icon.getParentDirectory().createDirectory());
        ASSERT_TRUE (pictureFixture (name).copyFileTo (icon));
        ASSERT_TRUE (pictureFixture (name).copyFileTo (background));
        ASSERT_TRUE (textfile::writeAtomically (getAppDataFile ("stage_bg.txt"), "3", textfile::LineEnds::lf));

        Program program (log, {});
        ASSERT_GT (program.pid, 0);
        ASSERT_NE (waitForMainWindow (program), 0u) << "no window titled MORVADE";
        ASSERT_TRUE (waitForScanEnd (program));

        // Once the first row is painted, both files have been looked at and named.
        EXPECT_TRUE (waitFor ([&]
        {
            return ! linesNaming (log, icon.getFullPathName()).isEmpty()
                && ! linesNaming (log, background.getFullPathName()).isEmpty();
        }, 60000)) << log.loadFileAsString();

        // A 12000 x 12000 icon alone would be 576 MB decoded.
        const auto peak = peakMegabytesOf (program.pid);
        EXPECT_LT (peak, 400.0) << "peak resident memory " << peak << " MB";

        // Repaints and later looks say nothing more.
        juce::Thread::sleep (1000);
        ::kill (program.pid, SIGTERM);
        EXPECT_EQ (program.waitForExit(), 0) << log.loadFileAsString();

        for (const auto& file : { icon, background })
        {
            const auto lines = linesNaming (log, file.getFullPathName());
            ASSERT_EQ (lines.size(), 1) << file.getFileName() << "\n" << log.loadFileAsString();
            EXPECT_TRUE (lines[0].startsWith ("MORVADE: ignored picture")) << lines[0];
        }
        testsupport::resetProfile();
        useBridgeFolder();
    }
}

TEST_F (ProgramRun, ANamedPipeAsTheStageBackgroundHoldsNeitherTheStartNorTheLock)
{
    useVstFolder (profileRoot().getChildFile ("empty-vst3"));
    const auto background = getAppDataFile ("stage_bg.png");
    ASSERT_TRUE (getAppDataFolder().createDirectory());
    ASSERT_EQ (::mkfifo (background.getFullPathName().toRawUTF8(), 0600), 0);
    const auto log = profileRoot().getChildFile ("stderr.txt");

    // Twice: the first run must have let go of the single-instance lock.
    for (int run = 0; run < 2; ++run)
    {
        Program program (log, {});
        ASSERT_GT (program.pid, 0);
        ASSERT_NE (waitForMainWindow (program), 0u) << "run " << run << ": the start hangs on the pipe";
        ::kill (program.pid, SIGTERM);
        EXPECT_EQ (program.waitForExit(), 0) << "run " << run;

        const auto lines = linesNaming (log, background.getFullPathName());
        ASSERT_EQ (lines.size(), 1) << log.loadFileAsString();
        EXPECT_TRUE (lines[0].contains ("not a regular file")) << lines[0];
    }
}

TEST_F (ProgramRun, WithoutADisplayItSaysSoAndEndsWithStatusOne)
{
    struct Case { const char* environmentChange; const char* named; };
    const Case cases[] = {
        { "DISPLAY",       "DISPLAY is not set" },
        { "DISPLAY=:4093", "\":4093\"" },
    };
    const auto log = profileRoot().getChildFile ("stderr.txt");
    for (const auto& c : cases)
    {
        Program program (log, { c.environmentChange });
        ASSERT_GT (program.pid, 0);
        EXPECT_EQ (program.waitForExit (60000), 1) << c.environmentChange << "\n" << log.loadFileAsString();

        const auto lines = linesNaming (log, "needs a graphical display");
        ASSERT_EQ (lines.size(), 1) << log.loadFileAsString();
        EXPECT_TRUE (lines[0].contains (c.named)) << lines[0];
        EXPECT_FALSE (getAppDataFile ("instance.sock").exists()) << "no lock is left behind";
    }
}

// The user drags the window by its title bar and quits; the next start shows
// it in the same place, from what the framework itself wrote to "window.txt".
TEST_F (ProgramRun, TheWindowComesBackWhereTheUserLeftIt)
{
    if (! x.hasWindowManager())
        SKIP_WITHOUT_SERVICE ("needs a window manager to move windows");
    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        SKIP_WITHOUT_SERVICE ("xdotool is not installed");

    useBridgeFolder();
    juce::Point<int> left;
    {
        Program first;
        ASSERT_NE (waitForMainWindow (first), 0u);
        ASSERT_TRUE (waitForScanEnd (first));
        const auto window = waitForMainWindow (first);
        const auto start = x.clientPosition (window);
        const auto frame = x.frameExtents (window);
        ASSERT_GT (frame[2], 0) << "a title bar to drag";

        // A drag on the title bar, 300 px left and 100 px down.
        const auto grab = start + juce::Point<int> (130, (int) -frame[2] / 2);
        ASSERT_TRUE (xdotool ("mousemove " + juce::String (grab.x) + " " + juce::String (grab.y)));
        ASSERT_TRUE (xdotool ("mousedown 1"));
        for (int step = 1; step <= 5; ++step)
            ASSERT_TRUE (xdotool ("mousemove " + juce::String (grab.x - 60 * step) + " " + juce::String (grab.y + 20 * step)));
        ASSERT_TRUE (xdotool ("mouseup 1"));
        ASSERT_TRUE (waitFor ([&] { return x.clientPosition (window) == start + juce::Point<int> (-300, 100); }, 10000))
            << "moved to " << x.clientPosition (window).toString() << " from " << start.toString();
        juce::Thread::sleep (500);
        left = x.clientPosition (window);

        x.askToClose (window);
        ASSERT_EQ (first.waitForExit(), 0);
    }

    const auto saved = textfile::readTrimmedOr (getAppDataFile ("window.txt"), {});
    std::printf ("window.txt: %s\n", saved.toRawUTF8());
    EXPECT_TRUE (saved.contains (" frame ")) << "the framework's own output on this system: " << saved;

    Program second;
    ASSERT_NE (waitForMainWindow (second), 0u);
    ASSERT_TRUE (waitForScanEnd (second));
    // Looked for again at each look: the framework may still replace its native window.
    juce::Point<int> shownAt;
    EXPECT_TRUE (waitFor ([&]
    {
        const auto window = waitForMainWindow (second, 2000);
        shownAt = x.clientPosition (window);
        return window != 0 && shownAt == left;
    }, 10000)) << "at " << shownAt.toString() << ", left at " << left.toString() << " (" << saved << ")";

    ::kill (second.pid, SIGTERM);
    EXPECT_EQ (second.waitForExit(), 0);
}
