#include "ui/ChannelIcon.h"

#include "persistence/IconStore.h"
#include "stage/CaptureOverlay.h"

namespace
{
    juce::String utf8 (const char* text)   { return juce::String::fromUTF8 (text); }
}

ChannelIcon::ChannelIcon()
{
    setTooltip (utf8 ("クリックで画面からアイコンを取り込み（右クリックで消去）"));
}

ChannelIcon::~ChannelIcon()
{
    // The overlay goes first: its posted result then never runs.
    captureOverlay.reset();
    getName = nullptr;
    onImageChanged = nullptr;
}

void ChannelIcon::paint (juce::Graphics& g)
{
    const auto base = lightStyle ? juce::Colour (0xff9aa0b4) : juce::Colours::white;
    const juce::Rectangle<float> circle (1.0f, 1.0f,
                                         (float) juce::jmax (getWidth() - 2, 0),
                                         (float) juce::jmax (getHeight() - 2, 0));

    const auto name = getName ? getName() : juce::String();
    if (auto* image = name.isNotEmpty() ? IconStore::getIcon (name) : nullptr)
    {
        {
            juce::Graphics::ScopedSaveState clip (g);
            juce::Path round;
            round.addEllipse (circle);
            g.reduceClipRegion (round);
            g.drawImage (*image, circle, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        g.setColour (base.withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (circle, 1.0f);
        return;
    }

    g.setColour (base.withAlpha (lightStyle ? 0.9f : 0.22f));
    g.drawEllipse (circle, 1.0f);
    g.setColour (lightStyle ? base : base.withAlpha ((juce::uint8) 0x73));
    g.setFont (juce::Font (14.0f));
    g.drawText ("+", getLocalBounds(), juce::Justification::centred, false);
}

void ChannelIcon::mouseDown (const juce::MouseEvent& e)
{
    if (! getName)
        return;

    if (! e.mods.isPopupMenu())
    {
        startCapture();
        return;
    }

    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                [safeThis = SafePointer<ChannelIcon> (this)] (int result)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->onMenuResult (result);
                                });
}

juce::PopupMenu ChannelIcon::createMenu() const
{
    const auto name = getName ? getName() : juce::String();
    juce::PopupMenu menu;
    menu.addItem (capture, utf8 ("アイコンを取り込む"));
    menu.addItem (clear, utf8 ("アイコンを消す"), name.isNotEmpty() && IconStore::getIcon (name) != nullptr);
    return menu;
}

void ChannelIcon::onMenuResult (int itemId)
{
    if (itemId == capture)
    {
        startCapture();
        return;
    }
    if (itemId != clear || ! getName)
        return;

    const auto name = getName();
    if (name.isEmpty())
        return;

    IconStore::deleteIcon (name);
    SafePointer<ChannelIcon> safeThis (this);
    if (onImageChanged)
        onImageChanged();
    if (safeThis != nullptr)
        repaint();
}

void ChannelIcon::startCapture()
{
    const auto name = getName ? getName() : juce::String();
    if (name.isEmpty())
        return;

    // The old overlay leaves the screen before the new one grabs it.
    captureOverlay.reset();
    captureOverlay = std::make_unique<CaptureOverlay> (CaptureOverlay::icon);
    // The overlay delivers only while it exists, and this icon owns it, so
    // `this` is alive whenever the handler runs. The name is the one the
    // channel has now, whatever it is called when the picture arrives.
    captureOverlay->onResult = [this, name] (const juce::Image& image) { onCaptureFinished (name, image); };
}

void ChannelIcon::onCaptureFinished (const juce::String& channelName, const juce::Image& image)
{
    // Ends the capture whatever the owner's handler does, even if it deletes
    // this icon; we are inside the overlay's own result call, which uses
    // nothing of the overlay after this returns.
    const auto finishedOverlay = std::move (captureOverlay);

    if (! image.isValid() || channelName.isEmpty())
        return;

    IconStore::setIcon (channelName, image);
    SafePointer<ChannelIcon> safeThis (this);
    if (onImageChanged)
        onImageChanged();
    if (safeThis != nullptr)
        repaint();
}
