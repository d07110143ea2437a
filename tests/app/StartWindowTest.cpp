// The program's first moments on screen, as a user sees them: from the launch
// until the start-up scan has ended, the X server is watched for every window
// the program maps (through the root window's structure events, in the order
// the server made the changes) and the screen is grabbed at each change. The
// user must see one window titled "MORVADE", mapped once, at the place and
// width it keeps; nothing of the program may show anywhere else.
#include "persistence/AppDataPaths.h"
#include "persistence/TextFiles.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/app/XWindowProperties.h"

#include <csignal>
#include <map>
#include <poll.h>
#include <set>

using Rect = juce::Rectangle<int>;

namespace
{
    // A window of the program as the server showed it at the moment it was
    // mapped.
    struct Mapping
    {
        Window topLevel = 0;       // the child of the root: the manager's frame, or the window itself
        Window client = 0;         // the program's own window
        juce::String title;
        bool overrideRedirect = false;
        Rect at;                   // the top-level's geometry when it was mapped
        juce::uint32 ms = 0;       // since the launch

        std::string describe() const
        {
            return ("\"" + title + "\" (window 0x" + juce::String::toHexString ((juce::int64) client) + ") at "
                    + at.toString() + " after " + juce::String (ms) + " ms"
                    + (overrideRedirect ? ", unmanaged" : "")).toStdString();
        }
    };

