/*
 * Holds the default output's endpoint volume on a background thread. The constructor starts run(),
 * which acquires the COM objects and then sleeps until finish() sets the flag and joins the
 * thread.
 */
#include "adapters/win32/audio_warm_up.h"

#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

// thread_ is declared last, so the mutex, condition and flag that run() uses exist before it
// starts.
AudioWarmUp::AudioWarmUp() : thread_([this] { run(); }) {}

AudioWarmUp::~AudioWarmUp() {
    finish();
}

void AudioWarmUp::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishing_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AudioWarmUp::run() {
    // The multithreaded apartment: this thread waits below without a message loop.
    const bool inCom = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioEndpointVolume* volume = nullptr;
    if (inCom &&
        SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))) &&
        SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device))) {
        device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                         reinterpret_cast<void**>(&volume));
    }
    {
        std::unique_lock lock(mutex_);
        // The flag is tested before sleeping, so a finish() that came during the acquisition is
        // not missed.
        finishing_.wait(lock, [this] { return finished_; });
    }
    // Pointers stay null from the step that failed onwards. The rest must be released before
    // CoUninitialize ends this thread's use of COM.
    for (IUnknown* held : {static_cast<IUnknown*>(volume), static_cast<IUnknown*>(device),
                           static_cast<IUnknown*>(enumerator)}) {
        if (held) {
            held->Release();
        }
    }
    if (inCom) {
        CoUninitialize();
    }
}
