#include "ui/MorvadeLookAndFeel.h"

#include "platform/UiFonts.h"
#include "ui/FontFiles.h"

#include <vector>

namespace
{
    // A typeface that takes every glyph from the first face that has it, and
    // from the first face (its .notdef box) when none has. The outlines of the
    // other faces are scaled so that all faces share one em size.
    class FallbackTypeface final : public juce::CustomTypeface
    {
    public:
        struct Face
        {
            juce::Typeface::Ptr typeface;
            std::vector<juce::Range<int>> characters;
            float scale = 1.0f;
        };

        FallbackTypeface (const juce::String& family, const juce::String& styleName, std::vector<Face> facesInOrder)
            : faces (std::move (facesInOrder))
        {
            jassert (! faces.empty());
            setCharacteristics (family, styleName, faces.front().typeface->getAscent(), L' ');
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            const Face* source = &faces.front();
            for (const auto& face : faces)
            {
                if (fontfiles::containsCharacter (face.characters, c))
                {
                    source = &face;
                    break;
                }
            }

            juce::Path shape;
            source->typeface->getOutlineForGlyph (glyphNumberOf (*source->typeface, c), shape);
            const float width = source->typeface->getStringWidth (juce::String::charToString (c));
            if (source->scale != 1.0f)
                shape.applyTransform (juce::AffineTransform::scale (source->scale));
            addGlyph (c, shape, width * source->scale);
            return true;
        }

    private:
        // A custom typeface (the framework's Linux faces among them) numbers
        // its glyphs by character; a system typeface of Windows by the font's
        // own glyph ids, which its layout gives.
        static int glyphNumberOf (juce::Typeface& typeface, juce::juce_wchar c)
        {
            if (dynamic_cast<juce::CustomTypeface*> (&typeface) != nullptr)
                return (int) c;

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            // A character the face lacks comes back as 0xffff; -1 asks for
            // the face's default glyph.
            return glyphs.isEmpty() || glyphs.getFirst() == 0xffff ? -1 : glyphs.getFirst();
        }

        std::vector<Face> faces;
    };

    struct LoadedFace
    {
        juce::String family;
        juce::Typeface::Ptr typeface;
        std::vector<juce::Range<int>> characters;
        float emShare = 0.0f;
    };

    juce::File findFontFile (const juce::Array<juce::File>& folders, const juce::StringArray& fileNames)
    {
        for (const auto& folder : folders)
        {
            if (! folder.isDirectory())
                continue;
            for (const auto& name : fileNames)
            {
                auto found = folder.findChildFiles (juce::File::findFiles, true, name);
                if (! found.isEmpty())
                {
                    found.sort();
                    return found.getFirst();
                }
            }
        }
        return {};
    }

    // The family is known to the system's font calls under this name.
    bool isInstalledFamily (const juce::String& family)
    {
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        return family.isNotEmpty() && installed.contains (family, true);
    }

    // One face of a font file or collection, chosen by family (the first face
    // when the family is empty). The framework opens only the first face of the
    // data it is given, so another face is first cut out into a font of its own.
    LoadedFace loadFace (const platform::UiFontSources& sources, const platform::FontFaceSource& source, bool bold)
    {
        auto file = findFontFile (sources.folders, source.fileNames);
        if (file == juce::File())
            return {};
        juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
        if (mapped.getData() == nullptr)
            return {};
        const fontfiles::Bytes data (static_cast<const juce::uint8*> (mapped.getData()), mapped.getSize());

        const int index = source.family.isEmpty() ? 0 : fontfiles::findFace (data, source.family);
        if (index < 0)
            return {};

        LoadedFace loaded;
        loaded.family = source.family.isNotEmpty() ? source.family : fontfiles::getFamilyName (data, index);
        loaded.characters = fontfiles::getCharacterRanges (data, index);
        loaded.emShare = fontfiles::getEmShareOfHeight (data, index);
        if (sources.systemNamesInstalledFaces && isInstalledFamily (loaded.family))
        {
            loaded.typeface = juce::Typeface::createSystemTypefaceFor (
                juce::Font (loaded.family, 16.0f, bold ? juce::Font::bold : juce::Font::plain));
        }
        else if (index == 0 && ! (sources.memoryFontsNeedSingleFace && fontfiles::countFaces (data) > 1))
        {
            loaded.typeface = juce::Typeface::createSystemTypefaceFor (data.data(), data.size());
        }
        else
        {
            auto face = fontfiles::extractFace (data, index);
            if (! face.isEmpty())
                loaded.typeface = juce::Typeface::createSystemTypefaceFor (face.getData(), face.getSize());
        }

        if (loaded.characters.empty() || loaded.typeface == nullptr)
            return {};
        return loaded;
    }

