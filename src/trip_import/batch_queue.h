#pragma once
// Batches of ready rows between one reader thread and the writer: a fixed
// pool, so memory stays flat however long the files are.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "trip_import/import_driver.h"
#include "trip_row.h"

namespace cycledock {

// Row text a batch holds before it is handed on (a row may take it past
// this by one line, at most 16 MiB): with four batches in flight the
// reader holds about 64 MiB ahead of the writer whatever the lines hold.
inline constexpr size_t kBytesPerBatch = size_t{16} << 20;

// A batch and where it stands in the import.
struct QueuedBatch {
  RowBatch rows;
  size_t file = 0;            // index of the file the rows come from
  bool last_of_file = false;  // `report` is the file's, complete
  bool end = false;           // no files follow
  FileReport report;
  std::exception_ptr error;  // the reading failed after `rows`
  long long bytes = 0;       // of the file, read up to the batch's last row
  long long size = -1;       // of the file; -1: unknown

  void reset(size_t file_index) {
    // A batch that took a very long line gives its memory back.
    if (rows.text.capacity() > 2 * kBytesPerBatch)
      std::string().swap(rows.text);
    rows.clear();
    file = file_index;
    last_of_file = false;
    end = false;
    report = FileReport();
    error = nullptr;
    bytes = 0;
    size = -1;
  }
};

class BatchQueue {
 public:
  explicit BatchQueue(size_t batches) : pool_(batches) {
    for (QueuedBatch& batch : pool_) free_.push_back(&batch);
  }
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // Reader: an empty batch; waits for the writer to give one back. nullptr
  // once stopped.
  QueuedBatch* take_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
    if (stopped_) return nullptr;
    QueuedBatch* batch = free_.back();
    free_.pop_back();
    return batch;
  }
  void push_full(QueuedBatch* batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(batch);
    }
    changed_.notify_all();
  }
  // Writer: the next batch in order, or nullptr when none came within
  // `wait` (so that the caller can check for an interrupt).
  QueuedBatch* pop_full(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, wait, [this] { return !full_.empty(); })) {
      return nullptr;
    }
    QueuedBatch* batch = full_.front();
    full_.pop_front();
    return batch;
  }
  void give_back(QueuedBatch* batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(batch);
    }
    changed_.notify_all();
  }
  // Either side: the reader stops at its next check or wait.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<QueuedBatch> pool_;
  std::vector<QueuedBatch*> free_;
  std::deque<QueuedBatch*> full_;
  bool stopped_ = false;
};

}  // namespace cycledock
