// Floating-point text conversions with the user's decimal separator.
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace poise {

namespace {

[[noreturn]] void NotAFloat(const Text& text) {
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of a number text that passed the form check, as views into the text.
struct NumberForm {
    bool Negative = false;
    std::string_view Mantissa; // digits, at most one separator, at least one digit
    std::string_view Exponent; // after "E": optional sign and at least one digit, or empty
};

bool CheckForm(std::string_view s, char separator, NumberForm& form) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        form.Negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::size_t i = 0;
    bool digits = false, separated = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            digits = true;
        } else if (s[i] == separator && !separated) {
            separated = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    form.Mantissa = s.substr(0, i);
    if (i == s.size()) return true;
    if (s[i] != 'E' && s[i] != 'e') return false;
    std::string_view e = s.substr(i + 1);
    std::size_t j = (!e.empty() && (e.front() == '+' || e.front() == '-')) ? 1 : 0;
    if (j == e.size()) return false;
    for (std::size_t k = j; k < e.size(); ++k)
        if (!IsDigit(e[k])) return false;
    form.Exponent = e;
    return true;
}

// Scratch space for the normalised text; longer texts go to the heap.
class Scratch {
  public:
    explicit Scratch(std::size_t size) {
        if (size > small_.size()) large_.resize(size);
        data_ = size > small_.size() ? large_.data() : small_.data();
    }
    char* Data() { return data_; }

  private:
    std::array<char, 64> small_{};
    std::string large_;
    char* data_;
};

} // namespace

long double StrToFloat(const Text& text, const FormatSettings& fs) {
    NumberForm form;
    if (!CheckForm(text, fs.DecimalSeparator, form)) NotAFloat(text);

    // strtold, not from_chars: MinGW's from_chars for long double rounds through double, and
    // glibc's calls strtold itself. strtold reads the C library's decimal point, which a toolkit
    // may have taken from the user's locale, so the number is rewritten without its sign and
    // with that point in place of the user's separator.
    const std::string_view point = std::localeconv()->decimal_point;
    const std::size_t size = form.Mantissa.size() + point.size() +
                             (form.Exponent.empty() ? 0 : 1 + form.Exponent.size()) + 1;
    Scratch scratch(size);
    char* out = scratch.Data();
    for (char c : form.Mantissa) {
        if (c == fs.DecimalSeparator) {
            out = std::copy(point.begin(), point.end(), out);
        } else {
            *out++ = c;
        }
    }
    if (!form.Exponent.empty()) {
        *out++ = 'e';
        out = std::copy(form.Exponent.begin(), form.Exponent.end(), out);
    }
    *out = '\0';

    char* end = nullptr;
    long double value = std::strtold(scratch.Data(), &end);
    if (end != out) NotAFloat(text);
    // The form admits no "INF", so infinity is a number beyond the range.
    if (std::isinf(value)) throw EOverflow();
    if (std::fpclassify(value) == FP_SUBNORMAL) value = 0; // below the smallest normal value
    return form.Negative ? -value : value;
}

Text FloatToStr(long double value, const FormatSettings& fs) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // "d.dddddddddddddde±x": the value rounded to 15 significant digits.
    constexpr int kDigits = 15;
    std::array<char, 64> buf;
    auto written = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::scientific, kDigits - 1);
    std::string_view sci(buf.data(), static_cast<std::size_t>(written.ptr - buf.data()));

    Text result;
    if (sci.front() == '-') {
        result += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    Text digits;
    digits += sci[0];
    digits += sci.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string_view expText = sci.substr(e + 1);
    if (expText.front() == '+') expText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    const int count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < kDigits) {
        if (exponent < 0) {
            result += '0';
            result += fs.DecimalSeparator;
            result.append(static_cast<std::size_t>(-exponent - 1), '0');
            result += digits;
        } else if (count <= exponent + 1) {
            result += digits;
            result.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        } else {
            result.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            result += fs.DecimalSeparator;
            result.append(digits, static_cast<std::size_t>(exponent + 1));
        }
        return result;
    }

    result += digits[0];
    if (count > 1) {
        result += fs.DecimalSeparator;
        result.append(digits, 1);
    }
    result += 'E';
    if (exponent < 0) result += '-';
    result += std::to_string(exponent < 0 ? -exponent : exponent);
    return result;
}

} // namespace poise