    struct FontSet
    {
        juce::Typeface::Ptr japanese[2];   // regular, bold
        juce::Typeface::Ptr symbol[2];
    };

    // The first candidate that is found.
    LoadedFace loadFirstFace (const platform::UiFontSources& sources,
                              const std::vector<platform::FontFaceSource>& candidates, bool bold)
    {
        for (const auto& candidate : candidates)
            if (auto face = loadFace (sources, candidate, bold); face.typeface != nullptr)
                return face;
        return {};
    }

    juce::Typeface::Ptr makeFallbackTypeface (const LoadedFace& main, std::initializer_list<const LoadedFace*> fallbacks,
                                              const juce::String& style)
    {
        if (main.typeface == nullptr)
            return {};

        std::vector<FallbackTypeface::Face> faces;
        faces.push_back ({ main.typeface, main.characters, 1.0f });
        for (const auto* fallback : fallbacks)
        {
            if (fallback->typeface == nullptr)
                continue;
            const float scale = (main.emShare > 0.0f && fallback->emShare > 0.0f) ? main.emShare / fallback->emShare : 1.0f;
            faces.push_back ({ fallback->typeface, fallback->characters, scale });
        }
        return new FallbackTypeface (main.family, style, std::move (faces));
    }

    FontSet loadFonts()
    {
        const auto sources = platform::uiFontSources();
        auto regular = loadFirstFace (sources, sources.japanese[0], false);
        auto bold = loadFirstFace (sources, sources.japanese[1], true);
        auto symbol = loadFirstFace (sources, sources.symbol[0], false);
        auto symbolBold = loadFirstFace (sources, sources.symbol[1], true);
        if (bold.typeface == nullptr)
            bold = regular;

        FontSet set;
        set.japanese[0] = makeFallbackTypeface (regular, { &symbol }, "Regular");
        // A symbol missing from the bold symbol face still comes from the regular one.
        set.japanese[1] = makeFallbackTypeface (bold, { &symbolBold, &symbol }, "Bold");
        set.symbol[0] = symbol.typeface;
        set.symbol[1] = symbolBold.typeface != nullptr ? symbolBold.typeface : symbol.typeface;
        return set;
    }

    // Loaded at the first request and kept until the process ends.
    const FontSet& fonts()
    {
        static const FontSet set = loadFonts();
        return set;
    }
}

MorvadeLookAndFeel::MorvadeLookAndFeel()
{
    // Typefaces that were resolved before this look existed stay cached under
    // the default font's name; drop them so the next lookup comes here.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr MorvadeLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto typeface = getJapaneseTypeface (font.isBold()))
            return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::AlertWindow* MorvadeLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                                          int numButtons, juce::Component* associatedComponent)
{
    auto* box = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                   iconType, numButtons, associatedComponent);
    // A box on the desktop is placed in screen coordinates; one inside a
    // parent component stays where its parent put it.
    if (box != nullptr && box->getParentComponent() == nullptr)
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (box->getBounds()))
            box->setBounds (box->getBounds().constrainedWithin (display->userArea));
    return box;
}

juce::Typeface::Ptr MorvadeLookAndFeel::getJapaneseTypeface (bool bold)
{
    return fonts().japanese[bold ? 1 : 0];
}

juce::Font MorvadeLookAndFeel::getSymbolFont (float height, bool bold)
{
    if (auto typeface = fonts().symbol[bold ? 1 : 0])
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
