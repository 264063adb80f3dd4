#pragma once
// What the multimeter measures and its integration time, with their text forms.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace bk2831e {

enum class MeasurementFunction {
  VoltageDc,
  VoltageAc,
  CurrentDc,
  CurrentAc,
  Resistance,
  Frequency,
  Period,
  Diode,
  Continuity
};

// "VOLT:DC", "VOLT:AC", "CURR:DC", "CURR:AC", "RES", "FREQ", "PER", "DIOD", "CONT".
std::string_view to_text(MeasurementFunction function);
// Trimmed, outer double quotes removed, ASCII upper case, then one of the nine
// forms exactly; the error carries the input unchanged.
std::expected<MeasurementFunction, std::string> parse_measurement_function(std::string_view text);

// Integration time in power-line cycles.
struct NplcValue {
  enum class Kind { Number, Default, Minimum, Maximum };
  Kind kind = Kind::Default;
  double number = 0;
  bool operator==(const NplcValue&) const = default;
};

// "DEFault", "MINimum", "MAXimum" or the number.
std::string to_text(const NplcValue& value);
// DEF/DEFAULT, MIN/MINIMUM, MAX/MAXIMUM in any case (quotes and blanks around
// allowed), else a number; the error carries the input unchanged.
std::expected<NplcValue, std::string> parse_nplc_value(std::string_view text);

// The number grammar of the meter's answers and arguments: optional sign,
// digits with an optional point, optional exponent; or inf, infinity, nan in
// any case. Nothing may surround it.
std::optional<double> read_number(std::string_view text);
// The shortest text that reads back as `value`, never in exponent form.
std::string write_number(double value);

}  // namespace bk2831e
