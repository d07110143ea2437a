#include "ui/CallOut.h"

#include "platform/WindowSystem.h"

#include <limits>

namespace
{
    // How often a box looks whether another program took the focus, in ms.
    constexpr int focusCheckMs = 200;

    // Shows the content at its own size or, when it is taller than the box may
    // be, at that height with a vertical scroll bar. Follows the content's size.
    class ScrollingContent : public juce::Component,
                             private juce::ComponentListener
    {
    public:
        explicit ScrollingContent (std::unique_ptr<juce::Component> contentToShow)
            : content (std::move (contentToShow))
        {
            viewport.setScrollBarsShown (true, false);
            viewport.setViewedComponent (content.get(), false);
            addAndMakeVisible (viewport);
            content->addComponentListener (this);
            updateSize();
        }

        ~ScrollingContent() override
        {
            content->removeComponentListener (this);
            viewport.setViewedComponent (nullptr, false);
        }

        void setMaxHeight (int height)
        {
            maxHeight = juce::jmax (height, 60);
            updateSize();
        }

        void resized() override { viewport.setBounds (getLocalBounds()); }

        std::unique_ptr<juce::Component> content;

    private:
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                updateSize();
        }

        void updateSize()
        {
            const bool scrolls = content->getHeight() > maxHeight;
            setSize (content->getWidth() + (scrolls ? viewport.getScrollBarThickness() : 0),
                     juce::jmin (content->getHeight(), maxHeight));
        }

        juce::Viewport viewport;
        int maxHeight = std::numeric_limits<int>::max();
    };

    class Box : public juce::CallOutBox
    {
    public:
        using juce::CallOutBox::CallOutBox;

        // The framework asks this on a click elsewhere in the program's windows,
        // but also whenever the window manager moves or restacks the frame of a
        // window under the box, which a focus change between the program's own
        // windows can cause. Only the click closes the box.
        void inputAttemptWhenModal() override
        {
            if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
                juce::CallOutBox::inputAttemptWhenModal();
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (! key.isKeyCode (juce::KeyPress::escapeKey))
                return false;
            dismiss();
            return true;
        }
    };

    // Owns the box and its content for as long as the box is modal; the modal
    // manager deletes it when the box is dismissed.
    class Holder : public juce::ModalComponentManager::Callback,
                   private juce::Timer
    {
    public:
        Holder (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area)
            : wrapper (std::move (content)), box (wrapper, area, nullptr)
        {
            // The box keeps a border on each side, arrow included.
            if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
                wrapper.setMaxHeight (display->userArea.getHeight() - 2 * box.getBorderSize());
            box.setVisible (true);
            box.enterModalState (true, this);
            startTimer (focusCheckMs);
        }

        void modalStateFinished (int) override {}

        ScrollingContent wrapper;
        Box box;

    private:
        void timerCallback() override
        {
            // The foreground flag alone drops while the focus passes between
            // the program's own windows; the active window tells who has it.
            if (! juce::Process::isForegroundProcess() && callout::anotherProgramHasTheFocus())
                box.dismiss();
        }
    };
}

juce::CallOutBox& callout::launch (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area)
{
    jassert (content != nullptr);
    return (new Holder (std::move (content), area))->box;
}

juce::Component* callout::contentOf (juce::CallOutBox& box)
{
    auto* first = box.getChildComponent (0);
    if (auto* wrapper = dynamic_cast<ScrollingContent*> (first))
        return wrapper->content.get();
    return first;
}

bool callout::anotherProgramHasTheFocus()
{
    const auto active = platform::WindowSystem::getNative().getActiveRootWindow();
    if (active == 0)
        return false;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if ((platform::WindowHandle) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle() == active)
            return false;
    return true;
}
