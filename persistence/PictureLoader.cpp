#include "persistence/PictureLoader.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <mutex>

namespace PictureLoader
{
    namespace
    {
        using Job = std::pair<std::function<juce::Image()>, std::function<void (const juce::Image&)>>;

        // One thread: pictures are read one at a time, in order. It is asked
        // to stop when the process ends and waited for without a time limit
        // (a thread killed by force takes the process with it), which costs
        // at most the rest of the picture it is reading.
        class LoaderThread : private juce::Thread
        {
        public:
            LoaderThread() : juce::Thread ("picture loader") {}

            ~LoaderThread() override
            {
                signalThreadShouldExit();
                wake.signal();
                stopThread (-1);
            }

            void add (Job job)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    jobs.push_back (std::move (job));
                    if (! isThreadRunning())
                        startThread();
                }
                wake.signal();
            }

        private:
            void run() override
            {
                while (! threadShouldExit())
                {
                    Job job;
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        if (! jobs.empty())
                        {
                            job = std::move (jobs.front());
                            jobs.pop_front();
                        }
                    }
                    if (job.first == nullptr && job.second == nullptr)
                    {
                        wake.wait (-1);
                        continue;
                    }

                    auto picture = job.first != nullptr ? job.first() : juce::Image();
                    // The delivery is moved into the posted call, so that what
                    // it captures is released on the message thread.
                    juce::MessageManager::callAsync ([picture = std::move (picture), deliver = std::move (job.second)]
                    {
                        if (deliver != nullptr)
                            deliver (picture);
                    });
                }
            }

            std::mutex lock;
            std::deque<Job> jobs;
            juce::WaitableEvent wake;
        };

        LoaderThread& loader()
        {
            static LoaderThread thread;
            return thread;
        }
    }

    void load (std::function<juce::Image()> read, std::function<void (const juce::Image&)> deliver)
    {
        loader().add ({ std::move (read), std::move (deliver) });
    }
}
