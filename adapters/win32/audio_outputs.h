#pragma once

#include <string>
#include <vector>

#include "adapters/win32/com_ref.h"
#include "ports/volume.h"

struct IMMDevice;
struct IMMDeviceEnumerator;
class IPolicyConfig;
struct _tagpropertykey;

// The endpoint's id, as the audio service names it; empty where it gives none.
std::wstring endpointId(IMMDevice* device);

// The outputs a user can choose on Windows: the active render endpoints, by the names Windows'
// own sound settings show (their friendly names), in the order Windows lists them; and the switch
// of the default output among them, for every role at once (console, multimedia, communications),
// as the system's sound settings make it, through the audio service's policy configuration (see
// policy_config.h). Where the system has none to give, the list is still there and nothing switches.
//
// Every call is made on the thread that made this object, in its apartment, and answers from the
// audio service at once.
class AudioOutputs {
public:
    // The policy configuration is asked for once, here.
    explicit AudioOutputs(IMMDeviceEnumerator* enumerator);
    ~AudioOutputs();
    AudioOutputs(const AudioOutputs&) = delete;
    AudioOutputs& operator=(const AudioOutputs&) = delete;

    // Lists the endpoints again. True when the list is another than before.
    bool relist();
    const std::vector<Output>& list() const { return list_; }
    bool switchable() const { return static_cast<bool>(policy_); }
    // Makes the endpoint the default output for every role. False when it is not listed or nothing
    // can switch; throws PlatformError when the system refuses.
    bool choose(const std::string& id);

    // Whether a device property that changed is the one the names come from.
    static bool namesChangeWith(const _tagpropertykey& key);

private:
    IMMDeviceEnumerator* enumerator_;  // the volume's, held by it for longer than this object
    ComRef<IPolicyConfig> policy_;
    std::vector<Output> list_;
};
