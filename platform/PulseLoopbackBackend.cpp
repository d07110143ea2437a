/*
 * Captures the default playback device through PulseAudio's threaded main loop. open creates the
 * loop and context, asks the server for its default sink, then for that sink's monitor source and
 * rate, subscribes to server changes and connects a float32 stereo record stream to the monitor.
 * The capture thread then calls nextPacketSize or getBuffer, which copy one fragment into
 * packetBytes and drop it from the stream, and releaseBuffer, which clears that pending packet.
 * Callbacks on the loop thread fill the name and rate fields while open waits, and later set only
 * defaultChanged. close tears everything down and is also the failure path of open.
 */
#include "platform/LoopbackCaptureBackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform
{
    namespace
    {
        // Captures the monitor of the sound server's default sink as float32 stereo
        // at the sink's rate. Every call of the capture thread takes the main loop's
        // lock only for short, non-blocking work; waits are polled, so open gives up
        // as soon as it is told to and never takes longer than openTimeout.
        class PulseLoopbackBackend final : public LoopbackCaptureBackend
        {
        public:
            // Destroying the backend closes it, so the loop thread, context and stream never
            // outlive the object.
            ~PulseLoopbackBackend() override { close(); }

            bool open (CaptureWaveFormat& mixFormat, const std::function<bool()>& shouldAbort) override
            {
                // An earlier session is closed first. One deadline serves every wait below, so the
                // whole open stays within openTimeout (2 s) rather than 2 s per step.
                close();
                const auto deadline = std::chrono::steady_clock::now() + openTimeout;
                const auto waitFor = [&] (auto&& state) { return waitUntil (state, shouldAbort, deadline); };

                mainloop = pa_threaded_mainloop_new();
                if (mainloop == nullptr)
                    return false;

                context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "MORVADE");
                // With NOAUTOSPAWN, connecting never starts a sound server when none runs. Any
                // failure goes through failOpen, which releases whatever was already created.
                if (context == nullptr
                     || pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
                     || pa_threaded_mainloop_start (mainloop) < 0)
                    return failOpen();

                // The context passes through connecting states before it is ready; a failed or
                // terminated state ends open at once.
                if (! waitFor ([this] { return contextProgress(); }))
                    return failOpen();

                // The default sink, then its monitor and rate.
                pa_threaded_mainloop_lock (mainloop);
                // Cleared under the lock before the request, so an empty name afterwards means the
                // server named no default sink.
                defaultSinkName.clear();
                auto* op = pa_context_get_server_info (context, &PulseLoopbackBackend::onServerInfo, this);
                pa_threaded_mainloop_unlock (mainloop);
                // waitForOperation releases the operation whether or not it completed.
                if (! waitForOperation (op, waitFor) || defaultSinkName.empty())
                    return failOpen();

                pa_threaded_mainloop_lock (mainloop);
                // sinkName is kept so that onServerChanged can compare later defaults against the
                // sink this stream captures.
                sinkName = defaultSinkName;
                monitorName.clear();
                sinkRate = 0;
                op = pa_context_get_sink_info_by_name (context, sinkName.c_str(), &PulseLoopbackBackend::onSinkInfo, this);
                pa_threaded_mainloop_unlock (mainloop);
                // A sink without a monitor source, or with a rate of 0, cannot be captured, so
                // open fails.
                if (! waitForOperation (op, waitFor) || monitorName.empty() || sinkRate == 0)
                    return failOpen();

                // Follow the default sink: a change ends this stream, and the next
                // open captures the new default's monitor.
                defaultChanged = false;
                pa_threaded_mainloop_lock (mainloop);
                // The callback is installed before subscribing so that no server event is missed.
                // The subscribe operation's result is not awaited; unref only drops this
                // reference.
                pa_context_set_subscribe_callback (context, &PulseLoopbackBackend::onSubscription, this);
                if (auto* sub = pa_context_subscribe (context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                    pa_operation_unref (sub);

                // Float32 little-endian, 2 channels at the sink's rate: 8 bytes a frame, matching
                // frameBytes.
                const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, sinkRate, 2 };
                stream = pa_stream_new (context, "Desktop loopback", &spec, nullptr);
                bool connected = false;

                if (stream != nullptr)
                {
                    pa_buffer_attr attr;
                    // (std::uint32_t) -1 leaves each of these fields to the server's default.
                    attr.maxlength = (std::uint32_t) -1;
                    attr.tlength = (std::uint32_t) -1;
                    attr.prebuf = (std::uint32_t) -1;
                    attr.minreq = (std::uint32_t) -1;
                    // At 48000 Hz, 10 ms is 480 frames of 8 bytes, a fragsize of 3840 bytes.
                    attr.fragsize = (std::uint32_t) pa_usec_to_bytes (10000, &spec);   // 10 ms packets
                    // Without moving: when the sink goes, the stream fails and the
                    // next attempt takes the new default.
                    const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
                    connected = pa_stream_connect_record (stream, monitorName.c_str(), &attr, flags) >= 0;
                }
                pa_threaded_mainloop_unlock (mainloop);

                // Waits until the stream is ready; streamProgress also fails it when the context
                // has died.
                if (! connected || ! waitFor ([this] { return streamProgress(); }))
                    return failOpen();

                // Reset first so subFormat is zeroed: the tag is plain IEEE float, not the
                // extensible one.
                mixFormat = {};
                mixFormat.formatTag = CaptureWaveFormat::tagIeeeFloat;
                mixFormat.numChannels = 2;
                mixFormat.sampleRate = sinkRate;
                mixFormat.bitsPerSample = 32;
                // 8 bytes a frame: 4-byte float times 2 channels.
                mixFormat.blockAlign = frameBytes;
                return true;
            }

            int nextPacketSize() override
            {
                // Not open counts as an ended stream, so the caller reopens rather than waiting.
                if (mainloop == nullptr || stream == nullptr)
                    return -1;

                // A packet taken but not yet released is reported again; taking another fragment
                // would overwrite packetBytes while the caller may still read it.
                if (pendingFrames > 0)
                    return pendingFrames;

                pa_threaded_mainloop_lock (mainloop);
                const int frames = peekPacket();
                pa_threaded_mainloop_unlock (mainloop);
                return frames;
            }

            bool getBuffer (CapturePacket& packet) override
            {
                // Takes a fragment when none is pending; when none is waiting (0) or the stream
                // has ended (negative), it returns false.
                if (pendingFrames <= 0 && nextPacketSize() <= 0)
                    return false;

                // A silent packet carries no data, but numFrames still gives the length of the
                // silence.
                packet.data = pendingSilent ? nullptr : packetBytes.data();
                packet.numFrames = pendingFrames;
                packet.silent = pendingSilent;
                return true;
            }

            void releaseBuffer() override
            {
                // Clearing the pending count makes the next nextPacketSize take a new fragment off
                // the stream.
                pendingFrames = 0;
                pendingSilent = false;
            }

            void close() override
            {
                // Runs even when nothing is open, which makes close harmless to repeat and lets
                // failOpen call it at any step.
                releaseBuffer();

                if (mainloop == nullptr)
                    return;

                // The stream and context are released under the lock. The loop is stopped only
                // after unlocking, because the library forbids stopping it with its lock held.
                pa_threaded_mainloop_lock (mainloop);

                if (stream != nullptr)
                {
                    pa_stream_disconnect (stream);
                    pa_stream_unref (stream);
                    stream = nullptr;
                }

                if (context != nullptr)
                {
                    // The subscription callback is removed before disconnecting, so none reaches
                    // this object while it is torn down.
                    pa_context_set_subscribe_callback (context, nullptr, nullptr);
                    pa_context_disconnect (context);
                    pa_context_unref (context);
                    context = nullptr;
                }

                pa_threaded_mainloop_unlock (mainloop);
                pa_threaded_mainloop_stop (mainloop);
                pa_threaded_mainloop_free (mainloop);
                mainloop = nullptr;
            }

        private:
            static constexpr std::uint16_t frameBytes = 8;   // float32 stereo
            static constexpr auto openTimeout = std::chrono::milliseconds (2000);
            // At 2 ms a poll, one wait makes at most about 1000 checks before the 2 s deadline.
            static constexpr auto pollStep = std::chrono::milliseconds (2);

            enum class Progress { pending, done, failed };

            // Polls `state` under the main loop's lock until it is done or failed, the
            // caller asks to stop, or the deadline passes.
            template <typename State>
            bool waitUntil (State&& state, const std::function<bool()>& shouldAbort,
                            std::chrono::steady_clock::time_point deadline)
            {
                for (;;)
                {
                    // The state is read under the lock because the loop thread changes it.
                    pa_threaded_mainloop_lock (mainloop);
                    const auto progress = state();
                    pa_threaded_mainloop_unlock (mainloop);

                    if (progress != Progress::pending)
                        return progress == Progress::done;

                    // Stopping and the deadline are checked only while the state is still pending;
                    // both give false, and open then fails.
                    if ((shouldAbort != nullptr && shouldAbort()) || std::chrono::steady_clock::now() >= deadline)
                        return false;

                    std::this_thread::sleep_for (pollStep);
                }
            }

            template <typename WaitFor>
            bool waitForOperation (pa_operation* op, WaitFor&& waitFor)
            {
                if (op == nullptr)
                    return false;

                // A running operation is pending, a done one succeeds, and a cancelled one fails.
                const bool done = waitFor ([op]
                {
                    const auto s = pa_operation_get_state (op);
                    return s == PA_OPERATION_DONE ? Progress::done
                         : s == PA_OPERATION_RUNNING ? Progress::pending : Progress::failed;
                });

                pa_threaded_mainloop_lock (mainloop);
                // An operation that was given up on is cancelled, so its callback cannot write
                // into the fields after open has moved on.
                if (! done)
                    pa_operation_cancel (op);
                pa_operation_unref (op);
                pa_threaded_mainloop_unlock (mainloop);
                return done;
            }

            // The connecting, authorizing and naming states count as good, so they stay pending;
            // failed or terminated gives failed.
            Progress contextProgress() const
            {
                const auto s = pa_context_get_state (context);
                return s == PA_CONTEXT_READY ? Progress::done
                     : PA_CONTEXT_IS_GOOD (s) ? Progress::pending : Progress::failed;
            }

            Progress streamProgress() const
            {
                if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
                    return Progress::failed;
                const auto s = pa_stream_get_state (stream);
                return s == PA_STREAM_READY ? Progress::done
                     : PA_STREAM_IS_GOOD (s) ? Progress::pending : Progress::failed;
            }

            // Under the lock: takes the next fragment off the stream into packetBytes.
            int peekPacket()
            {
                // A changed default, or a context or stream that is no longer ready, reports -1,
                // the interface's "stream ended", so the caller reopens on the new default's
                // monitor.
                if (defaultChanged.load()
                     || pa_context_get_state (context) != PA_CONTEXT_READY
                     || pa_stream_get_state (stream) != PA_STREAM_READY)
                    return -1;

                const void* data = nullptr;
                size_t numBytes = 0;

                // The peeked pointer refers to the stream's own buffer, so the bytes are copied
                // before the fragment is dropped.
                if (pa_stream_peek (stream, &data, &numBytes) < 0)
                    return -1;

                // Nothing is buffered yet, so there is nothing to drop either.
                if (numBytes == 0)
                    return 0;

                // For example 3840 bytes give 480 frames; trailing bytes that do not fill a whole
                // frame are discarded with the fragment.
                const int frames = (int) (numBytes / frameBytes);

                pendingSilent = data == nullptr;   // a hole in the stream: silence of that length

                if (data != nullptr && frames > 0)
                {
                    const size_t bytes = (size_t) frames * frameBytes;
                    // The buffer only grows, so steady 10 ms fragments reuse it without
                    // allocating.
                    if (packetBytes.size() < bytes)
                        packetBytes.resize (bytes);
                    std::memcpy (packetBytes.data(), data, bytes);
                }

                // The fragment is dropped only after the copy, since the peeked pointer is no
                // longer valid after pa_stream_drop.
                pa_stream_drop (stream);
                pendingFrames = frames;
                return frames;
            }

            bool failOpen()
            {
                close();
                return false;
            }

            // Main loop thread (lock held) from here on.
            static void onServerInfo (pa_context*, const pa_server_info* info, void* self)
            {
                // self is the this that open passed with the request.
                auto& me = *static_cast<PulseLoopbackBackend*> (self);
                // Missing info leaves the name empty, which open treats as failure.
                me.defaultSinkName = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
            }

            static void onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* self)
            {
                auto& me = *static_cast<PulseLoopbackBackend*> (self);
                // The callback runs once more with eol set at the end of the list; only calls with
                // eol 0 carry a sink.
                if (eol == 0 && info != nullptr)
                {
                    me.monitorName = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
                    me.sinkRate = info->sample_spec.rate;
                }
            }

            static void onSubscription (pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* self)
            {
                // Only server events can change the default sink; every other facility is ignored.
                if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
                    return;

                // The server is asked again for its default. The reference is dropped at once, and
                // the callback still runs when the answer arrives.
                if (auto* op = pa_context_get_server_info (c, &PulseLoopbackBackend::onServerChanged, self))
                    pa_operation_unref (op);
            }

            static void onServerChanged (pa_context*, const pa_server_info* info, void* self)
            {
                auto& me = *static_cast<PulseLoopbackBackend*> (self);
                // Only a different name counts: another server event with the same default keeps
                // the stream running.
                if (info != nullptr && info->default_sink_name != nullptr && me.sinkName != info->default_sink_name)
                    me.defaultChanged = true;
            }

            pa_threaded_mainloop* mainloop = nullptr;
            pa_context* context = nullptr;
            pa_stream* stream = nullptr;

            std::string defaultSinkName, sinkName, monitorName;
            std::uint32_t sinkRate = 0;
            // Set on the loop thread and read by the capture thread in peekPacket, hence atomic.
            std::atomic<bool> defaultChanged { false };

            std::vector<std::uint8_t> packetBytes;
            // Above 0 while a packet is held between getBuffer or nextPacketSize and
            // releaseBuffer.
            int pendingFrames = 0;
            bool pendingSilent = false;
        };
    }

    std::unique_ptr<LoopbackCaptureBackend> createLoopbackCaptureBackend()
    {
        return std::make_unique<PulseLoopbackBackend>();
    }
}
