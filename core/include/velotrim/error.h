#pragma once

#include <exception>
#include <string>

namespace velotrim {

// Every throwing function of the core throws one of the two kinds below. Callers show an error
// by its localized description, which is a complete user-facing sentence.
class Error : public std::exception {
 public:
  virtual const std::string& localizedDescription() const noexcept = 0;
  const char* what() const noexcept override { return localizedDescription().c_str(); }
};

// A refusal by one of the core's own checks; the message is shown to the user as it is.
class RenameFailure : public Error {
 public:
  explicit RenameFailure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const std::string& localizedDescription() const noexcept override { return message_; }

 private:
  std::string message_;
};

// An error of the operating system passed on unchanged: the errno value and a one-sentence
// description built from it (see platform/system_error.h, the only place that reads errno).
class SystemError : public Error {
 public:
  SystemError(int errnum, std::string description)
      : code_(errnum), description_(std::move(description)) {}
  int code() const noexcept { return code_; }
  const std::string& localizedDescription() const noexcept override { return description_; }

 private:
  int code_;
  std::string description_;
};

}  // namespace velotrim
