#pragma once

#include "platform/WindowSystem.h"

#include <map>

// An in-memory desktop of top-level windows. Moves can be made to land some
// ticks later and a little off, as a real window manager does.
class FakeWindowSystem final : public platform::WindowSystem
{
public:
    struct Window
    {
        juce::Rectangle<int> client;
        juce::BorderSize<int> insets { 30, 1, 1, 1 };   // top, left, bottom, right
        bool exists = true;
        bool visible = true;
        bool minimised = false;
        bool maximised = false;
        bool passing = false;    // drawn elsewhere for a moment (an animation step): no frame to read
        bool owned = false;
        bool tool = false;
        juce::String title = "SYNCROOM";
        int processId = 4242;
        juce::String executableName = "SYNCROOM.exe";

        juce::Rectangle<int> frame() const { return insets.addedTo (client); }
    };

    struct Move
    {
        platform::WindowHandle window;
        juce::Rectangle<int> frame;
    };

    platform::WindowHandle add (const Window& w);
    Window& operator[] (platform::WindowHandle h) { return table.at (h); }
    void moveFrameTo (platform::WindowHandle h, juce::Rectangle<int> frame);   // as the user would

    // One step of the window manager: moves requested `moveDelay` steps ago land.
    void advance();

    int ownProcessId = 1000;
    platform::WindowHandle active = 0;
    std::optional<juce::Rectangle<int>> workArea = juce::Rectangle<int> (0, 0, 1920, 1040);
    int moveDelay = 0;               // steps until a requested move lands
    juce::Point<int> landingOffset;  // where a landed move ends up relative to the request
    bool lateStateChanges = false;   // minimising and restoring take effect at a later step
    int stateDelay = 1;              // steps until then

    // What the dock asked for.
    int listCalls = 0;
    std::vector<Move> moves;
    std::vector<platform::WindowHandle> minimiseCalls;
    std::vector<std::pair<platform::WindowHandle, bool>> restoreCalls;
    std::vector<std::pair<platform::WindowHandle, platform::WindowHandle>> placeBelowCalls;
    int movesOf (platform::WindowHandle h) const;
    void clearCalls();

    std::vector<platform::TopLevelWindow> listTopLevelWindows() override;
    int currentProcessId() override { return ownProcessId; }
    bool isWindow (platform::WindowHandle) override;
    bool isVisible (platform::WindowHandle) override;
    bool isMinimised (platform::WindowHandle) override;
    bool isMaximised (platform::WindowHandle) override;
    std::optional<juce::Rectangle<int>> getFrameBounds (platform::WindowHandle) override;
    std::optional<juce::Rectangle<int>> getClientBounds (platform::WindowHandle) override;
    void setFrameBounds (platform::WindowHandle, juce::Rectangle<int> frame) override;
    void minimise (platform::WindowHandle) override;
    void restore (platform::WindowHandle, bool activate) override;
    platform::WindowHandle getActiveRootWindow() override { return active; }
    void placeBelow (platform::WindowHandle window, platform::WindowHandle above) override;
    std::optional<juce::Rectangle<int>> getWorkAreaFor (juce::Rectangle<int>) override { return workArea; }

private:
    struct Queued
    {
        platform::WindowHandle window;
        juce::Rectangle<int> frame;
        int due;
    };

    std::map<platform::WindowHandle, Window> table;
    std::vector<Queued> queue;
    struct QueuedState
    {
        platform::WindowHandle window;
        bool minimised;
        int due;
    };
    std::vector<QueuedState> queuedStates;
    platform::WindowHandle nextHandle = 100;
    int step = 0;
    const Window* find (platform::WindowHandle h) const;
    void land (platform::WindowHandle h, juce::Rectangle<int> frame);
};
