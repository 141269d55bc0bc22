#include "startup/option.h"

namespace {
// Number of leading dashes; 0 when the argument is empty or only dashes.
size_t dash_count(const std::string& argument) {
  size_t first = argument.find_first_not_of('-');
  return first == std::string::npos ? 0 : first;
}

bool looks_like_option(const std::string& argument) {
  size_t dashes = dash_count(argument);
  return dashes == 1 || dashes == 2;
}
} // namespace

OptionSet& GetOption::get_instance() {
  static OptionSet* set = new OptionSet;
  return *set;
}

BoolOption::BoolOption(bool default_value, char letter, const char* long_name,
                       const std::string& help, OptionSet& set)
    : value_(default_value), default_value_(default_value), letter_(letter), long_name_(long_name),
      help_(help) {
  set.register_option(*this);
}

BoolOption::BoolOption(bool default_value, char letter, const char* long_name,
                       const std::string& help)
    : BoolOption(default_value, letter, long_name, help, GetOption::get_instance()) {}

int BoolOption::process(const char*) {
  value_ = !default_value_;
  return RESULT_OK;
}

StringOption::StringOption(const std::string& default_value, char letter, const char* long_name,
                           const std::string& help, bool optional, OptionSet& set)
    : argument_kind_(optional ? ARG_OPTIONAL : ARG_REQUIRED), value_(default_value),
      default_value_(default_value), letter_(letter), long_name_(long_name), help_(help) {
  set.register_option(*this);
}

StringOption::StringOption(const std::string& default_value, char letter, const char* long_name,
                           const std::string& help, bool optional)
    : StringOption(default_value, letter, long_name, help, optional, GetOption::get_instance()) {}

int StringOption::process(const char* argument) {
  if (argument) {
    value_ = argument;
    return RESULT_OK;
  }
  return argument_kind_ == ARG_OPTIONAL ? RESULT_OK : RESULT_FAILED;
}

CountOption::CountOption(int default_value, int lowest, int highest, const char* long_name,
                         const std::string& help, OptionSet& set)
    : value_(default_value), default_value_(default_value), lowest_(lowest), highest_(highest),
      long_name_(long_name), help_(help) {
  set.register_option(*this);
}

CountOption::CountOption(int default_value, int lowest, int highest, const char* long_name,
                         const std::string& help)
    : CountOption(default_value, lowest, highest, long_name, help, GetOption::get_instance()) {}

int CountOption::process(const char* argument) {
  if (!argument || !*argument)
    return RESULT_FAILED;
  long number = 0;
  for (const char* digit = argument; *digit; ++digit) {
    if (*digit < '0' || *digit > '9')
      return RESULT_FAILED;
    number = number * 10 + (*digit - '0');
    if (number > highest_)
      return RESULT_FAILED;
  }
  if (number < lowest_)
    return RESULT_FAILED;
  value_ = static_cast<int>(number);
  return RESULT_OK;
}

void OptionSet::register_option(Option& option) {
  options_.push_back(&option);
}

bool OptionSet::process(int count, char** vector, Option* default_option) {
  if (count == 1)
    return true;
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.emplace_back(vector[i]);
  return process(arguments, default_option);
}

bool OptionSet::process(const std::vector<std::string>& arguments, Option* default_option) {
  if (arguments.empty())
    return true;
  arguments_.assign(arguments.begin(), arguments.end());
  non_options_.clear();
  remaining_.clear();
  return process(default_option);
}

bool OptionSet::process(Option* default_option) {
  default_option_ = default_option;
  if (options_.empty() && !default_option_)
    return false;
  while (!arguments_.empty()) {
    last_result_ = process_current();
    if (last_result_ == RESULT_FAILED)
      return false;
    if (last_result_ == RESULT_STOP) {
      remaining_.insert(remaining_.end(), arguments_.begin() + 1, arguments_.end());
      arguments_.clear();
      break;
    }
    arguments_.pop_front();
  }
  return true;
}

int OptionSet::process_current() {
  const std::string argument = arguments_.front();
  size_t dashes = dash_count(argument);
  if (dashes != 1 && dashes != 2) {
    if (default_option_)
      return default_option_->process(argument.c_str());
    non_options_.push_back(argument);
    return RESULT_OK;
  }
  std::string text = argument.substr(dashes);
  bool is_long = dashes == 2;
  Option* option = find_option(text, is_long);
  if (!option)
    return RESULT_FAILED;
  return take_value(*option, text, is_long);
}

// The last registered option that matches; among long names that the text
// begins with, the longest, so that "--quiet-mode" stays itself beside a
// later "quiet" (no two of the older names begin one another).
Option* OptionSet::find_option(const std::string& text, bool is_long) const {
  Option* found = nullptr;
  for (Option* option : options_) {
    const std::string letter = option->short_option();
    const std::string& name = option->long_option();
    bool match =
        is_long ? text.compare(0, name.size(), name) == 0 : !letter.empty() && text[0] == letter[0];
    if (match && (!is_long || !found || name.size() >= found->long_option().size()))
      found = option;
  }
  return found;
}

bool OptionSet::next_is_value() const {
  return arguments_.size() > 1 && !looks_like_option(arguments_[1]);
}

// Takes the option's value from the current text or the next argument and
// hands it to the option.
int OptionSet::take_value(Option& option, const std::string& text, bool is_long) {
  int kind = option.argument_kind();
  if (kind == ARG_NONE) {
    if (is_long)
      return text.find('=') != std::string::npos ? RESULT_FAILED : option.process(nullptr);
    if (text.size() > 1) {
      if (text[1] == '=')
        return RESULT_FAILED;
      arguments_.insert(arguments_.begin() + 1, "-" + text.substr(1));
    }
    return option.process(nullptr);
  }

  bool optional = kind == ARG_OPTIONAL;
  std::string value;
  bool from_next = is_long ? text.find('=') == std::string::npos : text.size() == 1;
  if (from_next) {
    if (next_is_value()) {
      value = arguments_[1];
      arguments_.erase(arguments_.begin() + 1);
    } else if (!optional) {
      return RESULT_FAILED;
    }
  } else if (is_long) {
    size_t equals = text.find('=');
    if (equals + 1 == text.size())
      return RESULT_FAILED;
    value = text.substr(equals + 1);
  } else if (text[1] == '=' && text.size() > 2) {
    value = text.substr(2);
  } else if (optional && text[1] != '=') {
    arguments_.insert(arguments_.begin() + 1, "-" + text.substr(1));
  } else {
    return RESULT_FAILED;
  }
  if (optional && value.empty())
    return option.process(nullptr);
  return option.process(value.c_str());
}

void OptionSet::print_usage(std::ostream& out) const {
  const size_t column = 40;
  for (const Option* option : options_) {
    const std::string letter = option->short_option().substr(0, 1);
    std::string line = (letter.empty() ? "   " : " -" + letter) + " --" + option->long_option();
    if (line.size() < column)
      line.append(column - line.size(), ' ');
    std::string help = option->short_help();
    while (help.size() > column) {
      size_t space = help.rfind(' ', column - 1);
      if (space == std::string::npos || space == 0)
        space = column; // no space to break at: cut the stretch
      line += help.substr(0, space);
      out << line << "\n";
      help.erase(0, help[space] == ' ' ? space + 1 : space);
      line.assign(column, ' ');
    }
    out << line << help << "\n";
  }
}
