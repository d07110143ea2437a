#include "platform/UiFonts.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace platform
{
    namespace
    {
        juce::File windowsFontsFolder()
        {
            wchar_t path[MAX_PATH] {};
            const UINT length = GetWindowsDirectoryW (path, MAX_PATH);
            if (length == 0 || length >= MAX_PATH)
                return {};
            return juce::File (juce::String (path, (size_t) length)).getChildFile ("Fonts");
        }

        // Wine shows the host's file system as drive Z:, and its font calls
        // know the host's installed fonts, while the Windows fonts are absent.
        bool runsUnderWine()
        {
            auto ntdll = GetModuleHandleW (L"ntdll.dll");
            return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
        }
    }

    UiFontSources uiFontSources()
    {
        UiFontSources sources;
        sources.systemNamesInstalledFaces = true;
        sources.memoryFontsNeedSingleFace = true;

        if (auto fonts = windowsFontsFolder(); fonts != juce::File())
            sources.folders.add (fonts);
        // Fonts a user installed without administrator rights.
        sources.folders.add (juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
                                 .getChildFile ("Microsoft").getChildFile ("Windows").getChildFile ("Fonts"));
        if (runsUnderWine())
            for (auto* root : { "Z:\\usr\\share\\fonts", "Z:\\usr\\local\\share\\fonts" })
                sources.folders.add (juce::File (root));

        // The Japanese UI faces of Windows (Yu Gothic UI since Windows 8.1,
        // Meiryo before), then the Japanese face a Linux host has.
        const juce::String noto ("Noto Sans CJK JP");
        sources.japanese[0] = { { { "YuGothR.ttc" }, "Yu Gothic UI" },
                                { { "meiryo.ttc" }, "Meiryo" },
                                { { "NotoSansCJK-Regular.ttc", "NotoSansCJKjp-Regular.otf" }, noto } };
        sources.japanese[1] = { { { "YuGothB.ttc" }, "Yu Gothic UI" },
                                { { "meiryob.ttc" }, "Meiryo" },
                                { { "NotoSansCJK-Bold.ttc", "NotoSansCJKjp-Bold.otf" }, noto } };

        // Arrows, media and geometric symbols and braille, which the Japanese
        // faces lack; Segoe UI Symbol has no bold face.
        sources.symbol[0] = { { { "seguisym.ttf" }, {} },
                              { { "DejaVuSans.ttf" }, {} } };
        sources.symbol[1] = { { { "DejaVuSans-Bold.ttf" }, {} } };
        return sources;
    }
}
