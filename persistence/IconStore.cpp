#include "persistence/IconStore.h"

#include "persistence/AppDataPaths.h"
#include "persistence/PictureFiles.h"
#include "persistence/PictureLoader.h"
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

        // A read in progress: its ticket, and the number of edits (set,
        // delete, rename, reset) made when it began.
        struct Load
        {
            int ticket = 0;
            int edits = 0;
        };

        std::map<juce::String, Load>& loads()
        {
            static std::map<juce::String, Load> pending;
            return pending;
        }

        int nextTicket = 0;
        // How many times an arriving picture raised the generation. Every
        // other raise is an edit, so generation - arrivals counts the edits
        // (callers that rename or reset raise the generation themselves).
        int arrivals = 0;

        int editCount()
        {
            return generation - arrivals;
        }

        void startLoad (const juce::String& channelName);

        void onLoaded (const juce::String& channelName, int ticket, const juce::Image& image)
        {
            auto& pending = loads();
            const auto load = pending.find (channelName);
            if (load == pending.end() || load->second.ticket != ticket)
                return;
            const bool edited = load->second.edits != editCount();
            pending.erase (load);

            // Set, deleted or renamed onto while it was read: that stands.
            auto& cache = getCache();
            if (cache.count (channelName) != 0)
                return;
            // An edit may have moved or replaced the file under this name
            // after it was read: read it again.
            if (edited)
            {
                startLoad (channelName);
                return;
            }

            cache.emplace (channelName, image);
            if (image.isValid())
            {
                ++generation;
                ++arrivals;
            }
        }

        void startLoad (const juce::String& channelName)
        {
            const auto file = getIconFile (channelName);
            // No file is no icon: known at once (a stat never blocks), and the
            // views need not look again. Anything else, a pipe included, goes
            // to the checked reader.
            if (file == juce::File() || ! file.existsAsFile())
            {
                getCache().emplace (channelName, juce::Image());
                return;
            }

            const int ticket = ++nextTicket;
            loads()[channelName] = { ticket, editCount() };
            PictureLoader::load ([file] { return readIconFile (file); },
                                 [channelName, ticket] (const juce::Image& image) { onLoaded (channelName, ticket, image); });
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

    juce::Image readIconFile (const juce::File& file)
    {
        // Through the one picture reader: a damaged, oversized or non-regular
        // file counts as no icon (and is reported once). The cache keeps the
        // picture at the size it is shown at, never at the file's size.
        // It is averaged down while it is decoded, so a large file is never
        // held whole.
        return picturefile::readOrReport (file, [] (int width, int height)
        {
            return juce::Point<int> (juce::jmin (width, maxIconSide), juce::jmin (height, maxIconSide));
        });
    }

    juce::Image* getIcon (const juce::String& channelName)
    {
        auto& cache = getCache();
        auto entry = cache.find (channelName);
        if (entry == cache.end())
        {
            if (loads().count (channelName) == 0)
                startLoad (channelName);
            entry = cache.find (channelName);
            if (entry == cache.end())
                return nullptr;
        }
        return entry->second.isValid() ? &entry->second : nullptr;
    }

    bool isLoading (const juce::String& channelName)
    {
        return loads().count (channelName) != 0;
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
