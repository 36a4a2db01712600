// The kit's full loads, off the program thread: the library's load of a module and the first
// samples of its mix take milliseconds (more at the first load of a run), which a start that has
// already answered need not wait for. One thread, started with the first load, takes the loads in
// order; a load given up before it began is skipped. Destroying the worker waits for the load under
// way, if any, and drops the rest.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/modkit/player.h"

namespace modkit {

class LoadWorker {
  public:
    using Load = std::function<std::unique_ptr<Player>()>;
    struct Ticket {
        std::future<std::unique_ptr<Player>> player;  // null: the load failed or was given up
        std::shared_ptr<std::atomic<bool>> givenUp;
    };

    LoadWorker() = default;
    ~LoadWorker();
    LoadWorker(const LoadWorker&) = delete;
    LoadWorker& operator=(const LoadWorker&) = delete;

    // Throws std::system_error when no thread can be started.
    Ticket Submit(Load load);

  private:
    struct Job {
        Load load;
        std::promise<std::unique_ptr<Player>> done;
        std::shared_ptr<std::atomic<bool>> givenUp;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace modkit
