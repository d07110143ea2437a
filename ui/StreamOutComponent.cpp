/*
 * Builds the stream-output panel: a device choice, a refresh button, a level slider and a status
 * line, all wired to the engine. The constructor fills the controls from the engine's saved gain
 * and device name and then lists the devices. Choosing a device or moving the slider calls the
 * engine's setters. The status line is rewritten from the stream output's open flag and device
 * name after each listing and each device choice.
 */
#include "ui/StreamOutComponent.h"

namespace
{
    // The literals hold non-ASCII text, so they are read explicitly as UTF-8.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

StreamOutComponent::StreamOutComponent (AudioEngine& audioEngine)
    : engine (audioEngine),
      refreshButton (utf8 ("更新"))
{
    descriptionLabel.setText (utf8 ("マスターのミックスを別の出力デバイス（仮想オーディオケーブル等）へ送ります。\n"
                                    "OBS 等でそのデバイスを取り込めば、ASIO のまま配信に乗せられます。\n"
                                    "例: VB-CABLE を入れ、ここで「CABLE Input」を選び、OBSで「CABLE Output」を取り込む。"),
                              juce::dontSendNotification);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));

    deviceLabel.setText (utf8 ("配信出力先:"), juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    levelLabel.setText (utf8 ("配信レベル:"), juce::dontSendNotification);

    hintLabel.setText (utf8 ("OBS のメーターが赤いときは、ここを下げてください（例: -12 dB）。"
                             "モニター(ASIO)の音量は変わりません。"),
                       juce::dontSendNotification);
    hintLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setRange (-48.0, 12.0, 0.5);
    // The value is set without a notification, so opening the panel does not call setStreamGainDb
    // with the value it already has.
    levelSlider.setValue (engine.streamGainDb, juce::dontSendNotification);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 24);
    levelSlider.setTextValueSuffix (" dB");

    for (auto* c : std::initializer_list<juce::Component*> { &descriptionLabel, &deviceLabel, &statusLabel, &levelLabel,
                                                             &hintLabel, &deviceCombo, &refreshButton, &levelSlider })
        addAndMakeVisible (c);

    deviceCombo.onChange = [this] { onDeviceChanged(); };
    refreshButton.onClick = [this] { onRefreshClicked(); };
    levelSlider.onValueChange = [this] { onLevelChanged(); };

    // The list is filled before setSize, so resized lays out controls that already hold their
    // content.
    refreshDevices();
    setSize (520, 300);
}

StreamOutComponent::~StreamOutComponent() = default;

void StreamOutComponent::resized()
{
    auto area = getLocalBounds().reduced (12);
    // Each take is clamped to the height that is left. The rows need 212 px plus 24 px of margin,
    // so a shorter panel gives the last rows zero height instead of negative bounds.
    auto takeTop = [&] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    descriptionLabel.setBounds (takeTop (74));
    takeTop (8);

    auto deviceRow = takeTop (28);
    // The widths are clamped the same way, so a narrow row gives the combo box whatever width
    // remains, down to zero.
    deviceLabel.setBounds (deviceRow.removeFromLeft (juce::jmin (90, deviceRow.getWidth())));
    refreshButton.setBounds (deviceRow.removeFromRight (juce::jmin (70, deviceRow.getWidth())));
    deviceRow.removeFromRight (juce::jmin (6, deviceRow.getWidth()));
    deviceCombo.setBounds (deviceRow);
    takeTop (10);

    auto levelRow = takeTop (28);
    levelLabel.setBounds (levelRow.removeFromLeft (juce::jmin (90, levelRow.getWidth())));
    levelSlider.setBounds (levelRow);

    hintLabel.setBounds (takeTop (34));
    takeTop (6);
    statusLabel.setBounds (takeTop (24));
}

void StreamOutComponent::refreshDevices()
{
    // Clearing and refilling send no notification, so onDeviceChanged does not run during a
    // refresh.
    deviceCombo.clear (juce::dontSendNotification);
    deviceCombo.addItem (utf8 ("（オフ）"), offId);

    // The device list holds each name once, compared without regard to case,
    // so the saved name is looked up the same way.
    const auto names = engine.streamOutput.getOutputDeviceNames();
    int selected = offId;
    for (int i = 0; i < names.size(); ++i)
    {
        // Ids follow the list index and not the count of added items, so a skipped empty name
        // leaves a gap. For ["A", "", "B"], A gets id 2 and B gets id 4.
        const int id = offId + 1 + i;
        if (names[i].isEmpty())
            continue;
        deviceCombo.addItem (names[i], id);
        // With no saved name, or with a saved name that is not in the list, the off entry stays
        // selected.
        if (engine.streamDeviceName.isNotEmpty() && names[i].equalsIgnoreCase (engine.streamDeviceName))
            selected = id;
    }
    deviceCombo.setSelectedId (selected, juce::dontSendNotification);
    updateStatus();
}

void StreamOutComponent::updateStatus()
{
    if (! engine.streamOutput.deviceOpen.load())
    {
        statusLabel.setText (utf8 ("停止中"), juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    }
    else
    {
        statusLabel.setText (utf8 ("配信中 → ") + engine.streamOutput.deviceName, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff39d353));
    }
}

void StreamOutComponent::onDeviceChanged()
{
    // Any id above offId is a device whose entry text is its name; the off entry gives the engine
    // an empty name.
    const auto name = deviceCombo.getSelectedId() > offId ? deviceCombo.getText() : juce::String();
    engine.setStreamDevice (name);
    // The status is read back right after the setter, so it shows whatever state the engine
    // reached.
    updateStatus();
}

void StreamOutComponent::onRefreshClicked()
{
    refreshDevices();
}

void StreamOutComponent::onLevelChanged()
{
    // The value is clamped to the slider's own range of -48 to 12 dB before it reaches the engine.
    engine.setStreamGainDb ((float) juce::jlimit (-48.0, 12.0, levelSlider.getValue()));
}
