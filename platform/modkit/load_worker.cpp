#include "platform/modkit/load_worker.h"

namespace modkit {

LoadWorker::~LoadWorker() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

LoadWorker::Ticket LoadWorker::Submit(Load load) {
    Job job{std::move(load), {}, std::make_shared<std::atomic<bool>>(false)};
    Ticket ticket{job.done.get_future(), job.givenUp};
    if (!thread_.joinable()) thread_ = std::thread(&LoadWorker::Run, this);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return ticket;
}

void LoadWorker::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (ending_) return;  // the promises left go with the queue: their futures say so
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::unique_ptr<Player> player;
        if (!job.givenUp->load(std::memory_order_relaxed)) {
            try {
                player = job.load();
            } catch (...) {
                player.reset();  // whatever went wrong, the kit plays nothing for this start
            }
        }
        // What the load held (its copy of the module) goes before the start is answered: once
        // the player is there, nothing of its load is left to free later, from this thread.
        job.load = nullptr;
        job.done.set_value(std::move(player));
    }
}

}  // namespace modkit
