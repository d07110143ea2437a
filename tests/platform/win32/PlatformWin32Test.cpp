// The platform layer's Windows side on real Win32 calls: shell folders, kept
// files that are no files, the stream output's device types, the key state,
// the screen grab and the fonts the look finds.
#include "io/DesktopLoopbackCapture.h"
#include "platform/KeyboardState.h"
#include "platform/PlatformPaths.h"
#include "platform/RegularFile.h"
#include "platform/ScreenGrab.h"
#include "platform/StreamDeviceTypes.h"
#include "platform/TerminationRequest.h"
#include "platform/UiFonts.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/GlyphInk.h"
#include "ui/MorvadeLookAndFeel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <chrono>

namespace
{
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (PlatformPathsWin32, SystemFolders)
{
    // A 64-bit program sees the 64-bit program-files folder.
    EXPECT_TRUE (platform::programFilesFolder().getFullPathName().equalsIgnoreCase ("C:\\Program Files"))
        << platform::programFilesFolder().getFullPathName();

    const auto vst3 = platform::userVst3Folder().getFullPathName();
    EXPECT_TRUE (vst3.endsWithIgnoreCase ("\\AppData\\Local\\Programs\\Common\\VST3")) << vst3;
}

// A device name stands for the device in every folder ("NUL", "CON", "COM1"):
// such a path in place of a kept file is refused without reading. (Named pipes
// live in a namespace of their own, never in a folder.)
TEST (RegularFileWin32, OnlyDiskFilesAreRead)
{
    const auto folder = testsupport::profileRoot().getChildFile ("files");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile (utf8 ("設定.txt"));
    ASSERT_TRUE (text.replaceWithText ("1\r\n"));
    const auto big = folder.getChildFile ("big.txt");
    ASSERT_TRUE (big.replaceWithText (juce::String::repeatedString ("x", 200)));

    struct Case { const char* name; juce::File file; platform::FileReadResult expected; };
    const Case cases[] = {
        { "a Japanese-named file",  text,                                platform::FileReadResult::ok },
        { "nothing of that name",   folder.getChildFile ("none.txt"),    platform::FileReadResult::missing },
        { "in a missing folder",    folder.getChildFile ("no\\x.txt"),   platform::FileReadResult::missing },
        { "a folder",               folder,                              platform::FileReadResult::missing },
        { "the null device",        folder.getChildFile ("NUL"),         platform::FileReadResult::notRegular },
        { "larger than allowed",    big,                                 platform::FileReadResult::tooLarge },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ (platform::readRegularFile (c.file, 100, bytes), c.expected);
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
        if (c.expected == platform::FileReadResult::ok)
        {
            EXPECT_EQ (bytes.toString(), "1\r\n");
        }
    }
}

TEST (StreamDeviceTypesWin32, OnlySharedModeWindowsAudio)
{
    struct Case { const char* type; bool listed; };
    for (const auto& c : { Case { "Windows Audio", true }, Case { "Windows Audio (Low Latency Mode)", true },
                           Case { "Windows Audio (Exclusive Mode)", false }, Case { "DirectSound", false },
                           Case { "ASIO", false } })
        EXPECT_EQ (platform::isStreamOutputDeviceType (c.type), c.listed) << c.type;

    // Every shared type the framework offers here is one the stream output lists.
    juce::AudioDeviceManager manager;
    juce::StringArray listed;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (platform::isStreamOutputDeviceType (type->getTypeName()))
            listed.add (type->getTypeName());
    EXPECT_TRUE (listed.contains ("Windows Audio")) << listed.joinIntoString (", ");
}

TEST (KeyboardStateWin32, KeysOfTheLayoutAndTheirState)
{
    auto& keyboard = platform::KeyboardState::getNative();

    struct Case { juce::juce_wchar character; int key; };
    for (const auto& c : { Case { 'r', 'R' }, Case { 'R', 'R' }, Case { 'm', 'M' }, Case { '1', '1' }, Case { '8', '8' },
                           Case { ' ', VK_SPACE }, Case { '\n', 0 }, Case { 0x3042, 0 }, Case { 0, 0 } })
        EXPECT_EQ (keyboard.keyCodeFor (c.character), c.key) << (int) c.character;

    // A key pressed through the system's input, held, then let go.
    auto press = [] (WORD key, bool down)
    {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        return SendInput (1, &input, sizeof (input)) == 1;
    };

    const int key = keyboard.keyCodeFor ('t');
    ASSERT_FALSE (keyboard.readKeys().isDown (key));
    ASSERT_TRUE (press ((WORD) key, true));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return keyboard.readKeys().isDown (key); }, 3000));
    EXPECT_FALSE (keyboard.readKeys().isDown (keyboard.keyCodeFor ('y'))) << "only the key pressed";
    ASSERT_TRUE (press ((WORD) key, false));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! keyboard.readKeys().isDown (key); }, 3000));
}

