// The command-line option framework: options are static objects that
// register themselves with one option set while static objects are built;
// the entry hands the argument vector to that set once.
#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <vector>

enum ArgumentKind { ARG_NONE = 0, ARG_OPTIONAL = 1, ARG_REQUIRED = 2 };
enum ProcessResult { RESULT_FAILED = 0, RESULT_OK = 1, RESULT_STOP = 2 };

class OptionSet;

class Option {
public:
  virtual ~Option() = default;
  // The letter, followed by ":" when the option takes a value; empty for
  // an option that has only its long form (made with the letter 0).
  virtual std::string short_option() const = 0;
  virtual std::string long_option() const = 0;
  virtual std::string short_help() const = 0;
  // `argument` is null when the option was given without a value.
  virtual int process(const char* argument) = 0;
  virtual int argument_kind() const = 0;
  // Back to the default value (for tests that parse several command lines).
  virtual void reset() = 0;
};

class BoolOption : public Option {
public:
  BoolOption(bool default_value, char letter, const char* long_name, const std::string& help,
             OptionSet& set);
  BoolOption(bool default_value, char letter, const char* long_name, const std::string& help);

  std::string short_option() const override { return letter_ ? std::string(1, letter_) : ""; }
  std::string long_option() const override { return long_name_; }
  std::string short_help() const override { return help_; }
  int process(const char* argument) override;
  int argument_kind() const override { return ARG_NONE; }
  void reset() override { value_ = default_value_; }

  bool value() const { return value_; }
  operator bool() const { return value_; }

private:
  bool value_;
  bool default_value_;
  char letter_;
  const char* long_name_;
  std::string help_;
};

class StringOption : public Option {
public:
  StringOption(const std::string& default_value, char letter, const char* long_name,
               const std::string& help, bool optional, OptionSet& set);
  StringOption(const std::string& default_value, char letter, const char* long_name,
               const std::string& help, bool optional = false);

  std::string short_option() const override { return letter_ ? std::string(1, letter_) + ":" : ""; }
  std::string long_option() const override { return long_name_; }
  std::string short_help() const override { return help_; }
  int process(const char* argument) override;
  int argument_kind() const override { return argument_kind_; }
  void reset() override { value_ = default_value_; }

  std::string value() const { return value_; }
  operator std::string() const { return value_; }

private:
  int argument_kind_;
  std::string value_;
  std::string default_value_;
  char letter_;
  const char* long_name_;
  std::string help_;
};

// A whole number from `lowest` to `highest`, given only in the long form
// (--name=N or --name N): anything else fails the command line.
class CountOption : public Option {
public:
  CountOption(int default_value, int lowest, int highest, const char* long_name,
              const std::string& help, OptionSet& set);
  CountOption(int default_value, int lowest, int highest, const char* long_name,
              const std::string& help);

  std::string short_option() const override { return std::string(); } // no short form
  std::string long_option() const override { return long_name_; }
  std::string short_help() const override { return help_; }
  int process(const char* argument) override;
  int argument_kind() const override { return ARG_REQUIRED; }
  void reset() override { value_ = default_value_; }

  int value() const { return value_; }
  operator int() const { return value_; }

private:
  int value_;
  int default_value_;
  int lowest_, highest_;
  const char* long_name_;
  std::string help_;
};

class OptionSet {
public:
  virtual ~OptionSet() = default;
  virtual void register_option(Option& option);
  // The C runtime's argument vector; element 0 (the program) is skipped.
  virtual bool process(int count, char** vector, Option* default_option);
  virtual bool process(const std::vector<std::string>& arguments, Option* default_option);
  virtual bool process(Option* default_option);
  virtual void print_usage(std::ostream& out) const;
  virtual const std::vector<Option*>& options() const { return options_; }
  virtual const std::vector<std::string>& non_options() const { return non_options_; }
  virtual const std::vector<std::string>& remaining_args() const { return remaining_; }

private:
  int process_current();
  Option* find_option(const std::string& text, bool is_long) const;
  int take_value(Option& option, const std::string& text, bool is_long);
  bool next_is_value() const;

  std::vector<Option*> options_;
  std::deque<std::string> arguments_;
  std::vector<std::string> non_options_;
  std::vector<std::string> remaining_;
  Option* default_option_ = nullptr;
  int last_result_ = RESULT_OK;
};

// The program's one option set, created on first use.
class GetOption {
public:
  static OptionSet& get_instance();
};
