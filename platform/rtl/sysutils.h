// Run-time library basics shared by every layer: the exception hierarchy and text formatting.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

namespace platform {

// Base of every exception the program raises; Message is the text shown to the user.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
};

// A text that does not convert to the value asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A value of the wrong kind for the operation (an object assigned to an unsuited one).
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// A variant that cannot convert to the kind asked for.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// printf-style formatting into a std::string (%s takes a const char*).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Raises EConvertError with the formatted message.
[[noreturn]] void RaiseConvertError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
