// The stage view as page 3 of the main component.
#include "persistence/AppDataPaths.h"
#include "stage/StageViewComponent.h"
#include "tests/stage/StageTestSupport.h"
#include "tests/ui/MainComponentTestSupport.h"

using maincomponenttest::MainComponentTest;

class StageInMainComponent : public MainComponentTest {};

TEST_F (StageInMainComponent, IsPageThreeEmbeddedWithoutTheOnTopSwitch)
{
    auto& m = make();
    m.setSize (1340, 800);
    ASSERT_NE (m.stageView, nullptr);
    auto& stage = *m.stageView;
    // An embedded stage hides the on-top switch but already has its channel-settings hook set
    // before the page is shown.
    EXPECT_TRUE (stage.embedded);
    EXPECT_FALSE (stage.onTopButton.isVisible());
    EXPECT_EQ (stage.getParentComponent(), &m);
    EXPECT_FALSE (stage.isVisible());
    EXPECT_TRUE (static_cast<bool> (stage.onOpenChannelSettings));

    m.stageButton.onClick();
    EXPECT_EQ (m.currentPage, MainComponent::stage);
    EXPECT_TRUE (stage.isVisible());
    // The stage takes the area right of x = 260 (1340 - 260 = 1080), and that width is also what
    // the main component reports as its preferred width.
    EXPECT_EQ (stage.getBounds(), juce::Rectangle<int> (260, 0, 1080, 800));
    EXPECT_EQ (m.getPreferredWidth(), 1080);

    // Too narrow a right area hides the page.
    m.setSize (300, 800);
    EXPECT_FALSE (stage.isVisible());
    m.setSize (1340, 800);
    EXPECT_TRUE (stage.isVisible());

    m.showPage (MainComponent::mix);
    EXPECT_FALSE (stage.isVisible());
}

TEST_F (StageInMainComponent, BandLoadReloadsTheStage)
{
    auto& m = make();
    stagetest::writeAppDataFile ("stage_name.txt", "After Load");
    stagetest::writeAppDataFile ("stage_size.txt", "0.75");
    // The files are changed behind the view's back; only this call makes it read them again.
    m.reloadStageSettings();
    EXPECT_EQ (m.stageView->bandNameLabel.getText(), "After Load");
    EXPECT_FLOAT_EQ (m.stageView->iconSize, 0.75f);
}
