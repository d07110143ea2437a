// The screen grab on an X11 desktop, through the framework's own display
// connection (the program's windows live there, and a grab is rare enough not
// to need a connection of its own).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/ScreenGrab.h"

namespace platform
{
    namespace
    {
        // Xlib reports a failed request through one process-wide handler; while
        // the grab runs, errors are only noted here, and the framework's handler
        // comes back afterwards. Message thread only.
        bool grabFailed = false;

        int noteError (::Display*, XErrorEvent*)
        {
            grabFailed = true;
            return 0;
        }

        class ErrorTrap
        {
        public:
            explicit ErrorTrap (::Display* d) : display (d)
            {
                XSync (display, False);
                grabFailed = false;
                previous = XSetErrorHandler (noteError);
            }

            ~ErrorTrap()
            {
                XSync (display, False);
                XSetErrorHandler (previous);
            }

            bool failed() const
            {
                XSync (display, False);
                return grabFailed;
            }

        private:
            ::Display* display;
            XErrorHandler previous = nullptr;
        };

        struct ImageDeleter
        {
            void operator() (XImage* image) const   { XDestroyImage (image); }
        };
    }

    juce::Image grabVirtualScreen()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        auto* windowSystem = juce::XWindowSystem::getInstance();
        ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return {};

        juce::XWindowSystemUtilities::ScopedXLock lock;
        ErrorTrap trap (display);

        // The root window spans every monitor of the screen.
        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, root, &attributes) == 0
            || attributes.width <= 0 || attributes.height <= 0)
            return {};

        std::unique_ptr<XImage, ImageDeleter> grab (XGetImage (display, root, 0, 0,
                                                               (unsigned) attributes.width,
                                                               (unsigned) attributes.height,
                                                               AllPlanes, ZPixmap));
        if (grab == nullptr || trap.failed())
            return {};

        PackedPixels pixels;
        pixels.data = reinterpret_cast<const std::uint8_t*> (grab->data);
        pixels.width = grab->width;
        pixels.height = grab->height;
        pixels.bytesPerLine = grab->bytes_per_line;
        pixels.bitsPerPixel = grab->bits_per_pixel;
        pixels.mostSignificantFirst = grab->byte_order == MSBFirst;
        pixels.redMask = (std::uint32_t) grab->red_mask;
        pixels.greenMask = (std::uint32_t) grab->green_mask;
        pixels.blueMask = (std::uint32_t) grab->blue_mask;
        return convertPackedPixels (pixels);
    }
}
