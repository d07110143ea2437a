// The program itself on an X server: it shows its window, builds the SYNCROOM
// channels from the stand-in bridges (or none without them), quits in order on
// the window's close button and on SIGTERM, and a second start brings the first
// window back and ends. The program's settings land in this test's profile,
// which it inherits through MORVADE_PROFILE_DIR.
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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
        // `console`, when given, receives what the program prints (stdout and
        // stderr); otherwise it prints to the test's own console.
        explicit Program (const juce::File& console = {})
        {
            char* argv[] = { const_cast<char*> (MORVADE_EXE), nullptr };
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            if (console != juce::File())
            {
                posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, console.getFullPathName().toRawUTF8(),
                                                  O_WRONLY | O_CREAT | O_TRUNC, 0600);
                posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
            }
            if (posix_spawn (&pid, MORVADE_EXE, &actions, nullptr, argv, environ) != 0)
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
        ~X() { if (display != nullptr) XCloseDisplay (display); }

        Atom atom (const char* name) { return XInternAtom (display, name, False); }

        long cardinal (Window w, const char* property, Atom type = XA_CARDINAL)
        {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            long value = -1;
            if (XGetWindowProperty (display, w, atom (property), 0, 1, False, type, &actual, &format,
                                    &count, &after, &data) == Success && data != nullptr)
            {
                if (count == 1 && format == 32)
                    value = (long) *reinterpret_cast<unsigned long*> (data);
                XFree (data);
            }
            return value;
        }

        // WM_NAME as the program set it (the framework writes it as UTF-8).
        juce::String name (Window w)
        {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            juce::String result;
            if (XGetWindowProperty (display, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &actual, &format,
                                    &count, &after, &data) == Success && data != nullptr)
            {
                if (format == 8)
                    result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
                XFree (data);
            }
            return result;
        }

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

        void iconify (Window w)
        {
            XIconifyWindow (display, w, DefaultScreen (display));
            XFlush (display);
        }

        Display* display;
    };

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
        Window waitForMainWindow (Program& p, int timeoutMs = 120000)
        {
            Window found = 0;
            waitFor ([&]
            {
                found = 0;
                for (auto w : x.mainWindowsOf (p.pid))
                    if (x.isViewable (w))
                        found = w;
                return found != 0;
            }, timeoutMs);
            return found;
        }

        // The start-up scan has ended: its list is saved and its overlay (a
        // window without a title) is gone, which happens once the channels
        // are built. A busy machine may take long for either.
        bool waitForScanEnd (Program& p)
        {
            return waitFor ([&]
            {
                if (! getPluginListFile().existsAsFile())
                    return false;
                for (auto w : x.allWindows())
                    if (x.cardinal (w, "_NET_WM_PID") == (long) p.pid && x.isViewable (w) && x.name (w).isEmpty())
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
