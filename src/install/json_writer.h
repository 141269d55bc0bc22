// A small JSON writer for the run report: objects, arrays, strings and
// numbers, with commas and escaping done here. Strings come in the
// program's code page (1251) and go out as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Code page 1251 text as UTF-8 (a byte the code page leaves undefined
// becomes U+FFFD).
std::string cp1251_to_utf8(const std::string& text);
// The text as a JSON string literal, quotes included: '"', '\' and the
// control characters escaped, the rest UTF-8.
std::string json_string(const std::string& cp1251_text);

class JsonWriter {
public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the next member of the open object.
  JsonWriter& key(const std::string& name);
  JsonWriter& value(const std::string& text);
  JsonWriter& value(const char* text) { return value(std::string(text)); }
  JsonWriter& value(uint64_t number);
  JsonWriter& value(int number);
  JsonWriter& value(bool flag);
  JsonWriter& null();
  JsonWriter& strings(const std::vector<std::string>& items);
  // The text so far (whole once every object and array is closed).
  const std::string& text() const { return out_; }

private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> first_; // per open container: nothing written in it yet
  bool after_key_ = false;
};
