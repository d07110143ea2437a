/*
 * Opens a tool dialog asynchronously for a content component and returns at once. setOwned passes
 * the content to the dialog, and the options give every caller the same look and behaviour.
 */
#include "ui/ToolDialog.h"

namespace tooldialog
{
    void launch (std::unique_ptr<juce::Component> content, const juce::String& title)
    {
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = title;
        options.dialogBackgroundColour = juce::Colour (0xff555555);
        options.content.setOwned (content.release());
        options.componentToCentreAround = nullptr;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = true;
        options.useBottomRightCornerResizer = false;
        options.launchAsync();
    }
}
