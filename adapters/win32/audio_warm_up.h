#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Reaches Windows' audio system on a thread of its own while the UI thread makes the window: the
// first reach (COM's apartment, the device enumerator, the default output and its endpoint volume,
// each loaded and started) is the slowest step of the program's start, and the volume's open()
// must come before the strip shows. Made first thing in the program, it lets open() find all of it
// ready: the enumerator is one per process, and the audio libraries stay loaded.
//
// The thread keeps what it reached until finish() (called once the volume has its own) or its end,
// so that nothing is let go and started again in between. It has no part in the volume otherwise:
// a reach that fails changes nothing, and open() finds out for itself.
class AudioWarmUp {
public:
    AudioWarmUp();
    ~AudioWarmUp();
    AudioWarmUp(const AudioWarmUp&) = delete;
    AudioWarmUp& operator=(const AudioWarmUp&) = delete;

    // Lets go of what the thread holds and waits for it to end. Idempotent.
    void finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable finishing_;
    bool finished_ = false;
    std::thread thread_;
};
