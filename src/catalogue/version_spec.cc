/*
 * Prints version conditions and decides whether a version meets them. accepts() compares names
 * first, then lets operator_accepts() turn one casecompare result into the answer for the
 * operator.
 */
#include "catalogue/version_spec.h"

#include "catalogue/package_version.h"
#include "startup/text.h"

const char* operator_text(int op) {
  switch (op) {
  case OP_EQUAL:
    return "==";
  case OP_LESS_THAN:
    return "<";
  case OP_GREATER_THAN:
    return ">";
  case OP_LESS_OR_EQUAL:
    return "<=";
  case OP_GREATER_OR_EQUAL:
    return ">=";
  default:
    return "Unknown operator";
  }
}

bool operator_accepts(int op, const std::string& candidate, const std::string& version) {
  // The texts are compared as plain text, so "10" is less than "9"; an unknown operator accepts
  // nothing.
  int order = casecompare(candidate, version);
  switch (op) {
  case OP_EQUAL:
    return order == 0;
  case OP_LESS_THAN:
    return order < 0;
  case OP_GREATER_THAN:
    return order > 0;
  case OP_LESS_OR_EQUAL:
    return order <= 0;
  case OP_GREATER_OR_EQUAL:
    return order >= 0;
  default:
    return false;
  }
}

std::string DependencySpec::text() const {
  // "foo" with OP_GREATER_OR_EQUAL and "1.0" gives "foo >= 1.0".
  if (operator_ == OP_NONE)
    return name_;
  return name_ + " " + operator_text(operator_) + " " + version_;
}

bool accepts(const DependencySpec& spec, const VersionRef& version) {
  if (casecompare(spec.name(), version->name()) != 0)
    return false;
  if (!spec.has_condition())
    return true;
  return operator_accepts(spec.get_operator(), version->version_text(), spec.version());
}
