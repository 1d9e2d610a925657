// kavlo-invoke <command> '<json args>': runs one command through the same registry the window uses. Prints the
// JSON result on standard output and exits 0, or the error text on standard error and exits 1.

#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "registry.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: kavlo-invoke <command> ['<json args>']\n";
        return 2;
    }
    kavlo::Json args = kavlo::Json::object();
    if (argc == 3) {
        args = kavlo::Json::parse(argv[2], nullptr, false);
        if (args.is_discarded()) {
            std::cerr << "kavlo-invoke: the arguments are not valid JSON\n";
            return 2;
        }
    }
    std::promise<kavlo::Answer> promise;
    auto answered = promise.get_future();
    auto responder = [&promise](kavlo::Answer answer) { promise.set_value(std::move(answer)); };
    if (kavlo::dispatch(argv[1], std::move(args), responder) == kavlo::Dispatch::not_handled) {
        std::cerr << kavlo::unknown_command_error(argv[1]) << '\n';
        return 1;
    }
    const kavlo::Answer answer = answered.get();
    if (!answer) {
        std::cerr << answer.error() << '\n';
        return 1;
    }
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