    // The server's root window and its top-level children, followed through
    // the structure events of the root.
    class RootWatch
    {
    public:
        RootWatch() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            root = DefaultRootWindow (display);
            XSelectInput (display, root, SubstructureNotifyMask);
            // The top-levels that exist already: their geometry from now on
            // comes from the events.
            Window r = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, root, &r, &parent, &children, &count))
            {
                for (unsigned int i = 0; i < count; ++i)
                    geometry[children[i]] = attributesOf (children[i]).first;
                if (children != nullptr)
                    XFree (children);
            }
            XSync (display, False);
        }

        ~RootWatch()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        // Handles the events that have come, waiting up to `waitMs` for the
        // first; `onChange` runs once after a batch that changed a top-level.
        void handleEvents (pid_t pid, juce::uint32 launchedAt, int waitMs, const std::function<void()>& onChange)
        {
            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            if (XPending (display) == 0)
                ::poll (&fd, 1, waitMs);

            bool changed = false;
            while (XPending (display) > 0)
            {
                XEvent e {};
                XNextEvent (display, &e);
                switch (e.type)
                {
                    case CreateNotify:
                        if (e.xcreatewindow.parent == root)
                            geometry[e.xcreatewindow.window] = { e.xcreatewindow.x, e.xcreatewindow.y,
                                                                 e.xcreatewindow.width, e.xcreatewindow.height };
                        break;
                    case ConfigureNotify:
                        if (geometry.count (e.xconfigure.window) != 0)
                        {
                            geometry[e.xconfigure.window] = { e.xconfigure.x, e.xconfigure.y,
                                                              e.xconfigure.width, e.xconfigure.height };
                            changed = true;
                        }
                        break;
                    case ReparentNotify:
                        if (e.xreparent.parent == root)
                            geometry[e.xreparent.window] = attributesOf (e.xreparent.window).first;
                        else
                            geometry.erase (e.xreparent.window);
                        break;
                    case DestroyNotify:
                        geometry.erase (e.xdestroywindow.window);
                        mapped.erase (e.xdestroywindow.window);
                        changed = true;
                        break;
                    case UnmapNotify:
                        mapped.erase (e.xunmap.window);
                        changed = true;
                        break;
                    case MapNotify:
                        if (geometry.count (e.xmap.window) != 0)
                        {
                            mapped.insert (e.xmap.window);
                            if (const auto client = clientOf (e.xmap.window, pid))
                            {
                                Mapping m;
                                m.topLevel = e.xmap.window;
                                m.client = client;
                                m.title = name (client);
                                m.overrideRedirect = e.xmap.override_redirect != 0;
                                m.at = geometry[e.xmap.window];
                                m.ms = juce::Time::getMillisecondCounter() - launchedAt;
                                mappings.push_back (m);
                            }
                            changed = true;
                        }
                        break;
                    default:
                        break;
                }
            }
            if (changed && onChange)
                onChange();
        }

        // The program's window at or below a top-level, 0 when there is none.
        Window clientOf (Window topLevel, pid_t pid)
        {
            if (cardinal (topLevel, "_NET_WM_PID") == (long) pid)
                return topLevel;
            Window r = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree (display, topLevel, &r, &parent, &children, &count))
            {
                for (unsigned int i = 0; i < count && found == 0; ++i)
                    found = clientOf (children[i], pid);
                if (children != nullptr)
                    XFree (children);
            }
            return found;
        }

        long cardinal (Window w, const char* property)
        {
            return xprops::cardinal (display, w, XInternAtom (display, property, False));
        }

        juce::String name (Window w) { return xprops::name (display, w); }

        // The whole screen as the server shows it now.
        juce::Image grab()
        {
            XWindowAttributes a {};
            XGetWindowAttributes (display, root, &a);
            auto* image = XGetImage (display, root, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return {};
            juce::Image result (juce::Image::ARGB, a.width, a.height, false);
            {
                juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < a.height; ++y)
                    for (int x = 0; x < a.width; ++x)
                        pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) (XGetPixel (image, x, y) | 0xff000000u)));
            }
            XDestroyImage (image);
            return result;
        }

        bool hasWindowManager()
        {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = false;
            if (XGetWindowProperty (display, root, XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                    XA_WINDOW, &actual, &format, &count, &after, &data) == Success && data != nullptr)
            {
                found = count == 1 && *reinterpret_cast<unsigned long*> (data) != 0;
                XFree (data);
            }
            return found;
        }

        bool isMapped (Window topLevel) const { return mapped.count (topLevel) != 0; }
        Rect geometryOf (Window topLevel) const
        {
            const auto it = geometry.find (topLevel);
            return it != geometry.end() ? it->second : Rect();
        }

        Display* display = nullptr;
        Window root = 0;
        std::vector<Mapping> mappings;

    private:
        std::pair<Rect, bool> attributesOf (Window w)
        {
            XWindowAttributes a {};
            if (! XGetWindowAttributes (display, w, &a))
                return { {}, false };
            return { { a.x, a.y, a.width, a.height }, a.map_state == IsViewable };
        }

        std::map<Window, Rect> geometry;
        std::set<Window> mapped;
    };

    // Pixels that differ between two grabs outside the given areas.
    int changedOutside (const juce::Image& before, const juce::Image& now, const std::vector<Rect>& areas, Rect& where)
    {
        int changed = 0;
        where = {};
        for (int y = 0; y < juce::jmin (before.getHeight(), now.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (before.getWidth(), now.getWidth()); ++x)
            {
                bool inside = false;
                for (const auto& a : areas)
                    inside = inside || a.contains (x, y);
                if (inside || before.getPixelAt (x, y) == now.getPixelAt (x, y))
                    continue;
                ++changed;
                where = where.isEmpty() ? Rect (x, y, 1, 1) : where.getUnion (Rect (x, y, 1, 1));
            }
        return changed;
    }

    void useBridgeFolder()
    {
        auto folder = testsupport::profileRoot().getChildFile ("vst3");
        folder.createDirectory();
        for (auto name : { "Test Bridge Send", "Test Bridge Multiout" })
            testsupport::fixturePlugin (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
        textfile::writeAtomically (getVstFoldersFile(), folder.getFullPathName());
    }

    class StartWindow : public testsupport::ProfileTest
    {
    protected:
        void SetUp() override
        {
            ProfileTest::SetUp();
            if (! testsupport::hasDisplay() || watch.display == nullptr)
                SKIP_WITHOUT_SERVICE ("needs an X display");
            if (! watch.hasWindowManager())
                SKIP_WITHOUT_SERVICE ("needs a window manager");
        }

        RootWatch watch;
    };
}

// A first start (the window centred) and a start from a saved "window.txt",
// each with the channels found: the one window the user sees appears once,
// where it stays and as wide as it stays.
TEST_F (StartWindow, OnlyTheMainWindowAppearsOnceAtItsPlace)
{
    struct Case { const char* named; const char* savedState; };
    const Case cases[] = {
        { "first start", nullptr },
        { "saved place", "300 200 260 700" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        testsupport::resetProfile();
        useBridgeFolder();
        if (c.savedState != nullptr)
        {
            ASSERT_TRUE (textfile::writeAtomically (getAppDataFile ("window.txt"), c.savedState));
        }

        // Whatever showed before the launch (the manager's background).
        watch.handleEvents (0, 0, 0, {});
        const auto before = watch.grab();
        ASSERT_TRUE (before.isValid());
        watch.mappings.clear();

        testsupport::SpawnedProcess program;
        const auto launchedAt = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (program.start (juce::StringArray { MORVADE_EXE }, 0));
        const auto pid = (pid_t) program.getProcessId();
        ASSERT_GT (pid, 0);

        // Until the scan has ended (its list saved and its overlay, a window
        // without a title, gone) and then a second more: every change of the
        // program's windows, and a grab of the screen at each.
        struct Shot { juce::Image image; std::vector<Rect> overlays; juce::uint32 ms; };
        std::vector<Shot> shots;
        const auto overlayAreas = [&]
        {
            std::vector<Rect> areas;
            for (const auto& m : watch.mappings)
                if (m.title.isEmpty() && watch.isMapped (m.topLevel))
                    areas.push_back (watch.geometryOf (m.topLevel));
            return areas;
        };
        const auto scanEnded = [&]
        {
            if (! getPluginListFile().existsAsFile())
                return false;
            bool titled = false;
            for (const auto& m : watch.mappings)
                if (watch.isMapped (m.topLevel))
                {
                    if (m.title.isEmpty())
                        return false;
                    titled = true;
                }
            return titled;
        };
        juce::uint32 endsAt = 0;
        const auto bound = launchedAt + 120000;
        while (juce::Time::getMillisecondCounter() < bound && (endsAt == 0 || juce::Time::getMillisecondCounter() < endsAt))
        {
            watch.handleEvents (pid, launchedAt, 50, [&]
            {
                shots.push_back ({ watch.grab(), overlayAreas(), juce::Time::getMillisecondCounter() - launchedAt });
            });
            if (endsAt == 0 && scanEnded())
                endsAt = juce::Time::getMillisecondCounter() + 1000;
            ASSERT_TRUE (program.isRunning()) << "the program ended during its start";
        }
        ASSERT_NE (endsAt, 0u) << "the start-up scan did not end";

        std::vector<Mapping> titled;
        std::string all;
        for (const auto& m : watch.mappings)
        {
            all += m.describe() + "\n";
            if (m.title.isNotEmpty())
                titled.push_back (m);
        }
        ASSERT_FALSE (titled.empty()) << all;
        EXPECT_EQ (titled.size(), 1u) << "the windows the program showed:\n" << all;
        for (const auto& m : titled)
            EXPECT_EQ (m.title, "MORVADE") << all;

        // The main window as it stays: the one still mapped.
        const auto& main = titled.back();
        ASSERT_TRUE (watch.isMapped (main.topLevel)) << all;
        const auto kept = watch.geometryOf (main.topLevel);
        // Its height follows the session rows once the channels are built;
        // its place and width do not change.
        for (const auto& m : titled)
        {
            EXPECT_EQ (m.at.getPosition(), kept.getPosition()) << "shown as " << m.describe() << ", kept at " << kept.toString();
            EXPECT_EQ (m.at.getWidth(), kept.getWidth()) << "shown as " << m.describe() << ", kept at " << kept.toString();
        }
        if (c.savedState == nullptr)
        {
            EXPECT_NEAR (kept.getCentreX(), before.getWidth() / 2, 2) << "a first start centres the window: " << kept.toString();
        }

        // On the screen: nothing of the program outside its windows' places
        // of the moment, and nothing outside the place the main window keeps
        // (the full height of the screen below its top, which the height may
        // still reach) except the scan's overlay.
        const Rect column (kept.getX(), kept.getY(), kept.getWidth(), before.getHeight() - kept.getY());
        int shotIndex = 0;
        for (const auto& shot : shots)
        {
            auto allowed = shot.overlays;
            allowed.push_back (column);
            Rect where;
            const int changed = changedOutside (before, shot.image, allowed, where);
            if (changed > 0)
            {
                const auto file = testsupport::writeScreenshot (shot.image, juce::String ("start-window-") + (c.savedState ? "saved" : "first")
                                                                                + "-" + juce::String (shotIndex) + ".png");
                ADD_FAILURE() << changed << " pixels changed in " << where.toString() << " after " << shot.ms
                              << " ms, outside the main window's place " << kept.toString() << "; see "
                              << file.getFullPathName() << "\nthe windows the program showed:\n" << all;
                break;
            }
            ++shotIndex;
        }
        testsupport::writeScreenshot (watch.grab(), juce::String ("start-window-") + (c.savedState ? "saved" : "first") + "-end.png");

        ::kill (pid, SIGTERM);
        EXPECT_TRUE (program.waitForProcessToFinish (120000));
        EXPECT_EQ (program.getExitCode(), 0u);
    }
}
