#pragma once
// The two pools commands run on: tasks for command bodies, and a blocking pool for work that waits on the disk,
// a codec or a socket, so that such work never holds a task thread.

#include <cstddef>
#include <functional>

#include "command.hpp"

namespace kavlo {

/// Runs `job` on the task pool (threads created on first use). Never blocks the caller.
void spawn_task(std::function<void()> job);

/// Runs `job` on the blocking pool, which grows as jobs wait and lets idle threads go.
void spawn_blocking(std::function<void()> job);

/// Wraps a responder so that it answers at most once, whoever calls it and from whichever thread.
[[nodiscard]] Responder answer_once(Responder respond);

/// Runs `body` as one job on the blocking pool and answers its result. A body that throws answers the
/// exception's description as the error text.
void answer_from_blocking_job(Responder respond, std::function<Result<Json>()> body);

/// Runs `body` on the calling thread and answers its result, turning anything thrown into an error answer.
void answer_from(Responder respond, const std::function<Result<Json>()>& body) noexcept;

/// The description of an exception in flight, for error answers.
[[nodiscard]] std::string describe_current_exception() noexcept;

}  // namespace kavlo
