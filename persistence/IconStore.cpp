#include "persistence/IconStore.h"

#include "persistence/AppDataPaths.h"
#include "persistence/PictureFiles.h"
#include "persistence/TextFiles.h"

namespace IconStore
{
    namespace
    {
        constexpr int maxIconSide = 160;
        constexpr int maxFileNameBytes = 255;   // what Linux file systems allow for one name

        juce::String fileNameFor (const juce::String& channelName)
        {
            const juce::String extension (".png");
            auto base = juce::File::createLegalFileName (channelName);

            // The legal name is cut at 128 characters, which for Japanese text
            // is up to 384 bytes: cut further, a whole character at a time.
            const auto budget = maxFileNameBytes - (int) extension.getNumBytesAsUTF8();
            if ((int) base.getNumBytesAsUTF8() > budget)
            {
                juce::String cut;
                for (auto p = base.getCharPointer(); ! p.isEmpty();)
                {
                    auto next = cut + juce::String::charToString (p.getAndAdvance());
                    if ((int) next.getNumBytesAsUTF8() > budget)
                        break;
                    cut = next;
                }
                base = cut;
            }
            return base + extension;
        }
    }

    juce::File getIconFolder()
    {
        auto appData = getAppDataFolder();
        if (appData == juce::File())
            return {};
        return appData.getChildFile ("icons");
    }

    juce::File getIconFile (const juce::String& channelName)
    {
        auto folder = getIconFolder();
        if (folder == juce::File())
            return {};
        return folder.getChildFile (fileNameFor (channelName));
    }

    Cache& getCache()
    {
        static Cache cache;
        return cache;
    }

    juce::Image* getIcon (const juce::String& channelName)
    {
        auto& cache = getCache();
        auto entry = cache.find (channelName);
        if (entry == cache.end())
        {
            // Through the one picture reader: a damaged, oversized or
            // non-regular file counts as no icon (and is reported once). The
            // cache keeps the picture at the size it is shown at, never at
            // the file's size.
            auto image = picturefile::readOrReport (getIconFile (channelName));
            if (image.getWidth() > maxIconSide || image.getHeight() > maxIconSide)
                image = picturefile::scaledDown (image, juce::jmin (image.getWidth(), maxIconSide),
                                                 juce::jmin (image.getHeight(), maxIconSide));
            entry = cache.emplace (channelName, image).first;
        }
        return entry->second.isValid() ? &entry->second : nullptr;
    }

    void setIcon (const juce::String& channelName, const juce::Image& image)
    {
        if (! image.isValid())
        {
            deleteIcon (channelName);
            return;
        }

        auto icon = image;
        if (icon.getWidth() > maxIconSide || icon.getHeight() > maxIconSide)
            icon = icon.rescaled (juce::jmin (icon.getWidth(), maxIconSide),
                                  juce::jmin (icon.getHeight(), maxIconSide),
                                  juce::Graphics::highResamplingQuality);

        getCache()[channelName] = icon;

        // Encoded in memory first, so the file is replaced only by a complete PNG.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        if (format.writeImageToStream (icon, png))
            textfile::writeAtomically (getIconFile (channelName), png.getMemoryBlock());

        ++generation;
    }

    void deleteIcon (const juce::String& channelName)
    {
        getCache()[channelName] = juce::Image();

        auto file = getIconFile (channelName);
        if (file != juce::File())
            file.deleteFile();

        ++generation;
    }
}
