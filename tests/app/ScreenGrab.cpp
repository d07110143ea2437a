// x11_screen_grab <file.png>: saves the whole screen of the X server named by
// DISPLAY as a PNG picture.
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main (int argc, char** argv)
{
    // Without an output name the program exits with 2, which keeps it apart from the status 1 that
    // every X or file failure returns.
    if (argc < 2)
        return 2;

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    // The root window spans the whole screen, so its width and height size both the grab and the
    // picture.
    XGetWindowAttributes (display, root, &attributes);
    XImage* grab = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    if (grab == nullptr)
        return 1;

    juce::Image picture (juce::Image::RGB, attributes.width, attributes.height, false);
    {
        // The bitmap access is scoped to this block, so it ends before the picture is encoded.
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (grab, x, y);
                // Red comes from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7,
                // so the pixel 0x00ff8040 becomes (255, 128, 64).
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff),
                                                           (juce::uint8) ((p >> 8) & 0xff),
                                                           (juce::uint8) (p & 0xff)));
            }
    }
    // The picture already holds every pixel, so the X image and connection are released before the
    // file is written.
    XDestroyImage (grab);
    XCloseDisplay (display);

    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    // An existing file is removed first, because FileOutputStream appends to a file that is
    // already there.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The exit status is 0 only when the file opened and the PNG encoding succeeded.
    return out.openedOk() && png.writeImageToStream (picture, out) ? 0 : 1;
}
