// Renaming a channel from its stage panel carries its icon, place and hidden
// flag to the new name, without taking them from another channel of the old name.
#include "persistence/IconStore.h"
#include "tests/stage/StageTestSupport.h"

using namespace stagetest;

class StageRename : public StageTest
{
protected:
    StageChannelPanel& openPanel (const juce::String& name)
    {
        tick();
        view->mouseDown (rightClickAt (*view, discCentre (name)));
        auto* panel = panelFor (name);
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    static juce::Colour iconColour (const juce::String& name)
    {
        auto* icon = IconStore::getIcon (name);
        return icon != nullptr ? icon->getPixelAt (1, 1) : juce::Colour();
    }
};

TEST_F (StageRename, MovesIconAndPosition)
{
    auto& ch = addChannel ("Vo");
    addChannel ("Gt");
    writeAppDataFile ("stage_pos.txt", "Gt\t0.1000\nVo\t0.6000\n");
    writeAppDataFile ("stage_hidden.txt", "Gt");
    IconStore::setIcon ("Vo", solidImage (8, 8, juce::Colours::red));
    // The new name was looked up before and known to have no icon: its cache
    // entry must not hide the icon that moves there.
    EXPECT_EQ (IconStore::getIcon (juce::String::fromUTF8 ("リード")), nullptr);
    auto& v = makeView();
    ChangeCounter changes;
    engine->addChangeListener (&changes);
    engine->stopTimer();
    const int generation = IconStore::generation;

    auto& panel = openPanel ("Vo");
    const auto newName = juce::String::fromUTF8 ("リード");
    panel.nameLabel.setText ("  " + newName + " ", juce::sendNotificationSync);

    EXPECT_EQ (ch.name, newName);
    EXPECT_EQ (panel.getName(), newName);
    EXPECT_EQ (panel.nameLabel.getText(), newName);
    EXPECT_FALSE (IconStore::getIconFile ("Vo").exists());
    EXPECT_TRUE (IconStore::getIconFile (newName).existsAsFile());
    EXPECT_EQ (IconStore::getIcon ("Vo"), nullptr);
    EXPECT_EQ (iconColour (newName), juce::Colours::red);
    EXPECT_GT (IconStore::generation, generation);
    EXPECT_EQ (readAppDataFile ("stage_pos.txt"), "Gt\t0.1000\n" + newName + "\t0.6000\n");
    EXPECT_TRUE (engine->isTimerRunning());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return changes.count > 0; }, 1000));
    engine->removeChangeListener (&changes);

    // The disc keeps its place under the new name.
    tick();
    EXPECT_FLOAT_EQ (v.getIconY (v.icons[0], 0), 0.6f);
    EXPECT_EQ (v.icons[0].name, newName);
}

TEST_F (StageRename, HiddenFlagMovesWithTheName)
{
    auto& ch = addChannel ("Vo");
    addChannel ("Gt");
    auto& v = makeView();
    auto& panel = openPanel ("Vo");
    v.onShowOnStageToggled ("Vo", false);
    v.onShowOnStageToggled ("Gt", false);

    v.onChannelRenamed (panel, "Lead");
    EXPECT_EQ (ch.name, "Lead");
    EXPECT_EQ (v.hiddenNames, juce::StringArray ({ "Gt", "Lead" }));
    EXPECT_EQ (readAppDataFile ("stage_hidden.txt"), "Gt\nLead");
}

TEST_F (StageRename, EmptyOrUnchangedNameDoesNothing)
{
    auto& ch = addChannel ("Vo");
    writeAppDataFile ("stage_pos.txt", "Vo\t0.6000\n");
    IconStore::setIcon ("Vo", solidImage (8, 8, juce::Colours::red));
    auto& v = makeView();
    auto& panel = openPanel ("Vo");
    engine->stopTimer();

    for (const auto* name : { "", "Vo" })
    {
        v.onChannelRenamed (panel, name);
        EXPECT_EQ (ch.name, "Vo");
        EXPECT_TRUE (IconStore::getIconFile ("Vo").existsAsFile());
        EXPECT_EQ (readAppDataFile ("stage_pos.txt"), "Vo\t0.6000\n");
        EXPECT_FALSE (engine->isTimerRunning());
    }
}

TEST_F (StageRename, ASharedNameKeepsTheOtherChannelsIconAndPlace)
{
    auto& first = addChannel ("Duo");
    auto& second = addChannel ("Duo");
    writeAppDataFile ("stage_pos.txt", "Duo\t0.3000\n");
    IconStore::setIcon ("Duo", solidImage (8, 8, juce::Colours::blue));
    auto& v = makeView();
    auto& panel = openPanel ("Duo");
    v.hiddenNames.add ("Duo");   // hidden after the panel opened
    ASSERT_EQ (panel.getChannel(), &first);

    v.onChannelRenamed (panel, "Solo");
    EXPECT_EQ (first.name, "Solo");
    EXPECT_EQ (second.name, "Duo");
    // The channel still called "Duo" keeps everything; the renamed one has copies.
    EXPECT_TRUE (IconStore::getIconFile ("Duo").existsAsFile());
    EXPECT_TRUE (IconStore::getIconFile ("Solo").existsAsFile());
    EXPECT_EQ (iconColour ("Duo"), juce::Colours::blue);
    EXPECT_EQ (iconColour ("Solo"), juce::Colours::blue);
    EXPECT_EQ (readAppDataFile ("stage_pos.txt"), "Duo\t0.3000\nSolo\t0.3000\n");
    EXPECT_EQ (v.hiddenNames, juce::StringArray ({ "Duo", "Solo" }));

    // The panel followed its channel, not the name.
    EXPECT_EQ (panel.getName(), "Solo");
    tick();
    EXPECT_EQ (v.panels.size(), 1);
}
