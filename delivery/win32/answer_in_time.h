#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Some questions to the chat go through calls that Windows cannot time out (into the chat's
// process, into its console). Such a question runs on a thread of its own, and the send waits for
// its answer only until `limit`: a chat that hangs then holds that thread, left to finish alone,
// not the send. The question must own what it needs, as it may outlive the caller.
template <typename Answer, typename Question>
std::optional<Answer> answerWithin(std::chrono::milliseconds limit, Question question) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    std::optional<Answer> answer;
  };
  const auto shared = std::make_shared<Shared>();
  std::thread([shared, question = std::move(question)]() mutable {
    std::optional<Answer> answer = question();
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done = true;
    shared->came.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->came.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->answer);
}
