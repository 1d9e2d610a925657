#pragma once
// The calling convention shared by every command: JSON arguments in, one answer out.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavlo {

using Json = nlohmann::ordered_json;

/// The one answer of a command: the compact JSON text of its result, or the error text shown unchanged to the user.
using Answer = std::expected<std::string, std::string>;

/// Delivers a command's answer. Whoever holds it calls it exactly once; later calls are ignored.
using Responder = std::function<void(Answer)>;

/// A command's asynchronous handler: decodes `args`, runs the body and answers through `respond`.
using Handler = void (*)(const Json& args, Responder respond);

/// The result of a command body before it is written out.
template <class T>
using Result = std::expected<T, std::string>;

/// Writes a result compactly, keys in declared order.
[[nodiscard]] std::string to_answer_text(const Json& result);

/// Argument errors name the key and the command; the command body does not run.
[[nodiscard]] std::string missing_argument_error(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_argument_error(std::string_view command, std::string_view key);

// Conversion of one JSON value to an argument type; false when the JSON type is wrong. Command modules add
// overloads for their own records (found by argument-dependent lookup in namespace kavlo).
bool decode_arg(const Json& value, std::string& out);
bool decode_arg(const Json& value, bool& out);
bool decode_arg(const Json& value, std::int64_t& out);
bool decode_arg(const Json& value, std::uint64_t& out);
bool decode_arg(const Json& value, std::uint32_t& out);
bool decode_arg(const Json& value, double& out);
bool decode_arg(const Json& value, Json& out);

template <class T>
bool decode_arg(const Json& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
        T item{};
        if (!decode_arg(element, item)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

/// An optional argument: absent or null gives nothing; any other value must convert.
template <class T>
bool decode_arg(const Json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    T inner{};
    if (!decode_arg(value, inner)) return false;
    out = std::move(inner);
    return true;
}

template <class T>
inline constexpr bool is_optional_arg = false;
template <class T>
inline constexpr bool is_optional_arg<std::optional<T>> = true;

/// Reads the arguments of one command call, in the order the command asks for them.
class Args {
public:
    Args(const Json& args, std::string_view command) : args_(args), command_(command) {}

    template <class T>
    [[nodiscard]] Result<T> get(std::string_view key) const {
        T value{};
        const Json* found = find(key);
        if (found == nullptr) {
            if constexpr (is_optional_arg<T>) return value;
            return std::unexpected(missing_argument_error(command_, key));
        }
        if (!decode_arg(*found, value)) return std::unexpected(invalid_argument_error(command_, key));
        return value;
    }

private:
    [[nodiscard]] const Json* find(std::string_view key) const;

    const Json& args_;
    std::string_view command_;
};

}  // namespace kavlo
