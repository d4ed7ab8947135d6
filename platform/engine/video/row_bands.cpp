#include "platform/engine/video/row_bands.h"

#include <algorithm>
#include <system_error>

namespace engine {

RowBands::~RowBands() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

bool RowBands::StartThreads(int count) {
    try {
        while (static_cast<int>(threads_.size()) < count) {
            const std::size_t index = threads_.size();
            bands_.emplace_back();
            threads_.emplace_back([this, index] { Serve(index); });
        }
        return true;
    } catch (const std::system_error&) {
        return !threads_.empty();
    }
}

void RowBands::Serve(std::size_t index) {
    uint64_t served = 0;
    for (;;) {
        Band band;
        const std::function<void(int, int)>* work = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || job_ != served; });
            if (stopping_) {
                return;
            }
            served = job_;
            band = bands_[index];
            work = work_;
        }
        if (band.first < band.end) {
            (*work)(band.first, band.end);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
        }
        finished_.notify_one();
    }
}

void RowBands::Run(int rows, int step, int bands, const std::function<void(int, int)>& work) {
    if (bands < 2 || rows <= step || !StartThreads(bands - 1)) {
        work(0, rows);
        return;
    }
    const int threads = static_cast<int>(threads_.size());
    const int shares = threads + 1;
    // Bands of whole steps, as even as they can be; the calling thread takes the first.
    const int steps = (rows + step - 1) / step;
    auto boundary = [&](int share) { return std::min(rows, steps * share / shares * step); };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int thread = 0; thread < threads; ++thread) {
            bands_[static_cast<std::size_t>(thread)] = {boundary(thread + 1), boundary(thread + 2)};
        }
        work_ = &work;
        pending_ = threads;
        ++job_;
    }
    wake_.notify_all();
    work(0, boundary(1));
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return pending_ == 0; });
    work_ = nullptr;
}

}  // namespace engine
