#include "stage/CaptureOverlay.h"

namespace
{
    constexpr float wheelStep = 8.0f;
    constexpr float smallestHalfSize = 16.0f;
    constexpr float largestIconHalfSize = 240.0f;
    constexpr float largestBackgroundHalfSize = 800.0f;

    // A background frame is 16:9: its half-height is 9/16 of its half-width.
    constexpr float backgroundAspect = 9.0f * 0.0625f;

    juce::String utf8 (const char* text)   { return juce::String::fromUTF8 (text); }

    // Every display's whole area, panels included: the overlay covers them all.
    juce::Rectangle<int> allDisplays()
    {
        juce::Rectangle<int> area;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            if (display.totalArea.getWidth() > 0 && display.totalArea.getHeight() > 0)
                area = area.isEmpty() ? display.totalArea : area.getUnion (display.totalArea);
        return area;
    }
}

CaptureOverlay::CaptureOverlay (int modeToUse, platform::ScreenGrab grab)
    : halfSize (modeToUse == background ? 160.0f : 48.0f),
      mode (modeToUse == background ? background : icon)
{
    // Before the overlay is on screen, so that the grab shows the desktop
    // and not the overlay.
    screenImage = grab ? grab() : platform::grabVirtualScreen();

    setBounds (allDisplays());
    setAlwaysOnTop (true);
    addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    setVisible (true);
    toFront (true);
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

CaptureOverlay::~CaptureOverlay()
{
    onResult = nullptr;
}

juce::Image CaptureOverlay::cropSelection (const juce::Image& screen, juce::Point<float> overlaySize,
                                           juce::Point<float> at, float d, int cropMode)
{
    if (! screen.isValid() || overlaySize.x <= 0.0f || overlaySize.y <= 0.0f)
        return {};

    // Overlay units to the grab's physical pixels (above 1 on a scaled display).
    const float sx = (float) screen.getWidth() / overlaySize.x;
    const float sy = (float) screen.getHeight() / overlaySize.y;
    const int gx = (int) (sx * at.x);
    const int gy = (int) (sy * at.y);

    int hw, hh;
    if (cropMode == background)
    {
        hw = juce::jmax (16, (int) (sx * d));
        hh = juce::jmax (9, (int) (d * backgroundAspect * sy));
    }
    else
    {
        hw = hh = juce::jmax (4, (int) ((sx + sy) * d * 0.5f));
    }

    const auto area = juce::Rectangle<int> (gx - hw, gy - hh, 2 * hw, 2 * hh).getIntersection (screen.getBounds());
    if (area.isEmpty())
        return {};

    // A copy of the pixels: the piece outlives the grab, which goes with the overlay.
    return screen.getClippedImage (area).createCopy();
}

void CaptureOverlay::mouseMove (const juce::MouseEvent& e)
{
    pointer = e.position;
    repaint();
}

void CaptureOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (finished)
        return;

    if (! e.mods.isLeftButtonDown())
    {
        finish ({});
        return;
    }

    finish (cropSelection (screenImage, { (float) getWidth(), (float) getHeight() }, e.position, halfSize, mode));
}

void CaptureOverlay::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void CaptureOverlay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One step per event, whatever its size; a purely sideways event grows the frame.
    halfSize += wheel.deltaY >= 0.0f ? wheelStep : -wheelStep;
    halfSize = juce::jlimit (smallestHalfSize,
                             mode == background ? largestBackgroundHalfSize : largestIconHalfSize,
                             halfSize);
    repaint();
}

void CaptureOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (screenImage.isValid())
        g.drawImage (screenImage, bounds, juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (juce::Colours::black);

    g.fillAll (juce::Colour::fromRGBA (0, 0, 0, 46));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    const auto hint = mode == background
        ? utf8 ("取り込む背景の上でクリック（16:9）   /   ホイール=サイズ   /   Esc=やめる")
        : utf8 ("取り込むアイコンの上でクリック   /   ホイール=サイズ   /   Esc=やめる");
    g.drawText (hint, juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 46)),
                juce::Justification::centred, true);

    const float px = pointer.x, py = pointer.y, d = halfSize;
    const auto shadow = juce::Colour::fromRGBA (0, 0, 0, 178);
    if (mode == background)
    {
        const float e = d * backgroundAspect;
        g.setColour (shadow);
        g.drawRect (juce::Rectangle<float> (px - d - 1.0f, py - e - 1.0f, 2.0f * (d + 1.0f), 2.0f * (e + 1.0f)), 1.0f);
        g.setColour (juce::Colours::white);
        g.drawRect (juce::Rectangle<float> (px - d, py - e, 2.0f * d, 2.0f * e), 2.0f);
    }
    else
    {
        g.setColour (shadow);
        g.drawEllipse (px - d - 1.0f, py - d - 1.0f, 2.0f * (d + 1.0f), 2.0f * (d + 1.0f), 1.0f);
        g.setColour (juce::Colours::white);
        g.drawEllipse (px - d, py - d, 2.0f * d, 2.0f * d, 2.0f);
    }
}

bool CaptureOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey
        || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    finish ({});
    return true;
}

void CaptureOverlay::finish (const juce::Image& result)
{
    if (finished)
        return;
    finished = true;

    setVisible (false);

    // Delivered later, so that the owner may delete the overlay in onResult,
    // and only to an overlay that still exists: an owner deletes its overlay
    // when it goes itself, and a result must not reach a deleted owner.
    juce::MessageManager::callAsync ([safeThis = SafePointer<CaptureOverlay> (this), result]
    {
        if (safeThis == nullptr)
            return;
        // A copy: the handler may delete the overlay and with it onResult.
        const auto handler = safeThis->onResult;
        if (handler)
            handler (result);
    });
}
