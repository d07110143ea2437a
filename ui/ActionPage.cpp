/*
 * Builds a page of stacked rows, which are headers, action rows and choice rows, and lays them out
 * top to bottom. Each add call creates the controls, makes them children of the page and appends a
 * Row whose index points into headers or items, so rows keeps the on-screen order. resized walks
 * rows and gives each control its bounds, and getContentHeight walks the same rows with the same
 * constants to report the height at which nothing is clipped. Every choice row shares one
 * drop-down width taken from getChoiceWidth, which is measured again on each layout.
 */
#include "ui/ActionPage.h"

ActionPage::ActionPage() = default;

ActionPage::~ActionPage()
{
    clear();
}

// Items and headers own their controls, so clearing them deletes those child components; rows only
// holds indices into them, so it must be cleared alongside them.
void ActionPage::clear()
{
    items.clear();
    headers.clear();
    rows.clear();
}

void ActionPage::addHeader (const juce::String& text)
{
    auto* label = headers.add (new juce::Label ({}, text));
    label->setFont (juce::Font (16.0f, juce::Font::bold));
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (label);
    // The row points at the header just appended, which is the last index.
    rows.add ({ true, headers.size() - 1 });
}

ActionPage::Item& ActionPage::addItem (const juce::String& description)
{
    // The OwnedArray keeps each Item at a fixed address, so the returned reference and the combo
    // box lambda's capture stay valid until clear().
    auto* item = items.add (new Item());
    item->description.setText (description, juce::dontSendNotification);
    item->description.setFont (juce::Font (13.0f, juce::Font::plain));
    item->description.setColour (juce::Label::textColourId, juce::Colour (0xffb9bec6));
    item->description.setMinimumHorizontalScale (0.8f);
    // The description is not made visible here; addAction and addChoice each add the controls
    // their row uses.
    rows.add ({ false, items.size() - 1 });
    return *item;
}

ActionPage::Item& ActionPage::addAction (const juce::String& caption, const juce::String& description,
                                         std::function<void()> onClick)
{
    auto& item = addItem (description);
    item.button.setButtonText (caption);
    item.button.onClick = std::move (onClick);
    addAndMakeVisible (item.button);
    addAndMakeVisible (item.description);
    return item;
}

juce::ComboBox& ActionPage::addChoice (const juce::String& caption, const juce::String& description,
                                       const juce::StringArray& choices, int selectedIndex,
                                       std::function<void (int)> onChange)
{
    auto& item = addItem (description);
    item.button.setVisible (false);

    item.choiceLabel.setText (caption, juce::dontSendNotification);
    item.choiceLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    // The ComboBox is created only for choice rows, and resized tells the two row kinds apart by
    // whether it is null.
    item.choice = std::make_unique<juce::ComboBox>();
    auto& box = *item.choice;
    // Ids start at 1 because a JUCE ComboBox treats id 0 as no selection. A selectedIndex of -1
    // therefore selects nothing, and onChange then receives -1.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].isNotEmpty())
            box.addItem (choices[i], i + 1);
    box.setSelectedId (selectedIndex + 1, juce::dontSendNotification);
    // Capturing the box by reference is valid because the Item that owns it outlives the box's
    // callbacks.
    box.onChange = [&box, onChange = std::move (onChange)]
    {
        if (onChange)
            onChange (box.getSelectedId() - 1);
    };

    box.setSize (minChoiceWidth, choiceHeight);
    addAndMakeVisible (item.choiceLabel);
    addAndMakeVisible (box);
    addAndMakeVisible (item.description);
    return box;
}

int ActionPage::getChoiceWidth()
{
    int width = minChoiceWidth;
    for (auto* item : items)
    {
        auto* box = item->choice.get();
        if (box == nullptr)
            continue;

        // The box's font follows its height: measured at its full height, not
        // at what a short page leaves it.
        box->setSize (box->getWidth(), choiceHeight);
        // The widest entry across all choice rows wins. For example, a 120 px entry gives 164,
        // which is raised to 150 only when it is smaller.
        const auto font = box->getLookAndFeel().getComboBoxFont (*box);
        for (int i = 0; i < box->getNumItems(); ++i)
            width = juce::jmax (width, (int) std::ceil (font.getStringWidthFloat (box->getItemText (i)))
                                           + choiceTextAllowance);
    }
    return width;
}

int ActionPage::getContentHeight() const
{
    // For one header and two rows: 14 + 24 + 4 + 2 × (32 + 6) + 14 = 132.
    int height = margin;
    bool firstHeader = true;
    for (const auto& row : rows)
    {
        if (row.isHeader)
        {
            height += firstHeader ? headerHeight + headerGapAfter
                                  : headerGapBefore + headerHeight + headerGapAfter;
            firstHeader = false;
        }
        else
        {
            height += rowHeight + rowGap;
        }
    }
    return height + margin;
}

void ActionPage::resized()
{
    const int contentWidth = juce::jmax (0, getWidth() - 2 * margin);
    // For a height of 100, bottom is 86. Once y reaches it, every later control gets height 0
    // instead of spilling into the bottom margin.
    const int bottom = margin + juce::jmax (0, getHeight() - 2 * margin);
    int y = margin;

    // Each height and gap takes at most what is left above the bottom margin.
    auto take = [&] (int wanted)
    {
        const int got = juce::jlimit (0, wanted, bottom - y);
        return got;
    };
    // A control at content offset x, cut to what is left of the content width.
    auto widthAt = [&] (int x, int wanted) { return juce::jlimit (0, wanted, contentWidth - x); };

    // Computed before the loop so that every choice row lines up on the same width.
    const int choiceWidth = getChoiceWidth();
    bool firstHeader = true;
    for (const auto& row : rows)
    {
        if (row.isHeader)
        {
            // Only headers after the first get the gap above, which matches getContentHeight.
            if (! firstHeader)
                y += take (headerGapBefore);
            firstHeader = false;
            const int h = take (headerHeight);
            headers.getUnchecked (row.index)->setBounds (margin, y, contentWidth, h);
            y += h;
            y += take (headerGapAfter);
            continue;
        }

        auto& item = *items.getUnchecked (row.index);
        const int h = take (rowHeight);
        if (item.choice == nullptr)
        {
            const int descriptionX = indent + buttonWidth + descriptionGap;
            item.button.setBounds (margin + indent, y, widthAt (indent, buttonWidth), h);
            item.description.setBounds (margin + descriptionX, y, widthAt (descriptionX, contentWidth), h);
        }
        else
        {
            const int choiceX = indent + choiceLabelWidth;
            const int descriptionX = choiceX + choiceWidth + descriptionGap;
            item.choiceLabel.setBounds (margin + indent, y, widthAt (indent, choiceLabelWidth), h);
            // The box sits 2 px below the row top and is at most 28 tall, which is 4 px shorter
            // than the row. A clipped row shrinks it toward 0.
            item.choice->setBounds (margin + choiceX, y + juce::jmin (2, h), widthAt (choiceX, choiceWidth),
                                    juce::jmax (0, juce::jmin (choiceHeight, h - 2)));
            item.description.setBounds (margin + descriptionX, y, widthAt (descriptionX, contentWidth), h);
        }
        y += h;
        // The gap is also clipped, so y never passes bottom.
        y += take (rowGap);
    }
}
