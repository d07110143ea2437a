// Desktop loopback capture on Windows: the default render endpoint of the
// console role, opened in shared mode with the loopback flag, polled by the
// capture thread. No call here waits: the audio client and the capture client
// answer at once, and a change of the default device is noted by the device
// enumerator's notification on a thread of its own and ends the stream at the
// next poll.
#include "platform/LoopbackCaptureBackend.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform
{
    namespace
    {
        // The buffer duration that open asks for: the shared-mode buffer holds one second of the
        // mix format, for example 48000 frames at 48 kHz.
        constexpr REFERENCE_TIME oneSecond = 10000000;   // in units of 100 ns

        // Drops one COM reference and nulls the pointer, so close can run on a half-opened or
        // already closed object and a second call does nothing.
        template <typename Interface>
        void release (Interface*& pointer)
        {
            if (pointer != nullptr)
            {
                pointer->Release();
                pointer = nullptr;
            }
        }

        // Tells the stream that the default playback device is another one now.
        // The enumerator calls it on a thread of its own; it only sets a flag.
        class DefaultDeviceWatch final : public IMMNotificationClient
        {
        public:
            // Written on the enumerator's thread and read by nextPacketSize on the capture thread,
            // so it is atomic and needs no lock. It is never cleared, because each open makes a
            // new watch.
            std::atomic<bool> changed { false };

            ULONG STDMETHODCALLTYPE AddRef() override   { return ++references; }

            // The count starts at 1, which is the backend's own reference that close drops. The
            // object deletes itself once the enumerator has released its references too.
            ULONG STDMETHODCALLTYPE Release() override
            {
                const auto left = --references;
                if (left == 0)
                    delete this;
                return left;
            }

            // Only IUnknown and IMMNotificationClient are answered, and each answer adds a
            // reference that the caller releases.
            HRESULT STDMETHODCALLTYPE QueryInterface (REFIID id, void** result) override
            {
                if (result == nullptr)
                    return E_POINTER;
                if (id == __uuidof (IUnknown) || id == __uuidof (IMMNotificationClient))
                {
                    *result = static_cast<IMMNotificationClient*> (this);
                    AddRef();
                    return S_OK;
                }
                *result = nullptr;
                return E_NOINTERFACE;
            }

            // Only the render default of the console role matters, since that is the endpoint open
            // reads. Changes of capture devices or other roles are ignored.
            HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged (EDataFlow flow, ERole role, LPCWSTR) override
            {
                if (flow == eRender && role == eConsole)
                    changed = true;
                return S_OK;
            }

            // The other device events are acknowledged without any effect.
            HRESULT STDMETHODCALLTYPE OnDeviceStateChanged (LPCWSTR, DWORD) override       { return S_OK; }
            HRESULT STDMETHODCALLTYPE OnDeviceAdded (LPCWSTR) override                     { return S_OK; }
            HRESULT STDMETHODCALLTYPE OnDeviceRemoved (LPCWSTR) override                   { return S_OK; }
            HRESULT STDMETHODCALLTYPE OnPropertyValueChanged (LPCWSTR, const PROPERTYKEY) override { return S_OK; }

        private:
            std::atomic<ULONG> references { 1 };
        };

        // Copies the mix format's fields. The sub-format GUID is copied only when the tag is
        // extensible and cbSize covers the 22 extra bytes of WAVEFORMATEXTENSIBLE; otherwise
        // subFormat keeps its default.
        CaptureWaveFormat describe (const WAVEFORMATEX& format)
        {
            CaptureWaveFormat result;
            result.formatTag = format.wFormatTag;
            result.numChannels = format.nChannels;
            result.sampleRate = format.nSamplesPerSec;
            result.bitsPerSample = format.wBitsPerSample;
            result.blockAlign = format.nBlockAlign;

            if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof (WAVEFORMATEXTENSIBLE) - sizeof (WAVEFORMATEX))
            {
                const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&> (format);
                static_assert (sizeof (extensible.SubFormat) == std::tuple_size_v<CaptureWaveFormat::SubFormat>);
                // A GUID in memory is the system's little-endian layout.
                std::memcpy (result.subFormat.data(), &extensible.SubFormat, result.subFormat.size());
            }
            return result;
        }

        class WasapiLoopbackBackend final : public LoopbackCaptureBackend
        {
        public:
            // Leaves the apartment only if this object's open joined it. A failed CoInitializeEx
            // is not balanced by CoUninitialize.
            ~WasapiLoopbackBackend() override
            {
                close();
                if (comJoined)
                    CoUninitialize();
            }

            // Any earlier stream is closed first, so a reopen after a device change starts from
            // nothing. Each failing step goes through fail, which closes whatever was opened so
            // far, and mixFormat is written only on success.
            bool open (CaptureWaveFormat& mixFormat, const std::function<bool()>& shouldAbort) override
            {
                close();

                // The capture thread joins the multithreaded apartment once,
                // at its first attempt; it leaves with this object.
                if (! comTried)
                {
                    comTried = true;
                    const auto joined = CoInitializeEx (nullptr, COINIT_MULTITHREADED);
                    comJoined = SUCCEEDED (joined);
                }

                // Checked once, before any device is touched.
                if (shouldAbort != nullptr && shouldAbort())
                    return false;

                if (FAILED (CoCreateInstance (__uuidof (MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                              __uuidof (IMMDeviceEnumerator), reinterpret_cast<void**> (&enumerator))))
                    return fail();

                // Watched before the default is read: a change in between ends
                // the stream at once rather than being missed.
                watch = new DefaultDeviceWatch();
                // If registration fails, the watch is dropped. The stream then runs without
                // noticing default changes, and nextPacketSize only checks the capture client.
                if (FAILED (enumerator->RegisterEndpointNotificationCallback (watch)))
                    release (watch);

                if (FAILED (enumerator->GetDefaultAudioEndpoint (eRender, eConsole, &device))
                    || FAILED (device->Activate (__uuidof (IAudioClient), CLSCTX_ALL, nullptr,
                                                 reinterpret_cast<void**> (&audioClient)))
                    || FAILED (audioClient->GetMixFormat (&format))
                    || format == nullptr)
                    return fail();

                // Loopback runs on the render endpoint's own mix format in shared mode, where the
                // period argument must be 0.
                if (FAILED (audioClient->Initialize (AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK,
                                                     oneSecond, 0, format, nullptr))
                    || FAILED (audioClient->GetService (__uuidof (IAudioCaptureClient),
                                                        reinterpret_cast<void**> (&captureClient)))
                    || FAILED (audioClient->Start()))
                    return fail();

                // Tells close that Stop is owed.
                started = true;
                mixFormat = describe (*format);
                return true;
            }

            // Returns -1 to end the stream when the object is closed, when the default device
            // changed, or when the query fails. The frame count is clamped to the int range.
            int nextPacketSize() override
            {
                if (captureClient == nullptr || (watch != nullptr && watch->changed.load()))
                    return -1;

                UINT32 frames = 0;
                if (FAILED (captureClient->GetNextPacketSize (&frames)))
                    return -1;
                return (int) std::min (frames, (UINT32) 0x7fffffff);
            }

            // A successful call must be followed by releaseBuffer before the next getBuffer.
            // packet.data points into the client's buffer and is only valid until then.
            bool getBuffer (CapturePacket& packet) override
            {
                if (captureClient == nullptr)
                    return false;

                BYTE* data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                if (FAILED (captureClient->GetBuffer (&data, &frames, &flags, nullptr, nullptr)))
                    return false;

                // Kept so that releaseBuffer hands back exactly the frames that were taken.
                framesHeld = frames;
                packet.data = data;
                packet.numFrames = (int) std::min (frames, (UINT32) 0x7fffffff);
                packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
                return true;
            }

            // When nothing is held, ReleaseBuffer gets 0 frames.
            void releaseBuffer() override
            {
                if (captureClient != nullptr)
                    captureClient->ReleaseBuffer (framesHeld);
                framesHeld = 0;
            }

            // Teardown runs in a fixed order: stop, then release the capture client, audio client
            // and device, then free the format. The format is freed with CoTaskMemFree because
            // GetMixFormat allocated it. The callback is unregistered while both the enumerator
            // and the watch still exist.
            void close() override
            {
                if (audioClient != nullptr && started)
                    audioClient->Stop();
                started = false;
                framesHeld = 0;

                release (captureClient);
                release (audioClient);
                release (device);

                if (format != nullptr)
                {
                    CoTaskMemFree (format);
                    format = nullptr;
                }

                if (enumerator != nullptr && watch != nullptr)
                    enumerator->UnregisterEndpointNotificationCallback (watch);
                release (watch);
                release (enumerator);
            }

        private:
            // Lets every failing step in open close what it opened and return false in one
            // statement.
            bool fail()
            {
                close();
                return false;
            }

            // Makes the attempt to join COM happen only at the first open. comJoined records
            // whether that attempt succeeded and so must be undone in the destructor.
            bool comTried = false;
            bool comJoined = false;
            IMMDeviceEnumerator* enumerator = nullptr;
            DefaultDeviceWatch* watch = nullptr;
            IMMDevice* device = nullptr;
            IAudioClient* audioClient = nullptr;
            IAudioCaptureClient* captureClient = nullptr;
            WAVEFORMATEX* format = nullptr;
            bool started = false;
            UINT32 framesHeld = 0;
        };
    }

    // Each backend joins COM on the thread that first calls its open, and that is where the
    // capture runs.
    std::unique_ptr<LoopbackCaptureBackend> createLoopbackCaptureBackend()
    {
        return std::make_unique<WasapiLoopbackBackend>();
    }
}
