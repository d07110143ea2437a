#pragma once

#include "ui/WrappingLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A page of the main window that is a plain list of actions: section headers,
// action rows (a button with a description beside it) and choice rows (a
// caption, a drop-down list and a description), stacked from the top without
// scrolling. The main window grows to getContentHeight instead. The rows'
// controls are children of the page; the page paints nothing itself.
// Message thread only.
class ActionPage : public juce::Component
{
public:
    // One action or choice row.
    struct Item
    {
        juce::TextButton button;      // the action; hidden and never added for a choice row
        WrappingLabel description;    // long descriptions wrap onto a second line
        juce::Label choiceLabel;      // the caption of a choice row
        std::unique_ptr<juce::ComboBox> choice;
    };

    struct Row
    {
        bool isHeader = false;
        int index = 0;                // into headers when isHeader, else into items
    };

    ActionPage();
    ~ActionPage() override;

    // Deletes every row; the page is then rebuilt from scratch.
    void clear();

    void addHeader (const juce::String& text);

    // The returned item lets the caller disable the button.
    Item& addAction (const juce::String& caption, const juce::String& description, std::function<void()> onClick);

    // One entry per non-empty string of `choices`, with id = position + 1 (an
    // empty string's id is skipped); selects id selectedIndex + 1 without
    // notification. A change calls onChange with the selected id - 1.
    juce::ComboBox& addChoice (const juce::String& caption, const juce::String& description,
                               const juce::StringArray& choices, int selectedIndex,
                               std::function<void (int)> onChange);

    // 14 + 28 for the first header, 44 for each later one, 38 for each other
    // row + 14, whatever the width.
    int getContentHeight() const;

    void resized() override;

    juce::OwnedArray<Item> items;
    juce::OwnedArray<juce::Label> headers;
    juce::Array<Row> rows;

    static constexpr int margin = 14;
    static constexpr int indent = 12;
    static constexpr int rowHeight = 32;
    static constexpr int rowGap = 6;
    static constexpr int headerHeight = 24;
    static constexpr int headerGapBefore = 16;
    static constexpr int headerGapAfter = 4;
    static constexpr int buttonWidth = 220;
    static constexpr int descriptionGap = 14;
    static constexpr int choiceLabelWidth = 110;
    // A drop-down list is as wide as its page's widest entry needs (the
    // entry's width in the box's font + choiceTextAllowance for the arrow and
    // the text's insets), at least minChoiceWidth, so that no choice is clipped;
    // every choice row of a page takes the same width, within the page.
    static constexpr int minChoiceWidth = 150;
    static constexpr int choiceHeight = 28;
    static constexpr int choiceTextAllowance = 44;
    int getChoiceWidth();

private:
    Item& addItem (const juce::String& description);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionPage)
};
