/*
 * Converts JSON argument values to the C++ types a command asks for, and builds the texts of
 * answers and argument errors. Args::get finds a key through Args::find, then hands the value to
 * the decode_arg overload that matches the requested type.
 */
#include "command.hpp"

#include <limits>

namespace kavlo {

std::string to_answer_text(const Json& result) {
    // Paths may carry U+FFFD already; anything else that is not UTF-8 is replaced rather than thrown on.
    return result.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
    return "\"" + std::string(command) + "\" komutunun \"" + std::string(key) + "\" bağımsız değişkeni eksik.";
}

std::string invalid_argument_error(std::string_view command, std::string_view key) {
    return "\"" + std::string(command) + "\" komutunun \"" + std::string(key) +
           "\" bağımsız değişkeni beklenen türde değil.";
}

bool decode_arg(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
}

bool decode_arg(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool decode_arg(const Json& value, std::int64_t& out) {
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum is refused rather than wrapped; for example,
        // 2^63 returns false.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = value.get<std::int64_t>();
        return true;
    }
    return false;
}

bool decode_arg(const Json& value, std::uint64_t& out) {
    // Only values held as unsigned pass, so a negative number, or a value held as signed, is
    // refused.
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    return false;
}

bool decode_arg(const Json& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    // Range checked through the 64-bit form; 4294967296 is refused.
    if (!decode_arg(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}

bool decode_arg(const Json& value, double& out) {
    // Accepts integers as well as floating values, converting them to double.
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

// Never fails: it takes a copy of whatever value was given.
bool decode_arg(const Json& value, Json& out) {
    out = value;
    return true;
}

const Json* Args::find(std::string_view key) const {
    // Arguments that are not an object, for example null or an array, find nothing. Required keys
    // then report as missing.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

}  // namespace kavlo
