#include "adapters/win32/coalesced_post.h"

#include <utility>

namespace {

// Frees the kind when the call starts, or when the call is dropped without running.
class Claim {
public:
    explicit Claim(std::shared_ptr<std::atomic<bool>> waiting) : waiting_(std::move(waiting)) {}
    ~Claim() { release(); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    void release() {
        if (waiting_) {
            std::exchange(waiting_, nullptr)->store(false);
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> waiting_;
};

}  // namespace

void PendingKind::post(Scheduler& scheduler, std::function<void()> call) {
    if (waiting_->exchange(true)) {
        return;
    }
    scheduler.post([claim = std::make_shared<Claim>(waiting_), call = std::move(call)] {
        claim->release();
        call();
    });
}
