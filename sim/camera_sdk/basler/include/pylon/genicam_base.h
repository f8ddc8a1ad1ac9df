#pragma once

// The GenICam base that pylon builds on, as far as the library uses it: texts and the exceptions every
// pylon and GenICam call may raise.

#include <exception>
#include <string>
#include <vector>

#define PYLON_SIM_API __attribute__((visibility("default")))

namespace GenICam {

using gcstring = std::string;
using gcstring_vector = std::vector<gcstring>;

// The root of every exception pylon and GenICam raise; the description says what went wrong.
class PYLON_SIM_API GenericException : public std::exception {
 public:
  explicit GenericException(gcstring description) : description_(std::move(description)) {}
  const char* GetDescription() const noexcept { return description_.c_str(); }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  gcstring description_;
};

// A call the program should not have made (a missing node used, a camera used before it was opened).
class PYLON_SIM_API LogicalErrorException : public GenericException {
 public:
  using GenericException::GenericException;
};

// The device failed or refused (removed, occupied, a refused write).
class PYLON_SIM_API RuntimeException : public GenericException {
 public:
  using GenericException::GenericException;
};

// A node that cannot be read or written now.
class PYLON_SIM_API AccessException : public GenericException {
 public:
  using GenericException::GenericException;
};

// A value beyond a node's limits or off its increment.
class PYLON_SIM_API OutOfRangeException : public GenericException {
 public:
  using GenericException::GenericException;
};

// An argument no node takes (an enumeration entry it does not have).
class PYLON_SIM_API InvalidArgumentException : public GenericException {
 public:
  using GenericException::GenericException;
};

}  // namespace GenICam
