// The program's exception. Exceptions are thrown as pointers to heap objects
// and caught as pointers; the catcher does not free them.
#pragma once

#include <exception>
#include <string>

enum ExceptionCode {
  APPERR_CORRUPT_PACKAGE = 1,
  APPERR_IO_ERROR = 2,
  APPERR_LOGIC_ERROR = 3,
};

class Exception : public std::exception {
public:
  Exception(const char* where, const std::string& message, int code)
      : message_(message), code_(code) {
    (void)where;
  }
  const char* what() const noexcept override { return message_.c_str(); }
  int error_code() const { return code_; }

private:
  std::string message_;
  int code_;
};

#define TOSTRING2(x) #x
#define TOSTRING(x) TOSTRING2(x)
#define EXCEPTION_WHERE (TOSTRING(__LINE__) " " __FILE__)
