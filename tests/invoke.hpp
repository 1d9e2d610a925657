#pragma once
// Calls a command through the registry and waits for its one answer, as the window's bridge does.

#include <chrono>
#include <future>
#include <string_view>

#include "registry.hpp"

namespace kavlo::testing {

inline Answer invoke(std::string_view name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    if (dispatch(name, std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); }) ==
        Dispatch::not_handled)
        return std::unexpected(unknown_command_error(name));
    if (answered.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
        return std::unexpected("no answer within 120 s");
    return answered.get();
}

}  // namespace kavlo::testing
