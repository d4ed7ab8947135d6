// Work over the rows of a frame, split into bands that threads of their own convert while the
// calling thread converts the first: a 1080p frame's pixels are more than one core's memory
// bandwidth moves in the time a playing movie's decoder gives a frame. The threads belong to their
// owner (a media's frame converter) and are joined with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class RowBands {
  public:
    RowBands() = default;
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // Calls work(first, end) on bands of [0, rows) whose bounds are multiples of `step`, `bands`
    // of them at most, and returns once every band is done. The threads start with the first
    // call that asks for more than one band; where they cannot, the calling thread does all.
    void Run(int rows, int step, int bands, const std::function<void(int, int)>& work);

  private:
    struct Band {
        int first = 0;
        int end = 0;
    };
    [[nodiscard]] bool StartThreads(int count);
    void Serve(std::size_t index);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
    std::vector<Band> bands_;  // the threads' bands of the job in progress
    const std::function<void(int, int)>* work_ = nullptr;
    uint64_t job_ = 0;  // counts the jobs handed out
    int pending_ = 0;   // bands of the job still being converted by the threads
    bool stopping_ = false;
};

}  // namespace engine
