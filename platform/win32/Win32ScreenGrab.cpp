// The screen grab on Windows: one GDI copy of the whole virtual screen.
#include "platform/ScreenGrab.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace platform
{
    namespace
    {
        // The grab runs per-monitor DPI aware whatever the process is, so that
        // every monitor is copied in its physical pixels and the virtual screen's
        // metrics are physical too. The thread's previous awareness comes back.
        class PerMonitorDpiAwareness
        {
        public:
            PerMonitorDpiAwareness()
            {
                using SetContext = DPI_AWARENESS_CONTEXT (WINAPI*) (DPI_AWARENESS_CONTEXT);
                if (auto user32 = GetModuleHandleW (L"user32.dll"))
                    set = reinterpret_cast<SetContext> (reinterpret_cast<void*> (GetProcAddress (user32, "SetThreadDpiAwarenessContext")));
                if (set != nullptr)
                    previous = set (DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
            }

            ~PerMonitorDpiAwareness()
            {
                if (set != nullptr && previous != nullptr)
                    set (previous);
            }

        private:
            DPI_AWARENESS_CONTEXT (WINAPI* set) (DPI_AWARENESS_CONTEXT) = nullptr;
            DPI_AWARENESS_CONTEXT previous = nullptr;
        };

        // Each GDI object goes back the way it came, whichever step fails.
        struct ScreenContext
        {
            HDC dc = GetDC (nullptr);
            ~ScreenContext() { if (dc != nullptr) ReleaseDC (nullptr, dc); }
        };

        struct MemoryContext
        {
            HDC dc;
            explicit MemoryContext (HDC screen) : dc (CreateCompatibleDC (screen)) {}
            ~MemoryContext() { if (dc != nullptr) DeleteDC (dc); }
        };

        struct Bitmap
        {
            HBITMAP bitmap;
            Bitmap (HDC screen, int w, int h) : bitmap (CreateCompatibleBitmap (screen, w, h)) {}
            ~Bitmap() { if (bitmap != nullptr) DeleteObject (bitmap); }
        };

        struct Selection
        {
            HDC dc;
            HGDIOBJ previous;
            Selection (HDC d, HGDIOBJ object) : dc (d), previous (SelectObject (d, object)) {}
            ~Selection() { if (selected()) SelectObject (dc, previous); }
            // Selecting a bitmap answers null when it fails.
            bool selected() const { return previous != nullptr; }
        };
    }

    juce::Image grabVirtualScreen()
    {
        PerMonitorDpiAwareness awareness;

        const int x0 = GetSystemMetrics (SM_XVIRTUALSCREEN);
        const int y0 = GetSystemMetrics (SM_YVIRTUALSCREEN);
        const int w = GetSystemMetrics (SM_CXVIRTUALSCREEN);
        const int h = GetSystemMetrics (SM_CYVIRTUALSCREEN);
        if (w <= 0 || h <= 0)
            return {};

        ScreenContext screen;
        if (screen.dc == nullptr)
            return {};
        MemoryContext memory (screen.dc);
        if (memory.dc == nullptr)
            return {};
        Bitmap bitmap (screen.dc, w, h);
        if (bitmap.bitmap == nullptr)
            return {};

        std::vector<std::uint8_t> pixels;
        {
            Selection selection (memory.dc, bitmap.bitmap);
            if (! selection.selected())
                return {};

            // CAPTUREBLT takes layered windows (tool tips, translucent
            // overlays) along, as the user sees them.
            if (BitBlt (memory.dc, 0, 0, w, h, screen.dc, x0, y0, SRCCOPY | CAPTUREBLT) == 0)
                return {};
        }

        // The bitmap is read after it left the memory context: GetDIBits
        // requires that it is not selected into one.
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;   // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        pixels.resize ((size_t) w * (size_t) h * 4);
        if (GetDIBits (memory.dc, bitmap.bitmap, 0, (UINT) h, pixels.data(), &info, DIB_RGB_COLORS) != h)
            return {};

        // Rows of blue, green, red and an unused byte.
        juce::Image image (juce::Image::ARGB, w, h, false);
        {
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
            {
                const auto* in = pixels.data() + (size_t) y * (size_t) w * 4;
                for (int x = 0; x < w; ++x, in += 4)
                    reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                        ->setARGB (255, in[2], in[1], in[0]);
            }
        }
        return image;
    }
}