// The capture thread on the system's own devices. Under Wine the default
// playback device cannot be captured (its drivers have no loopback mode), so
// the thread stays in its retry wait; on Windows it captures. Either way a
// stop, which waits without a time limit, returns at once.
TEST (LoopbackCaptureWin32, TheCaptureThreadStopsPromptlyWhateverTheDeviceAllows)
{
    DesktopLoopbackCapture capture;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        capture.start();
        ASSERT_TRUE (capture.isThreadRunning());
        const bool captured = testsupport::pumpUntil ([&] { return capture.running.load(); }, 1500);
        if (captured)
        {
            EXPECT_GT (capture.captureRate.load(), 0.0);
        }

        const auto started = std::chrono::steady_clock::now();
        capture.stop();
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (500));
        EXPECT_FALSE (capture.isThreadRunning());
        EXPECT_FALSE (capture.running.load());
    }
}

namespace
{
    // A borderless window of one colour, on top of everything.
    class ColourWindow
    {
    public:
        ColourWindow (juce::Rectangle<int> area, COLORREF colour)
            : brush (CreateSolidBrush (colour))
        {
            WNDCLASSW windowClass {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.hbrBackground = brush;
            windowClass.lpszClassName = L"MorvadeGrabTestColour";
            RegisterClassW (&windowClass);
            hwnd = CreateWindowExW (WS_EX_TOPMOST | WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE,
                                    area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
            UpdateWindow (hwnd);
        }

        ~ColourWindow()
        {
            DestroyWindow (hwnd);
            UnregisterClassW (L"MorvadeGrabTestColour", GetModuleHandleW (nullptr));
            DeleteObject (brush);
        }

        HWND hwnd = nullptr;

    private:
        HBRUSH brush;
    };
}

TEST (ScreenGrabWin32, TheWholeVirtualScreenInPhysicalPixels)
{
    const juce::Rectangle<int> area (200, 150, 300, 200);
    ColourWindow window (area, RGB (255, 0, 255));
    ASSERT_NE (window.hwnd, nullptr);

    const int x0 = GetSystemMetrics (SM_XVIRTUALSCREEN), y0 = GetSystemMetrics (SM_YVIRTUALSCREEN);
    juce::Image image;
    // The window shows once its frame was painted.
    const bool shown = testsupport::pumpUntil ([&]
    {
        image = platform::grabVirtualScreen();
        return image.isValid() && image.getPixelAt (area.getCentreX() - x0, area.getCentreY() - y0) == juce::Colour (0xffff00ff);
    }, 5000);
    ASSERT_TRUE (image.isValid());
    testsupport::writeScreenshot (image, "platform-win32-screen-grab.png");

    EXPECT_EQ (image.getWidth(), GetSystemMetrics (SM_CXVIRTUALSCREEN));
    EXPECT_EQ (image.getHeight(), GetSystemMetrics (SM_CYVIRTUALSCREEN));
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_TRUE (shown) << "the window's colour at its place";

    // Its edges are where the window is: the pixel inside each corner is the
    // window's, the one diagonally outside is not.
    for (auto corner : { area.getTopLeft(), area.getTopRight() - juce::Point<int> (1, 0),
                         area.getBottomLeft() - juce::Point<int> (0, 1), area.getBottomRight() - juce::Point<int> (1, 1) })
    {
        const auto outside = corner + juce::Point<int> (corner.x == area.getX() ? -1 : 1, corner.y == area.getY() ? -1 : 1);
        EXPECT_EQ (image.getPixelAt (corner.x - x0, corner.y - y0), juce::Colour (0xffff00ff)) << corner.toString();
        EXPECT_NE (image.getPixelAt (outside.x - x0, outside.y - y0), juce::Colour (0xffff00ff)) << outside.toString();
    }

    // Every pixel is opaque.
    for (int y = 0; y < image.getHeight(); y += 37)
        for (int x = 0; x < image.getWidth(); x += 41)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

// Windows' Japanese UI faces where they exist; under Wine, which has neither,
// the host's Japanese face through Wine's font calls. Either way Japanese text
// and the symbols draw glyphs, not boxes.
TEST (UiFontsWin32, JapaneseTextAndSymbolsRender)
{
    const auto sources = platform::uiFontSources();
    ASSERT_FALSE (sources.japanese[0].empty());
    EXPECT_EQ (sources.japanese[0].front().family, "Yu Gothic UI");

    using namespace glyphink;
    MorvadeLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto regular = MorvadeLookAndFeel::getJapaneseTypeface (false);
    auto bold = MorvadeLookAndFeel::getJapaneseTypeface (true);
    ASSERT_NE (regular, nullptr) << "no Japanese face found";
    ASSERT_NE (bold, nullptr);
    std::cout << "Japanese face: " << regular->getName() << std::endl;
    EXPECT_TRUE (juce::StringArray ({ "Yu Gothic UI", "Meiryo", "Noto Sans CJK JP" }).contains (regular->getName()));

    const juce::Font font (36.0f);
    // A character in no font: the face's .notdef box, or nothing where the
    // system draws no outline for it.
    const auto box = renderLine (juce::String::charToString (0xe000), font);

    std::vector<juce::Image> rendered;
    const juce::String glyphs = utf8 ("入力送信あ✕⠿●→");
    for (auto p = glyphs.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = juce::String::charToString (p.getAndAdvance());
        rendered.push_back (renderLine (c, font));
        EXPECT_GT (ink (rendered.back()), 10.0) << c;
        EXPECT_GT (difference (rendered.back(), box), 0.3) << c << " looks like the box";
    }
    for (size_t i = 1; i < rendered.size(); ++i)
        EXPECT_GT (difference (rendered[i - 1], rendered[i]), 0.3) << i;

    EXPECT_GT (ink (renderLine (utf8 ("入力"), font.boldened(), 100)), ink (renderLine (utf8 ("入力"), font, 100)) * 1.1)
        << "bold text has heavier strokes";

    // A line of the program's text, for the eye.
    juce::Image sample (juce::Image::RGB, 520, 90, true);
    {
        juce::Graphics g (sample);
        g.fillAll (juce::Colour (0xff555555));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (22.0f));
        g.drawText (utf8 ("入力モニター ✕ ⠿ ● → 録音を開始します"), 10, 8, 500, 34, juce::Justification::centredLeft);
        g.setFont (juce::Font (22.0f, juce::Font::bold));
        g.drawText (utf8 ("SYNCROOM の左に（高さを合わせる）"), 10, 48, 500, 34, juce::Justification::centredLeft);
    }
    testsupport::writeScreenshot (sample, "platform-win32-japanese-text.png");

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// taskkill without /F posts WM_CLOSE to every top-level window of the program,
// the framework's hidden message window too: the program quits the orderly way
// and its posted messages keep arriving until it has.
TEST (TerminationRequestWin32, ACloseRequestToEveryWindowIsOneQuitRequest)
{
    int requests = 0;
    platform::TerminationRequest request ([&] { ++requests; });

    juce::Array<HWND> windows;
    EnumWindows ([] (HWND window, LPARAM list) -> BOOL
    {
        DWORD process = 0;
        GetWindowThreadProcessId (window, &process);
        if (process == GetCurrentProcessId())
            reinterpret_cast<juce::Array<HWND>*> (list)->add (window);
        return TRUE;
    }, (LPARAM) &windows);
    ASSERT_FALSE (windows.isEmpty());
    for (auto window : windows)
        PostMessageW (window, WM_CLOSE, 0, 0);

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return requests == 1; }, 5000));
    bool delivered = false;
    juce::MessageManager::callAsync ([&] { delivered = true; });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return delivered; }, 5000)) << "posted messages no longer arrive";
    EXPECT_EQ (requests, 1);
}
