/*
 * Turns PNG bytes into premultiplied ARGB software images and refuses bad input with a message.
 * checkHeader validates the signature, the IHDR chunk, its CRC, the declared size and the depth
 * and colour type before libpng sees any byte. decode then either fills a full image through
 * libpng and premultiplies it, or, when a Fit asks for a smaller size of a picture without
 * interlace, streams the rows into an AreaAverager so the full picture is never held. read loads a
 * regular file of at most maxFileBytes through the platform reader and decodes it, and
 * readOrReport prints each refused path once to stderr.
 */
#include "persistence/PictureFiles.h"

#include "platform/RegularFile.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace picturefile
{
    namespace
    {
        // Compared against the first eight bytes of the data in checkHeader.
        const unsigned char pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        // PNG stores lengths, sizes and CRCs with the most significant byte first; the bytes 00 00
        // 00 0D read as 13.
        juce::uint32 bigEndian32 (const unsigned char* p)
        {
            return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
        }

        // The CRC of PNG chunks (ISO 3309), over the chunk type and data.
        juce::uint32 chunkCrc (const unsigned char* p, size_t n)
        {
            // Built once on the first call; C++ makes the initialisation of a static local
            // thread-safe.
            static const auto table = []
            {
                std::vector<juce::uint32> t (256);
                for (juce::uint32 i = 0; i < 256; ++i)
                {
                    auto c = i;
                    for (int k = 0; k < 8; ++k)
                        c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
                    t[i] = c;
                }
                return t;
            }();

            // The register starts with all bits set and is inverted at the end; checkHeader
            // compares the result with the CRC stored after the chunk data.
            juce::uint32 c = 0xffffffffu;
            for (size_t i = 0; i < n; ++i)
                c = table[(c ^ p[i]) & 0xff] ^ (c >> 8);
            return c ^ 0xffffffffu;
        }

        // Only the depth and colour-type pairs PNG allows pass. Any other colour type fails, and
        // so does, for example, a palette with depth 16.
        bool isValidDepthForColourType (int depth, int colourType)
        {
            switch (colourType)
            {
                case 0:  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
                case 3:  return depth == 1 || depth == 2 || depth == 4 || depth == 8;                 // palette
                case 2:                                                                                 // RGB
                case 4:                                                                                 // grey + alpha
                case 6:  return depth == 8 || depth == 16;                                              // RGBA
                default: return false;
            }
        }

        //==============================================================================
        // libpng's side. Its errors leave the decoder through longjmp back to
        // runDecoder, whose frame holds nothing that needs destroying.
        struct DecodeState
        {
            const unsigned char* data = nullptr;
            size_t size = 0;
            // Bytes already handed to libpng; it only grows by counts that passed the bounds check
            // in readBytes, so it never exceeds size.
            size_t position = 0;
            // The last error text, cut by snprintf to 159 characters plus the terminator.
            char message[160] {};
        };

        void readBytes (png_structp png, png_bytep into, png_size_t count)
        {
            auto* state = static_cast<DecodeState*> (png_get_io_ptr (png));
            // Written as a subtraction so the check cannot overflow; png_error does not return,
            // since onError jumps back to runDecoder.
            if (count > state->size - state->position)
                png_error (png, "the file ends inside the picture");
            std::memcpy (into, state->data + state->position, count);
            state->position += count;
        }

        void onError (png_structp png, png_const_charp message)
        {
            auto* state = static_cast<DecodeState*> (png_get_error_ptr (png));
            // Copied into the caller's DecodeState, which outlives the png struct that runDecoder
            // destroys.
            std::snprintf (state->message, sizeof (state->message), "%s", message != nullptr ? message : "error");
            // An error handler must not return to libpng; this jump lands at the setjmp in
            // runDecoder.
            png_longjmp (png, 1);
        }

        // Warnings do not stop the decode and are dropped.
        void onWarning (png_structp, png_const_charp) {}

        // Hands each decoded row, top to bottom, to a receiver.
        using RowReceiver = void (*) (void* context, png_bytep row);

        // Decodes into `rows` (height rows of width * 4 bytes, B G R A), or,
        // when `rows` is null, row by row into `rowBuffer` (width * 4 bytes,
        // a picture without interlace only), handing each row to `onRow`.
        // False with the decoder's message in `state` on any error.
        bool runDecoder (DecodeState& state, png_bytep* rows, png_uint_32 width, png_uint_32 height,
                         png_bytep rowBuffer = nullptr, RowReceiver onRow = nullptr, void* context = nullptr)
        {
            // The state is given as the error pointer so that onError can find the message buffer.
            png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
            if (png == nullptr)
                return false;
            png_infop info = png_create_info_struct (png);
            if (info == nullptr)
            {
                png_destroy_read_struct (&png, nullptr, nullptr);
                return false;
            }

            // Non-zero when onError has jumped back, which covers libpng's own errors and the
            // png_error calls below; both structs are freed before reporting failure.
            if (setjmp (png_jmpbuf (png)) != 0)
            {
                png_destroy_read_struct (&png, &info, nullptr);
                return false;
            }

            png_set_read_fn (png, &state, readBytes);
            // libpng refuses any larger IHDR, and the check after png_read_info also requires the
            // exact size, so the row buffers sized from checkHeader's values always fit.
            png_set_user_limits (png, width, height);
            // Text and profile chunks are not needed; a huge one is no reason
            // to allocate.
            png_set_chunk_malloc_max (png, 4u << 20);

            png_read_info (png, info);
            if (png_get_image_width (png, info) != width || png_get_image_height (png, info) != height)
                png_error (png, "the picture's size changed");

            // Together these make every row width * 4 bytes in B G R A order: palettes and low
            // depths are expanded, 16-bit samples are cut to 8, grey becomes RGB and a missing
            // alpha is filled with 0xff. The rowbytes check confirms it, so a width of 100 must
            // give 400 bytes.
            png_set_expand (png);
            png_set_strip_16 (png);
            png_set_gray_to_rgb (png);
            png_set_bgr (png);
            png_set_filler (png, 0xff, PNG_FILLER_AFTER);
            // The row-by-row branch is only taken for pictures without interlace, where each
            // png_read_row call gives one final row.
            png_set_interlace_handling (png);
            png_read_update_info (png, info);
            if (png_get_rowbytes (png, info) != (png_size_t) width * 4)
                png_error (png, "unexpected pixel layout");

            if (rows != nullptr)
                png_read_image (png, rows);
            else
                for (png_uint_32 y = 0; y < height; ++y)
                {
                    // The receiver must use the buffer before the next call overwrites it.
                    png_read_row (png, rowBuffer, nullptr);
                    onRow (context, rowBuffer);
                }
            // What follows the pixels (IEND, text chunks) is not needed: a
            // file cut after its last pixel still shows.
            png_destroy_read_struct (&png, &info, nullptr);
            return true;
        }

        // Averages a picture of premultiplied ARGB rows, given top to bottom,
        // down to a smaller size: each target pixel is the mean of the block
        // of source pixels that map to it. Only the target and one row of
        // sums are held, so a picture decoded row by row into it never has
        // to be held whole.
        class AreaAverager
        {
        public:
            // targetX maps each source column to its target column as x * tw / w, computed in 64
            // bits. Example: w 400 and tw 160 send columns 0 to 2 to column 0 and column 3 to
            // column 1 (480 / 400), so each target column gets two or three sources.
            AreaAverager (int sourceWidth, int sourceHeight, int width, int height)
                : w (sourceWidth), h (sourceHeight), tw (width), th (height),
                  result (juce::Image::ARGB, width, height, false, juce::SoftwareImageType()),
                  out (result, juce::Image::BitmapData::writeOnly),
                  targetX ((size_t) sourceWidth), sums ((size_t) width * 4), counts ((size_t) width)
            {
                for (int x = 0; x < w; ++x)
                    targetX[(size_t) x] = (int) ((juce::int64) x * tw / w);
            }

            // The next source row: w pixels, `stride` bytes apart.
            void addRow (const juce::uint8* line, int stride)
            {
                // Rows arrive top to bottom, so each target row collects a contiguous run of
                // source rows, and its sums are written out as soon as the first row of the next
                // target row comes.
                const int ty = (int) ((juce::int64) y++ * th / h);
                if (ty != row)
                {
                    flush();
                    row = ty;
                }
                for (int x = 0; x < w; ++x)
                {
                    // The stride is 4 for decoder rows and the bitmap's pixelStride in scaledDown;
                    // channels are read through PixelARGB, so sums holds blue, green, red and
                    // alpha at indices 0 to 3.
                    const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (line + (size_t) x * (size_t) stride);
                    const auto tx = (size_t) targetX[(size_t) x];
                    auto* s = &sums[tx * 4];
                    s[0] += pixel->getBlue();
                    s[1] += pixel->getGreen();
                    s[2] += pixel->getRed();
                    s[3] += pixel->getAlpha();
                    ++counts[tx];
                }
            }

            // After the last row.
            juce::Image finish()
            {
                // The last target row is never written by addRow, because no later source row
                // changes ty.
                flush();
                return result;
            }

        private:
            void flush()
            {
                for (int tx = 0; tx < tw; ++tx)
                {
                    // (sum + n / 2) / n rounds to the nearest value: 255 and 254 over two pixels
                    // give (509 + 1) / 2 = 255. A count of 0 is raised to 1 so that the division
                    // is defined.
                    const auto n = juce::jmax<juce::uint32> (1, counts[(size_t) tx]);
                    const auto* s = &sums[(size_t) tx * 4];
                    // PixelARGB takes alpha, red, green, blue, which is why the sums are read in
                    // reverse order.
                    juce::PixelARGB average ((juce::uint8) ((s[3] + n / 2) / n), (juce::uint8) ((s[2] + n / 2) / n),
                                             (juce::uint8) ((s[1] + n / 2) / n), (juce::uint8) ((s[0] + n / 2) / n));
                    *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (tx, row)) = average;
                }
                // Cleared so the next target row starts from zero.
                std::fill (sums.begin(), sums.end(), 0);
                std::fill (counts.begin(), counts.end(), 0);
            }

            const int w, h, tw, th;
            juce::Image result;
            juce::Image::BitmapData out;
            std::vector<int> targetX;
            std::vector<juce::uint64> sums;
            std::vector<juce::uint32> counts;
            int y = 0, row = 0;
        };

        // libpng gives straight alpha and the framework's ARGB images hold premultiplied colour;
        // averaging premultiplied values means a fully transparent pixel adds no colour to a mean.
        void premultiplyRow (juce::uint8* line, int width)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (line);
            for (int x = 0; x < width; ++x)
                pixel[x].premultiply();
        }

        struct RowScaling
        {
            AreaAverager* averager;
            int width;
        };

        // Matches RowReceiver: premultiplies the decoder's row in place, then adds it to the
        // averager with a 4-byte stride.
        void scaleRow (void* context, png_bytep row)
        {
            auto& scaling = *static_cast<RowScaling*> (context);
            premultiplyRow (row, scaling.width);
            scaling.averager->addRow (row, 4);
        }

        juce::String describeSize (int width, int height)
        {
            return juce::String (width) + " x " + juce::String (height);
        }

        // Header values may exceed int's range; going through int64 prints 3000000000 as it is,
        // not as a negative number.
        juce::String describeSize (juce::uint32 width, juce::uint32 height)
        {
            return juce::String ((juce::int64) width) + " x " + juce::String ((juce::int64) height);
        }
    }

    //==============================================================================
    juce::String checkHeader (const void* data, size_t size, Header& header, int maxWidth, int maxHeight)
    {
        auto* p = static_cast<const unsigned char*> (data);
        // An empty string from this function means success, and header is written only in that
        // case.
        if (p == nullptr || size < 8 || std::memcmp (p, pngSignature, 8) != 0)
            return "not a PNG picture";

        // Signature, then IHDR: length 13, type, 13 bytes, CRC.
        if (size < 8 + 4 + 4 + 13 + 4)
            return "the file ends inside the picture's header";
        if (bigEndian32 (p + 8) != 13 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return "the picture's header is missing";
        // The CRC covers the 17 bytes of type and data and is stored at offset 29.
        if (chunkCrc (p + 12, 4 + 13) != bigEndian32 (p + 12 + 4 + 13))
            return "the picture's header is damaged (CRC)";

        const auto* ihdr = p + 16;
        const auto width = bigEndian32 (ihdr);
        const auto height = bigEndian32 (ihdr + 4);
        const int depth = ihdr[8], colourType = ihdr[9];
        const int compression = ihdr[10], filter = ihdr[11], interlace = ihdr[12];

        if (width == 0 || height == 0)
            return "the picture's header declares " + describeSize (width, height) + " pixels";
        // Compared as unsigned, so a declared size of 2^31 or more is refused before the casts to
        // int below.
        if (width > (juce::uint32) maxWidth || height > (juce::uint32) maxHeight)
            return "the picture declares " + describeSize (width, height) + " pixels, more than "
                   + describeSize (maxWidth, maxHeight);
        // Compression and filter method must be 0, and interlace must be 0 or 1.
        if (! isValidDepthForColourType (depth, colourType) || compression != 0 || filter != 0 || interlace > 1)
            return "the picture's header is invalid";

        header.width = (int) width;
        header.height = (int) height;
        header.interlaced = interlace != 0;
        return {};
    }

    juce::Image decode (const void* data, size_t size, juce::String& problem, int maxWidth, int maxHeight)
    {
        Header header;
        problem = checkHeader (data, size, header, maxWidth, maxHeight);
        if (problem.isNotEmpty())
            return {};

        // A software image has the B G R A layout the decoder is told to give
        // on every system.
        juce::Image image (juce::Image::ARGB, header.width, header.height, false, juce::SoftwareImageType());
        {
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
            // runDecoder writes four contiguous bytes per pixel, so any other pixel stride would
            // corrupt the image.
            if (bits.pixelStride != 4)
            {
                problem = "unexpected pixel layout";
                return {};
            }

            // One pointer per line, because a line's stride may be longer than width * 4 bytes.
            std::vector<png_bytep> rows ((size_t) header.height);
            for (int y = 0; y < header.height; ++y)
                rows[(size_t) y] = bits.getLinePointer (y);

            DecodeState state;
            state.data = static_cast<const unsigned char*> (data);
            state.size = size;
            if (! runDecoder (state, rows.data(), (png_uint_32) header.width, (png_uint_32) header.height))
            {
                problem = "the picture is damaged: " + juce::String (state.message[0] != 0 ? state.message : "decoder error");
                return {};
            }

            // The framework's ARGB images hold premultiplied colour.
            for (int y = 0; y < header.height; ++y)
                premultiplyRow (bits.getLinePointer (y), header.width);
        }
        return image;
    }

    juce::Image decode (const void* data, size_t size, juce::String& problem, const Fit& fit, int maxWidth, int maxHeight)
    {
        Header header;
        problem = checkHeader (data, size, header, maxWidth, maxHeight);
        if (problem.isNotEmpty())
            return {};

        // Without a Fit the full size is kept. The clamp means the result is never larger than the
        // picture and never 0 wide or high: a 1000 x 200 picture with a Fit returning 160 x 160
        // keeps 160 x 160, since 160 is within 1 ... 1000 and within 1 ... 200.
        auto kept = fit != nullptr ? fit (header.width, header.height) : juce::Point<int> (header.width, header.height);
        kept = { juce::jlimit (1, header.width, kept.x), juce::jlimit (1, header.height, kept.y) };
        // An interlaced picture is complete only after its last pass: it is
        // decoded whole, then averaged down.
        if (header.interlaced || kept == juce::Point<int> (header.width, header.height))
            return scaledDown (decode (data, size, problem, maxWidth, maxHeight), kept.x, kept.y);

        // A single row buffer, reused for every row the decoder hands over.
        std::vector<juce::uint8> row ((size_t) header.width * 4);
        AreaAverager averager (header.width, header.height, kept.x, kept.y);
        RowScaling scaling { &averager, header.width };
        DecodeState state;
        state.data = static_cast<const unsigned char*> (data);
        state.size = size;
        if (! runDecoder (state, nullptr, (png_uint_32) header.width, (png_uint_32) header.height,
                          row.data(), scaleRow, &scaling))
        {
            problem = "the picture is damaged: " + juce::String (state.message[0] != 0 ? state.message : "decoder error");
            return {};
        }
        return averager.finish();
    }

    ReadResult read (const juce::File& file, int maxWidth, int maxHeight)
    {
        return read (file, Fit(), maxWidth, maxHeight);
    }

    // An empty File and a missing file both give a null image with an empty refusal, so neither is
    // reported.
    ReadResult read (const juce::File& file, const Fit& fit, int maxWidth, int maxHeight)
    {
        ReadResult result;
        if (file == juce::File())
            return result;

        juce::MemoryBlock bytes;
        switch (platform::readRegularFile (file, maxFileBytes, bytes))
        {
            case platform::FileReadResult::ok:         break;
            case platform::FileReadResult::missing:    return result;
            case platform::FileReadResult::notRegular: result.refusal = "not a regular file"; return result;
            // The limit is shown in whole megabytes, computed by shifting the byte count right by
            // 20.
            case platform::FileReadResult::tooLarge:   result.refusal = "larger than " + juce::String ((juce::int64) (maxFileBytes >> 20)) + " MB"; return result;
            case platform::FileReadResult::failed:     result.refusal = "cannot be read"; return result;
        }

        juce::String problem;
        result.image = decode (bytes.getData(), bytes.getSize(), problem, fit, maxWidth, maxHeight);
        // Empty when the decode succeeded.
        result.refusal = problem;
        return result;
    }

    juce::Image readOrReport (const juce::File& file, const Fit& fit)
    {
        // Uses the default maximum width and height.
        auto result = read (file, fit);
        if (result.refusal.isNotEmpty())
            reportIgnored (file, result.refusal);
        return result.image;
    }

    // Each full path is printed at most once per process, and false is returned for a repeat. The
    // set is guarded by a mutex so any thread may report, and printing happens after the lock is
    // released. The set keeps every distinct path it has seen.
    bool reportIgnored (const juce::File& file, const juce::String& why)
    {
        static std::mutex lock;
        static std::set<juce::String> reported;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! reported.insert (file.getFullPathName()).second)
                return false;
        }
        const auto line = "MORVADE: ignored picture \"" + file.getFullPathName() + "\": " + why;
        std::fprintf (stderr, "%s\n", line.toRawUTF8());
        std::fflush (stderr);
        return true;
    }

    juce::Image scaledDown (const juce::Image& image, int width, int height)
    {
        if (! image.isValid())
            return {};
        const int w = image.getWidth(), h = image.getHeight();
        // The target is clamped to 1 ... source size, so this only ever shrinks; at the same size
        // the same image is returned.
        width = juce::jlimit (1, w, width);
        height = juce::jlimit (1, h, height);
        if (width == w && height == h)
            return image;

        // Converted to ARGB so that each pixel can be read as PixelARGB, whatever the source
        // format.
        const auto source = image.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        AreaAverager averager (w, h, width, height);
        for (int y = 0; y < h; ++y)
            averager.addRow (in.getLinePointer (y), in.pixelStride);
        return averager.finish();
    }
}
