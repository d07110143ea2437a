#include "platform/UiFonts.h"

namespace platform
{
    UiFontSources uiFontSources()
    {
        UiFontSources sources;
        for (auto* root : { "/usr/share/fonts", "/usr/local/share/fonts", "~/.local/share/fonts", "~/.fonts" })
            sources.folders.add (juce::File (root));

        // The framework's Linux font list scans only single-font files, and
        // the Japanese face ships inside a collection.
        const juce::String noto ("Noto Sans CJK JP");
        sources.japanese[0] = { { { "NotoSansCJK-Regular.ttc", "NotoSansCJKjp-Regular.otf" }, noto } };
        sources.japanese[1] = { { { "NotoSansCJK-Bold.ttc", "NotoSansCJKjp-Bold.otf" }, noto } };
        sources.symbol[0] = { { { "DejaVuSans.ttf" }, {} } };
        sources.symbol[1] = { { { "DejaVuSans-Bold.ttf" }, {} } };
        return sources;
    }
}
